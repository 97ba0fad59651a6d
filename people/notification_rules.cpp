/*
 * Reads raw notification records into Notification values and decides from them alone how each is
 * filtered, labelled, tapped and offered in its row menu. readNotification finds the kind by which
 * known source member holds an object, keeps the record, and classifies chat messages and comments
 * as quote, reply, mention or new; later queries read the kind's source object through
 * Notification::source. visibleNotifications chains the load-time drop, the user's settings and
 * the chosen category over a list of records. Labels, headers and menu texts are catalogue keys
 * under one group.
 */
#include "people/notification_rules.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"

namespace velmora::people {

namespace json = boost::json;

namespace {

constexpr std::string_view kGroup = "notifications.notifications.";

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// Accepts a null pointer so if_contains results can be passed directly; ids as text or integers
// become text, anything else an empty string.
std::string idText(const json::value* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

std::string member(const json::object& o, std::string_view name) { return idText(o.if_contains(name)); }

// A member that carries something: not absent, null, false, "" or an empty object or list.
bool isSet(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr || v->is_null()) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_string()) return !v->as_string().empty();
  if (v->is_object()) return !v->as_object().empty();
  if (v->is_array()) return !v->as_array().empty();
  // Any number, including 0, counts as set.
  return true;
}

// Stricter than isSet: only a JSON true counts, so the text "true" or the number 1 does not.
bool isTrue(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// A shared empty object lets objectMember return a reference on every path; being static, it
// outlives every caller, so the reference never dangles.
const json::object& emptyObject() {
  static const json::object kEmpty;
  return kEmpty;
}

const json::object& objectMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_object() ? v->as_object() : emptyObject();
}

// Maps each kind to the record member holding its source. Order matters to kindOf: a record with
// several of these members as objects takes the first kind listed, so a chat invite wins over a
// chat message.
constexpr std::pair<NotificationKind, std::string_view> kSources[] = {
    {NotificationKind::kChatInvite, "chat_invite"},
    {NotificationKind::kBlogInvite, "blog_invite"},
    {NotificationKind::kEventInvite, "event_invite"},
    {NotificationKind::kChatMessage, "chat_message"},
    {NotificationKind::kComment, "comment"},
    {NotificationKind::kEventStart, "event"},
    {NotificationKind::kCall, "call"}};

// kUnknown is not listed and gets an empty name.
std::string_view sourceName(NotificationKind kind) {
  for (const auto& [k, name] : kSources) {
    if (k == kind) return name;
  }
  return {};
}

bool isMessageLike(const Notification& n) {
  return n.kind == NotificationKind::kChatMessage || n.kind == NotificationKind::kComment;
}

// The other participant of a call: the first, unless that is the user, then the second.
std::string otherParticipant(const Notification& n, std::string_view username) {
  const auto* list = n.source().if_contains("participants_users_data");
  if (list == nullptr || !list->is_array()) return {};
  std::vector<std::string> names;
  for (const auto& p : list->as_array()) {
    // Non-object entries are skipped, but an object without a username adds an empty name that
    // still keeps its place in the order.
    if (p.is_object()) names.push_back(member(p.as_object(), "username"));
  }
  if (names.empty()) return {};
  if (names[0] != username) return names[0];
  // For user "u", names ["u"] give empty, ["u", "x"] give "x", and ["x", "u"] give "x".
  return names.size() > 1 ? names[1] : std::string();
}

}  // namespace

// A setting is on unless its stored value is exactly false; missing, null or non-bool values all
// count as on. Position i fills the i-th member of NotificationSettings in declaration order.
NotificationSettings settingsFrom(const std::array<json::value, 9>& stored) {
  const auto on = [&](std::size_t i) { return !(stored[i].is_bool() && !stored[i].as_bool()); };
  return NotificationSettings{on(0), on(1), on(2), on(3), on(4), on(5), on(6), on(7), on(8)};
}

// Looks up the member named after the kind, e.g. "chat_message" for kChatMessage; a missing or
// non-object member gives the shared empty object.
const json::object& Notification::source() const { return objectMember(record, sourceName(kind)); }

