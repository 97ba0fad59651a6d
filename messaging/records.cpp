/*
 * Turns server JSON into typed chat and message records, keeping each record's raw object beside
 * the parsed fields. Fields are read leniently: null counts as absent, and a missing or mistyped
 * field gives an empty text, false, zero or nothing. RecordError is raised only for a record that
 * is not an object or lacks a usable id. The list readers catch it for each record, log it and
 * skip that record.
 */
#include "messaging/records.h"

#include <cctype>

#include <boost/json.hpp>
#include <charconv>

#include "core/log/diagnostic_log.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

const json::value* member(const json::object& object, std::string_view name) {
  const auto* value = object.if_contains(name);
  // A JSON null is treated as an absent member, so every reader below gives its default for it.
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::string textOf(const json::object& object, std::string_view name) {
  const auto* value = member(object, name);
  return value && value->is_string() ? std::string(value->as_string()) : std::string{};
}

bool flag(const json::object& object, std::string_view name) {
  const auto* value = member(object, name);
  return value && value->is_bool() && value->as_bool();
}

// Numbers may come as integers, doubles or decimal texts.
std::int64_t integer(const json::object& object, std::string_view name) {
  const auto* value = member(object, name);
  if (value == nullptr) return 0;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64()) {
    // Values above INT64_MAX give 0 rather than wrapping.
    return value->as_uint64() > static_cast<std::uint64_t>(INT64_MAX)
               ? 0
               : static_cast<std::int64_t>(value->as_uint64());
  }
  if (value->is_double()) {
    const double d = value->as_double();
    // The bounds keep the conversion inside the int64 range; within them it truncates toward zero,
    // so 12.9 gives 12 and -3.7 gives -3.
    return d > -9.2e18 && d < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  }
  // Texts go through idNumber, so "42" gives 42 while "-5", "4.2" or "abc" give 0.
  if (value->is_string()) return idNumber(value->as_string()).value_or(0);
  return 0;
}

const json::object* object(const json::object& parent, std::string_view name) {
  const auto* value = member(parent, name);
  return value && value->is_object() ? &value->as_object() : nullptr;
}

const json::object& asObject(const json::value& value, const char* what) {
  if (!value.is_object()) throw RecordError(std::string(what) + " is not an object");
  return value.as_object();
}

}  // namespace

static bool isUuid(std::string_view s) {
  // Matches the 8-4-4-4-12 layout: dashes exactly at positions 8, 13, 18 and 23, and hex digits of
  // either case everywhere else.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::optional<std::string> idText(const json::value* id) {
  if (id == nullptr) return std::nullopt;
  if (id->is_int64()) {
    if (id->as_int64() < 0) return std::nullopt;
    return std::to_string(id->as_int64());
  }
  if (id->is_uint64()) return std::to_string(id->as_uint64());
  if (id->is_string()) {
    const std::string_view s = id->as_string();
    // A text must be 1 to 19 ASCII digits, and leading zeros are kept, so "007" stays "007".
    if (s.empty() || s.size() > 19) return std::nullopt;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(s);
  }
  return std::nullopt;
}

