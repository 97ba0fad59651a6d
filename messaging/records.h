#pragma once

// Chat and message records as the server sends them. Each keeps the JSON it was read from (the caches store
// exactly that) and exposes the members the rules need, read defensively: ids may arrive as numbers or
// decimal texts, and a member of the wrong type counts as absent. A record without a usable id cannot be
// placed anywhere and is refused: the list readers log it and skip it.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::messaging {

// A record that cannot be used at all (not an object, no usable id).
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The chat name that marks the user's saved-messages chat.
inline constexpr std::string_view kSavedMessagesName = "vm_sm_title";

// An id as text: a decimal text as it is, an integer written in decimal. Nothing for anything else.
std::optional<std::string> idText(const boost::json::value* id);
// A decimal id read as an integer (the read position compares them so); nothing when it is not one.
std::optional<std::int64_t> idNumber(std::string_view id);

struct MediaItem {
  std::string id;
  std::string type;    // "image", "video", "audio" or "file"
  std::string url;     // empty until uploaded
  std::string status;  // "uploading" or "uploaded"
  std::string poster;
  std::string name;  // the file's own name, when its sender gave it (peer-to-peer messages do)

  bool isUploaded() const { return status == "uploaded"; }
  static MediaItem fromJson(const boost::json::value& value);
};

struct ContentUser {
  std::string username;
  std::string fullname;
  std::string avatar;
};

struct MessageContent {
  boost::json::object json;  // as received (or decrypted)
  std::string text;
  std::vector<MediaItem> media;
  std::optional<ContentUser> user;
  std::optional<std::string> message_id;  // a quote's quoted message
  boost::json::value quote;               // the quoted MessageRecord, null when none
  std::optional<std::string> poll;
  boost::json::value forward;  // null when none
  std::string action;
  std::string timestamp;
  std::optional<std::string> encrypt_data;

  bool isEncrypted() const { return encrypt_data.has_value(); }
  bool isAction() const { return !action.empty(); }
  bool hasQuote() const { return !quote.is_null(); }
  // Text, media or a quote: what makes a message worth showing as a bubble.
  bool hasDisplayable() const { return !text.empty() || !media.empty() || hasQuote(); }
  // What a conversation lists: something displayable, a forwarded item or a poll (both may come without
  // text or media of their own).
  bool isListable() const { return hasDisplayable() || forward.is_object() || poll.has_value(); }

  // Never fails: a content that is not an object reads as empty.
  static MessageContent fromJson(const boost::json::value& value);
};

struct Reader {
  std::string username;
  std::string user_avatar;
};

struct MessageRecord {
  boost::json::object json;
  std::string message_id;
  std::string chat;  // the chat's id as text; empty when the record does not say
  std::string author;
  std::string author_avatar;
  std::int64_t creation_datetime = 0;
  bool has_content = false;  // `content` was present
  MessageContent content;
  bool is_edited = false;
  bool is_deleted = false;
  bool is_bookmarked = false;
  std::vector<Reader> readed_by;
  boost::json::value specific_key;  // null when none
  std::string chat_name;

  // The id as an integer, for the read position; nothing when it is not decimal.
  std::optional<std::int64_t> idNumber() const { return messaging::idNumber(message_id); }
  // Replaces the content (after decryption) in both the typed view and the JSON.
  void setContent(const boost::json::value& content);

  // Throws RecordError when `value` is not an object or has no usable `message_id`.
  static MessageRecord fromJson(const boost::json::value& value);
  // The same, taking the value over instead of copying it.
  static MessageRecord fromJson(boost::json::value&& value);
};

struct RecentMessage {
  std::string author_avatar;
  std::string author_username;
  std::int64_t creation_datetime = 0;
  std::string status;  // "read" or "delivered"
  MessageContent content;
  bool has_content = false;
};

struct ChatRecord {
  boost::json::object json;
  std::string chat_id;
  std::string chat_name;
  std::string chat_description;
  std::string chat_avatar;
  std::string creator;
  std::int64_t creation_datetime = 0;
  bool is_public = false;
  bool is_event = false;
  bool is_secure = false;
  bool is_p2p = false;
  bool is_safe_mode = false;
  bool is_invite = false;
  boost::json::value specific_key;  // object or its JSON text; null when none
  std::int64_t unread_messages = 0;
  // additional_data
  bool has_additional_data = false;
  bool is_favorite = false;
  bool is_muted = false;
  bool is_subscribed = false;
  std::int64_t subscribers_count = 0;
  std::optional<std::string> last_message_id;
  std::optional<std::string> event_id;
  std::string event_type;  // "future", "past" or "repeatable"
  std::optional<RecentMessage> most_recent_message;

  bool isSavedMessages() const { return chat_name == kSavedMessagesName; }
  // Entries with the id 0 stand for pending invitations.
  bool isInvitationPlaceholder() const { return idNumber(chat_id) == 0; }
  // The preview's time; a chat without a preview counts as 0.
  std::int64_t lastActivity() const {
    return most_recent_message ? most_recent_message->creation_datetime : 0;
  }

  // Throws RecordError when `value` is not an object or has no usable `chat_id`.
  static ChatRecord fromJson(const boost::json::value& value);
};

// Every usable record of a list answer (the body itself or, when it is an object, its `data`); each
// unusable one is logged to `log` and left out.
std::vector<ChatRecord> chatRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);
std::vector<MessageRecord> messageRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);
boost::json::array toJsonArray(const std::vector<ChatRecord>& chats);

}  // namespace velmora::messaging