NotificationKind kindOf(const json::object& record) {
  for (const auto& [kind, name] : kSources) {
    const auto* v = record.if_contains(name);
    if (v != nullptr && v->is_object()) return kind;
  }
  return NotificationKind::kUnknown;
}

// Checks run in order of precedence: a set quote wins, then "@name," marks a reply and a bare
// "@name" a mention. For user "u", "@u, yes" is a reply and "hi @u" a mention. Only chat messages
// with other non-empty text count as new; everything else gets kNone.
MessageClass classify(const json::object& content, std::string_view username, bool chat_message) {
  if (isSet(content, "quote")) return MessageClass::kQuote;
  const auto* t = content.if_contains("text");
  const std::string_view text =
      t != nullptr && t->is_string() ? std::string_view(t->as_string()) : std::string_view();
  const std::string at = "@" + std::string(username);
  if (text.find(at + ",") != std::string_view::npos) return MessageClass::kReply;
  if (text.find(at) != std::string_view::npos) return MessageClass::kMention;
  if (chat_message && !text.empty()) return MessageClass::kNew;
  return MessageClass::kNone;
}

// The id is read before the record is moved in; classification runs only for chat messages and
// comments, so other kinds keep the default message_class and media_only.
Notification readNotification(json::object record, std::string_view username) {
  Notification n;
  n.id = member(record, "id");
  n.kind = kindOf(record);
  n.record = std::move(record);
  if (isMessageLike(n)) {
    const auto& content = objectMember(n.source(), "content");
    n.message_class = classify(content, username, n.kind == NotificationKind::kChatMessage);
    // Media-only means a chat message whose content has media but no non-empty text; labelKey uses
    // it for messages that have no class.
    n.media_only =
        n.kind == NotificationKind::kChatMessage && !isSet(content, "text") && isSet(content, "media");
  }
  return n;
}

bool droppedAtLoad(const Notification& n) {
  // Only chat messages are dropped here: those with missing, non-object or empty content, and
  // those whose content carries an action or a forward.
  if (n.kind != NotificationKind::kChatMessage) return false;
  const auto* content = n.source().if_contains("content");
  if (content == nullptr || !content->is_object() || content->as_object().empty()) return true;
  return isSet(content->as_object(), "action") || isSet(content->as_object(), "forward");
}

// True when the settings turn this notification off. A chat message that is neither quote, reply
// nor mention, kNone included, falls under new_messages. Comments answer only to the replies and
// mentions switches, so a plain comment is never hidden.
bool hiddenBySettings(const Notification& n, const NotificationSettings& s) {
  const auto c = n.message_class;
  switch (n.kind) {
    case NotificationKind::kChatInvite:
      return !s.chat_invites;
    case NotificationKind::kBlogInvite:
      return !s.blog_invites;
    case NotificationKind::kEventInvite:
      return !s.event_invites;
    case NotificationKind::kEventStart:
      return !s.event_start;
    case NotificationKind::kCall:
      return !s.missed_calls;
    case NotificationKind::kChatMessage:
      if (!s.replies && c == MessageClass::kReply) return true;
      if (!s.quotes && c == MessageClass::kQuote) return true;
      if (!s.mentions && c == MessageClass::kMention) return true;
      return !s.new_messages && c != MessageClass::kQuote && c != MessageClass::kReply &&
             c != MessageClass::kMention;
    case NotificationKind::kComment:
      return (!s.replies && c == MessageClass::kReply) || (!s.mentions && c == MessageClass::kMention);
    case NotificationKind::kUnknown:
      return false;
  }
  return false;
}

// An unknown category name matches nothing, so the list comes back empty rather than unfiltered.
bool inCategory(const Notification& n, std::string_view category) {
  const auto c = n.message_class;
  if (category == "all") return true;
  if (category == "invitations") return isInvitation(n);
  if (category == "quotation") return n.kind == NotificationKind::kChatMessage && c == MessageClass::kQuote;
  if (category == "replies") return isMessageLike(n) && c == MessageClass::kReply;
  if (category == "mentions") return isMessageLike(n) && c == MessageClass::kMention;
  if (category == "new_messages") return n.kind == NotificationKind::kChatMessage && c == MessageClass::kNew;
  if (category == "events_start") return n.kind == NotificationKind::kEventStart;
  if (category == "missed_calls") return isMissedCall(n);
  return false;
}

