#pragma once

// The notification centre's rules, pure: what kind a notification record is, how chat messages and comments
// are classified for the signed-in user (quote, reply, mention, new message), which records the user's
// notification settings hide, the category filter, the row label, what a tap does and which entries a
// row's menu offers.

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::people {

enum class NotificationKind {
  kChatInvite,
  kBlogInvite,
  kEventInvite,
  kChatMessage,
  kComment,
  kEventStart,
  kCall,
  kUnknown
};
enum class MessageClass { kNone, kQuote, kReply, kMention, kNew };

// The settings that hide kinds of notifications (all on unless stored false).
struct NotificationSettings {
  bool chat_invites = true;
  bool blog_invites = true;
  bool event_invites = true;
  bool replies = true;
  bool quotes = true;
  bool mentions = true;
  bool new_messages = true;
  bool event_start = true;
  bool missed_calls = true;
};
// The stored key of each setting, in the order of the members above.
inline constexpr std::array<const char*, 9> kNotificationSettingKeys = {
    "stored_settings_chatInvitationNotifications",  "stored_settings_blogInvitationNotifications",
    "stored_settings_eventInvitationNotifications", "stored_settings_notificationsWhenReply",
    "stored_settings_notificationsWhenQuoted",      "stored_settings_notificationsWhenMentioned",
    "stored_settings_notificationsOfNewMessages",   "stored_settings_notificationsOnEventStart",
    "stored_settings_missedCallNotifications"};
// From the stored values in that order: only a stored false turns a setting off.
NotificationSettings settingsFrom(const std::array<boost::json::value, 9>& stored);

// One record with what the rules decided about it.
struct Notification {
  std::string id;
  NotificationKind kind = NotificationKind::kUnknown;
  MessageClass message_class = MessageClass::kNone;
  bool media_only = false;  // a chat message with media and no text
  boost::json::object record;

  // The member of the record that names the source (chat_invite, chat_message, ...).
  const boost::json::object& source() const;
};

NotificationKind kindOf(const boost::json::object& record);
// quote: the content's quote is set; reply: no quote and the text holds "@" + username + ","; mention: no
// quote, "@" + username but not followed by a comma; new message (chat messages only): text, no quote, no
// "@" + username. A missing text counts as empty.
MessageClass classify(const boost::json::object& content, std::string_view username, bool chat_message);
Notification readNotification(boost::json::object record, std::string_view username);

// Chat messages that are actions, forwards or empty never reach the list.
bool droppedAtLoad(const Notification& n);
bool hiddenBySettings(const Notification& n, const NotificationSettings& settings);

inline constexpr std::array<std::string_view, 8> kNotificationCategories = {
    "all", "invitations", "quotation", "replies", "mentions", "new_messages", "events_start", "missed_calls"};
bool inCategory(const Notification& n, std::string_view category);

// Loading steps 1 to 3 over a list as the server sent it.
std::vector<Notification> visibleNotifications(const boost::json::array& records, std::string_view username,
                                               const NotificationSettings& settings,
                                               std::string_view category);

// The catalogue key of the row's label, "" for none.
std::string labelKey(const Notification& n);
bool isInvitation(const Notification& n);
// "chat", "blog" or "event" for invitations.
std::string_view invitationKind(const Notification& n);
bool isPublicSource(const Notification& n);
bool isMissedCall(const Notification& n);

// What tapping a row does.
struct TapEffect {
  enum class Kind { kNothing, kOpen, kPrivateAlert };
  Kind kind = Kind::kNothing;
  std::string path;
  bool delete_notification = false;
};
TapEffect tapEffect(const Notification& n, std::string_view username);

// Where the invitation's item opens once accepted.
std::string acceptedPath(const Notification& n);
// "Jump to ..." target: the message (chat id + "#" + message id), the post, or the event.
std::string jumpPath(const Notification& n);
// The call-back address of a missed call: its first participant and a new room.
std::string callBackPath(const Notification& n, const std::string& room_name);

// The row menu: its header key and the actions offered, in order ("jump", "accept", "reject", "call_back",
// "more_info", "delete"), each with its catalogue key.
struct MenuEntry {
  std::string action;
  std::string text;
};
struct RowMenu {
  std::string header;
  std::vector<MenuEntry> entries;
};
RowMenu rowMenu(const Notification& n);

}  // namespace velmora::people