std::optional<std::int64_t> idNumber(std::string_view id) {
  std::int64_t value = 0;
  if (id.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  // from_chars fails on a leading '+', on overflow and on trailing text, and the sign test turns
  // away "-5": "0042" gives 42, while "42a" gives nothing.
  if (ec != std::errc{} || end != id.data() + id.size() || value < 0) return std::nullopt;
  return value;
}

MediaItem MediaItem::fromJson(const json::value& value) {
  MediaItem item;
  if (!value.is_object()) return item;
  const auto& o = value.as_object();
  // A numeric id becomes its decimal text; any other text, such as a UUID, is kept as it came.
  item.id = idText(member(o, "id")).value_or(textOf(o, "id"));
  item.type = textOf(o, "type");
  item.url = textOf(o, "url");
  item.status = textOf(o, "status");
  item.poster = textOf(o, "poster");
  item.name = textOf(o, "name");
  return item;
}

MessageContent MessageContent::fromJson(const json::value& value) {
  MessageContent content;
  if (!value.is_object()) return content;
  const auto& o = value.as_object();
  // The whole object is kept, so fields not parsed here stay available.
  content.json = o;
  content.text = textOf(o, "text");
  if (const auto* media = member(o, "media"); media && media->is_array()) {
    for (const auto& item : media->as_array()) {
      if (item.is_object()) content.media.push_back(MediaItem::fromJson(item));
    }
  }
  if (const auto* user = object(o, "user")) {
    content.user = ContentUser{textOf(*user, "username"), textOf(*user, "fullname"), textOf(*user, "avatar")};
  }
  content.message_id = idText(member(o, "message_id"));
  // Quote and forward are kept as raw JSON objects; any other shape leaves them unset.
  if (const auto* quote = member(o, "quote"); quote && quote->is_object()) content.quote = *quote;
  content.poll = idText(member(o, "poll"));
  if (const auto* forward = member(o, "forward"); forward && forward->is_object()) content.forward = *forward;
  content.action = textOf(o, "action");
  // A numeric timestamp becomes its decimal text and a text one is taken as is; anything else
  // gives an empty text.
  content.timestamp = idText(member(o, "timestamp")).value_or(textOf(o, "timestamp"));
  if (const auto* envelope = member(o, "encrypt_data"); envelope && envelope->is_string()) {
    content.encrypt_data = std::string(envelope->as_string());
  }
  return content;
}

void MessageRecord::setContent(const json::value& value) {
  // Keeps the flag, the parsed content and the raw json in step, just as messageFrom fills all
  // three from one object.
  has_content = true;
  content = MessageContent::fromJson(value);
  json["content"] = value;
}

namespace {

// The record taken over from its object (the callers copy it or give it up).
MessageRecord messageFrom(json::object o) {
  MessageRecord record;
  // The id is read before o is moved into the record; after the move, only record.json holds the
  // fields.
  auto id = idText(member(o, "message_id"));
  // Messages of peer-to-peer chats never pass the server: their sender names them with a UUID.
  if (const auto* uuid = member(o, "message_id"); !id && uuid && uuid->is_string() && isUuid(uuid->as_string())) {
    id = std::string(uuid->as_string());
  }
  if (!id) throw RecordError("message record without a usable message_id");
  record.json = std::move(o);
  const auto& r = record.json;
  record.message_id = std::move(*id);
  record.chat = idText(member(r, "chat")).value_or("");
  record.author = textOf(r, "author");
  record.author_avatar = textOf(r, "author_avatar");
  record.creation_datetime = integer(r, "creation_datetime");
  // Any non-null content sets has_content, even one that is not an object; a non-object parses to
  // empty content.
  if (const auto* content = member(r, "content")) {
    record.has_content = true;
    record.content = MessageContent::fromJson(*content);
  }
  record.is_edited = flag(r, "is_edited");
  record.is_deleted = flag(r, "is_deleted");
  record.is_bookmarked = flag(r, "is_bookmarked");
  // Readers that are not objects are skipped, and a missing avatar gives an empty text.
  if (const auto* readers = member(r, "readed_by"); readers && readers->is_array()) {
    for (const auto& reader : readers->as_array()) {
      if (reader.is_object()) {
        record.readed_by.push_back(
            Reader{textOf(reader.as_object(), "username"), textOf(reader.as_object(), "user_avatar")});
      }
    }
  }
  // specific_key is kept raw whatever its JSON type, unless it is null.
  if (const auto* key = member(r, "specific_key")) record.specific_key = *key;
  record.chat_name = textOf(r, "chat_name");
  return record;
}

}  // namespace

MessageRecord MessageRecord::fromJson(const json::value& value) {
  // The const overload copies the object into messageFrom's by-value parameter.
  return messageFrom(asObject(value, "message record"));
}

MessageRecord MessageRecord::fromJson(json::value&& value) {
  // Checked before the move, so a non-object throws with value untouched; an object is then moved
  // out rather than copied.
  asObject(value, "message record");
  return messageFrom(std::move(value.as_object()));
}

ChatRecord ChatRecord::fromJson(const json::value& value) {
  const auto& o = asObject(value, "chat record");
  ChatRecord chat;
  auto id = idText(member(o, "chat_id"));
  if (!id) throw RecordError("chat record without a usable chat_id");
  // The raw object is copied only after the id check passes.
  chat.json = o;
  chat.chat_id = std::move(*id);
  chat.chat_name = textOf(o, "chat_name");
  chat.chat_description = textOf(o, "chat_description");
  chat.chat_avatar = textOf(o, "chat_avatar");
  chat.creator = textOf(o, "creator");
  chat.creation_datetime = integer(o, "creation_datetime");
  chat.is_public = flag(o, "is_public");
  chat.is_event = flag(o, "is_event");
  chat.is_secure = flag(o, "is_secure");
  chat.is_p2p = flag(o, "is_p2p");
  chat.is_safe_mode = flag(o, "is_safe_mode");
  chat.is_invite = flag(o, "is_invite");
  if (const auto* key = member(o, "specific_key")) chat.specific_key = *key;
  chat.unread_messages = integer(o, "unread_messages");
  // Without additional_data, has_additional_data stays false and the favorite, muted, subscribed,
  // count, last-message, event and preview fields keep their defaults.
  if (const auto* extra = object(o, "additional_data")) {
    chat.has_additional_data = true;
    chat.is_favorite = flag(*extra, "is_favorite");
    chat.is_muted = flag(*extra, "is_muted");
    chat.is_subscribed = flag(*extra, "is_subscribed");
    chat.subscribers_count = integer(*extra, "subscribers_count");
    chat.last_message_id = idText(member(*extra, "last_message_id"));
    if (const auto* event = object(*extra, "event")) {
      chat.event_id = idText(member(*event, "event_id"));
      chat.event_type = textOf(*event, "event_type");
    }
    // The preview parses its own content under the same non-null rule as message records.
    if (const auto* recent = object(*extra, "most_recent_message")) {
      RecentMessage preview;
      preview.author_avatar = textOf(*recent, "author_avatar");
      preview.author_username = textOf(*recent, "author_username");
      preview.creation_datetime = integer(*recent, "creation_datetime");
      preview.status = textOf(*recent, "status");
      if (const auto* content = member(*recent, "content")) {
        preview.has_content = true;
        preview.content = MessageContent::fromJson(*content);
      }
      chat.most_recent_message = std::move(preview);
    }
  }
  return chat;
}

namespace {

const json::array* listOf(const json::value& answer) {
  // Lists come either bare or under data; the pointer refers into answer and is valid only as long
  // as answer is.
  if (answer.is_array()) return &answer.as_array();
  if (answer.is_object()) {
    const auto* data = answer.as_object().if_contains("data");
    if (data && data->is_array()) return &data->as_array();
  }
  return nullptr;
}

template <typename Record>
std::vector<Record> recordsFrom(const json::value& answer, core::DiagnosticLog* log, const char* what) {
  std::vector<Record> records;
  const auto* list = listOf(answer);
  // A non-list answer gives an empty vector, logged when a log is given.
  if (list == nullptr) {
    if (log) (*log)(json::object{{"kind", what}}, "list answer is not a list; nothing taken from it");
    return records;
  }
  records.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    try {
      records.push_back(Record::fromJson((*list)[i]));
    } catch (const RecordError& error) {
      if (log)
        (*log)(json::object{{"kind", what}, {"index", i}}, std::string("record skipped: ") + error.what());
    }
  }
  return records;
}

}  // namespace

std::vector<ChatRecord> chatRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  return recordsFrom<ChatRecord>(answer, log, "chats");
}

std::vector<MessageRecord> messageRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  return recordsFrom<MessageRecord>(answer, log, "messages");
}

json::array toJsonArray(const std::vector<ChatRecord>& chats) {
  json::array list;
  list.reserve(chats.size());
  // Each chat's raw object is copied, including fields the parser ignored.
  for (const auto& chat : chats) list.push_back(chat.json);
  return list;
}

}  // namespace velmora::messaging