// Non-object entries and notifications without an id are skipped; the rest must pass, in this
// order, the load-time drop, the settings and the category. The result keeps the order of records.
std::vector<Notification> visibleNotifications(const json::array& records, std::string_view username,
                                               const NotificationSettings& settings,
                                               std::string_view category) {
  std::vector<Notification> out;
  for (const auto& record : records) {
    if (!record.is_object()) continue;
    auto n = readNotification(record.as_object(), username);
    if (n.id.empty() || droppedAtLoad(n) || hiddenBySettings(n, settings) || !inCategory(n, category))
      continue;
    out.push_back(std::move(n));
  }
  return out;
}

// A call that was not missed, and a message with class kNone that is not media-only, get an empty
// key.
std::string labelKey(const Notification& n) {
  switch (n.kind) {
    case NotificationKind::kChatInvite:
      return key("invitation_to_chat");
    case NotificationKind::kBlogInvite:
      return key("invitation_to_blog");
    case NotificationKind::kEventInvite:
      return key("invitation_to_event");
    case NotificationKind::kEventStart:
      return key("event_starts_in_45_minutes");
    case NotificationKind::kCall:
      return isMissedCall(n) ? key("missed_call") : std::string();
    case NotificationKind::kChatMessage:
    case NotificationKind::kComment:
      switch (n.message_class) {
        case MessageClass::kQuote:
          return key("quoted_you");
        case MessageClass::kReply:
          return key("replied_to_you");
        case MessageClass::kMention:
          return key("mentioned_you");
        case MessageClass::kNew:
          return key("new_chat_message");
        case MessageClass::kNone:
          return n.media_only ? key("media_file_s") : std::string();
      }
      return {};
    case NotificationKind::kUnknown:
      return {};
  }
  return {};
}

bool isInvitation(const Notification& n) {
  return n.kind == NotificationKind::kChatInvite || n.kind == NotificationKind::kBlogInvite ||
         n.kind == NotificationKind::kEventInvite;
}

std::string_view invitationKind(const Notification& n) {
  switch (n.kind) {
    case NotificationKind::kChatInvite:
      return "chat";
    case NotificationKind::kBlogInvite:
      return "blog";
    case NotificationKind::kEventInvite:
      return "event";
    default:
      return {};
  }
}

bool isPublicSource(const Notification& n) { return isTrue(n.source(), "is_public"); }

// A call counts as missed unless is_accepted is exactly true, so a source without the flag is
// treated as missed.
bool isMissedCall(const Notification& n) {
  return n.kind == NotificationKind::kCall && !isTrue(n.source(), "is_accepted");
}

std::string acceptedPath(const Notification& n) {
  const auto& s = n.source();
  switch (n.kind) {
    case NotificationKind::kChatInvite:
      return "/chats/chat/" + core::percentEncode(member(s, "chat_id"));
    case NotificationKind::kBlogInvite:
      return "/blogs/blog/" + core::percentEncode(member(s, "blog_id"));
    case NotificationKind::kEventInvite:
      return "/events/event/" + core::percentEncode(member(s, "event_id"));
    default:
      return {};
  }
}

// A chat message points at its message through a fragment: chat "7" and message "9" give
// "/chats/chat/7#9".
std::string jumpPath(const Notification& n) {
  const auto& s = n.source();
  switch (n.kind) {
    case NotificationKind::kChatMessage:
      return "/chats/chat/" + core::percentEncode(member(s, "chat_id")) + "#" +
             core::percentEncode(member(s, "message_id"));
    case NotificationKind::kComment:
      return "/blogs/blog/" + core::percentEncode(member(s, "blog_id")) + "/post/" +
             core::percentEncode(member(s, "post"));
    case NotificationKind::kEventStart:
      return "/events/event/" + core::percentEncode(member(s, "event_id"));
    default:
      return {};
  }
}

// Uses the first listed participant as the callee and room_name as the room; with no usable first
// username the path is empty.
std::string callBackPath(const Notification& n, const std::string& room_name) {
  const auto* list = n.source().if_contains("participants_users_data");
  std::string first;
  if (list != nullptr && list->is_array() && !list->as_array().empty() &&
      list->as_array().front().is_object())
    first = member(list->as_array().front().as_object(), "username");
  if (first.empty()) return {};
  return "/calls/call?to=" + core::percentEncode(first) + "&crn=" + core::percentEncode(room_name);
}

// Public invitations open the item and keep the notification; private ones give an alert instead.
// Comments, event starts and chat messages open their target and remove the notification, a chat
// message opening the chat without the message fragment of jumpPath. A call opens the other
// participant's profile; with no other participant the result is a default TapEffect.
TapEffect tapEffect(const Notification& n, std::string_view username) {
  const auto& s = n.source();
  const auto open = [](std::string path, bool remove) {
    return TapEffect{TapEffect::Kind::kOpen, std::move(path), remove};
  };
  const TapEffect private_alert{TapEffect::Kind::kPrivateAlert, {}, false};
  switch (n.kind) {
    case NotificationKind::kChatInvite:
    case NotificationKind::kBlogInvite:
    case NotificationKind::kEventInvite:
      return isPublicSource(n) ? open(acceptedPath(n), false) : private_alert;
    case NotificationKind::kComment:
    case NotificationKind::kEventStart:
      return open(jumpPath(n), true);
    case NotificationKind::kChatMessage:
      return open("/chats/chat/" + core::percentEncode(member(s, "chat_id")), true);
    case NotificationKind::kCall: {
      const auto other = otherParticipant(n, username);
      if (other.empty()) return {};
      return open(other == username ? "/account" : "/user/" + core::percentEncode(other), true);
    }
    case NotificationKind::kUnknown:
      return {};
  }
  return {};
}

// Every menu ends with more_info and delete whatever the kind; a call offers call_back only when
// it was missed, while its header stays the same.
RowMenu rowMenu(const Notification& n) {
  RowMenu menu;
  const auto add = [&](std::string action, std::string_view text) {
    menu.entries.push_back({std::move(action), key(text)});
  };
  switch (n.kind) {
    case NotificationKind::kChatInvite:
    case NotificationKind::kBlogInvite:
    case NotificationKind::kEventInvite:
      menu.header = key(n.kind == NotificationKind::kChatInvite   ? "actions_for_the_chat_invitation"
                        : n.kind == NotificationKind::kBlogInvite ? "actions_for_the_blog_invitation"
                                                                  : "actions_for_the_event_invitation");
      add("accept", "accept");
      add("reject", "reject");
      break;
    case NotificationKind::kChatMessage:
    case NotificationKind::kComment:
      switch (n.message_class) {
        case MessageClass::kQuote:
          menu.header = key("actions_for_the_quote");
          add("jump", "jump_to_quote");
          break;
        case MessageClass::kReply:
          menu.header = key("actions_for_the_reply");
          add("jump", "jump_to_reply");
          break;
        case MessageClass::kMention:
          menu.header = key("actions_for_the_mention");
          add("jump", "jump_to_mention");
          break;
        // Messages and comments with class kNew or kNone share the plain message header.
        default:
          menu.header = key("actions_for_the_message");
          add("jump", "jump_to_message");
          break;
      }
      break;
    case NotificationKind::kEventStart:
      menu.header = key("actions_for_the_event");
      add("jump", "jump_to_event");
      break;
    case NotificationKind::kCall:
      menu.header = key("actions_for_the_missed_call");
      if (isMissedCall(n)) add("call_back", "call_back");
      break;
    case NotificationKind::kUnknown:
      menu.header = key("notifications");
      break;
  }
  add("more_info", "more_info");
  add("delete", "delete_notification");
  return menu;
}

}  // namespace velmora::people
