/*
 * Reads server JSON into EventId, EventRecord and ParticipantRecord, using helpers that turn a
 * missing or wrongly typed member into "", false, 0 or nothing. EventRecord::fromJson keeps the
 * whole object and fills the typed members from it, and refuses a record only for a missing or
 * unusable event_id. eventRecordsFrom unwraps a `data` member, logs and drops bad items, and
 * toJsonArray hands back the stored objects. setCurrent keeps the typed current times and the
 * stored JSON in step.
 */
#include "events/records.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/log/diagnostic_log.h"

namespace velmora::events {

namespace json = boost::json;

namespace {

// One to nineteen ASCII digits with no sign or spaces; "", "-1" and "4a" are refused.
bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 19 && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only a JSON true counts; a string "true" or the number 1 gives false.
bool flag(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

// Accepts an int64, a uint64 below 2^62, a double truncated toward zero (3.9 gives 3) or a decimal
// text such as "17"; anything else is nothing.
std::optional<std::int64_t> integer(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() < (1ULL << 62)) return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
  if (v->is_string() && isDecimal(v->as_string())) return std::stoll(std::string(v->as_string()));
  return std::nullopt;
}

// A missing or unreadable member reads as 0.
std::int64_t number(const json::object& o, std::string_view name) { return integer(o.if_contains(name)).value_or(0); }

// Non-string items are dropped, so ["a", 1, "b"] gives {"a", "b"}.
std::vector<std::string> texts(const json::object& o, std::string_view name) {
  std::vector<std::string> out;
  const auto* v = o.if_contains(name);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    if (item.is_string()) out.emplace_back(item.as_string());
  }
  return out;
}

}  // namespace

std::optional<EventId> EventId::from(const json::value* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return fromText(value->as_string());
  // A negative integer id is refused; an unsigned one of any size is accepted as its decimal text.
  if (value->is_int64() && value->as_int64() >= 0) return EventId(std::to_string(value->as_int64()));
  if (value->is_uint64()) return EventId(std::to_string(value->as_uint64()));
  return std::nullopt;
}

std::optional<EventId> EventId::fromText(std::string_view text) {
  if (!isDecimal(text)) return std::nullopt;
  return EventId(std::string(text));
}

std::string EventRecord::frequencyType() const {
  if (!event_frequency.is_object()) return {};
  return text(event_frequency.as_object(), "event_type");
}

std::optional<std::int64_t> EventRecord::repeatEvery() const {
  if (!event_frequency.is_object()) return std::nullopt;
  const auto every = integer(event_frequency.as_object().if_contains("repeat_every"));
  // Zero or a negative count reads as not set.
  if (every && *every > 0) return every;
  return std::nullopt;
}

bool EventRecord::hasParticipant(std::string_view username) const {
  // An empty name never matches, even if the list holds an empty entry.
  return !username.empty() && std::find(participants.begin(), participants.end(), username) != participants.end();
}

void EventRecord::setCurrent(std::int64_t start, std::int64_t end) {
  current_start = start;
  current_end = end;
  // The stored object is updated too, so toJsonArray output carries the new occurrence.
  json["current_event_data_datetime"] = json::object{{"event_start_datetime", start}, {"event_end_datetime", end}};
}

EventRecord EventRecord::fromJson(const json::value& value) {
  if (!value.is_object()) throw RecordError("an event record is not an object");
  const auto& o = value.as_object();
  auto id = EventId::from(o.if_contains("event_id"));
  if (!id) throw RecordError("an event record without a usable event_id");
  EventRecord r;
  r.json = o;
  r.event_id = *id;
  r.event_name = text(o, "event_name");
  r.event_description = text(o, "event_description");
  r.event_avatar = text(o, "event_avatar");
  r.event_location = text(o, "event_location");
  r.event_start_datetime = number(o, "event_start_datetime");
  r.event_end_datetime = number(o, "event_end_datetime");
  // The current occurrence defaults to the first one; each of the two times is replaced only when
  // the record's current_event_data_datetime names it readably.
  r.current_start = r.event_start_datetime;
  r.current_end = r.event_end_datetime;
  if (const auto* current = o.if_contains("current_event_data_datetime"); current && current->is_object()) {
    const auto& c = current->as_object();
    if (auto start = integer(c.if_contains("event_start_datetime"))) r.current_start = *start;
    if (auto end = integer(c.if_contains("event_end_datetime"))) r.current_end = *end;
  }
  // A frequency that is not an object stays null, which makes isRecurring false.
  if (const auto* f = o.if_contains("event_frequency"); f && f->is_object()) r.event_frequency = *f;
  r.is_public = flag(o, "is_public");
  r.is_urgent = flag(o, "is_urgent");
  r.is_whole_day = flag(o, "is_whole_day");
  r.is_joinable = flag(o, "is_joinable");
  r.is_deleted = flag(o, "is_deleted");
  r.participants_limit = number(o, "participants_limit");
  r.participants = texts(o, "participants");
  // A present but unreadable count reads as 0 rather than falling back to the list's size.
  r.participants_count = o.contains("participants_count") ? number(o, "participants_count")
                                                          : static_cast<std::int64_t>(r.participants.size());
  if (const auto* chat = o.if_contains("event_chat")) {
    // A chat is kept only when it reads as a decimal id; 17 and "17" both give "17".
    if (auto chat_id = EventId::from(chat)) r.event_chat = chat_id->text();
  }
  r.creator = text(o, "creator");
  r.creation_datetime = text(o, "creation_datetime");
  r.is_bookmarked = flag(o, "is_bookmarked");
  r.is_ended = flag(o, "is_ended");
  r.tags = texts(o, "tags");
  return r;
}

std::vector<EventRecord> eventRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  const json::value* list = &answer;
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) list = data;
  }
  std::vector<EventRecord> out;
  if (!list->is_array()) {
    // Only the first 200 characters of the serialized answer are logged.
    if (log) (*log)(json::object{{"answer", json::serialize(answer).substr(0, 200)}}, "an event list is not a list");
    return out;
  }
  for (const auto& item : list->as_array()) {
    try {
      out.push_back(EventRecord::fromJson(item));
    } catch (const RecordError& e) {
      if (log) (*log)(json::object{{"error", e.what()}}, "an unreadable event record was left out");
    }
  }
  return out;
}

json::array toJsonArray(const std::vector<EventRecord>& events) {
  json::array out;
  out.reserve(events.size());
  // The stored JSON is copied, not the typed members, so member edits other than setCurrent do not
  // reach this output.
  for (const auto& e : events) out.push_back(e.json);
  return out;
}

std::optional<ParticipantRecord> ParticipantRecord::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  ParticipantRecord p;
  p.user = text(o, "user");
  // The name comes from `user`, or from `username` when `user` is missing or empty; with neither,
  // the item is refused.
  if (p.user.empty()) p.user = text(o, "username");
  if (p.user.empty()) return std::nullopt;
  if (const auto* data = o.if_contains("user_data"); data && data->is_object()) {
    p.fullname = text(data->as_object(), "fullname");
    p.avatar = text(data->as_object(), "avatar");
  }
  // An invite_id that does not read as a decimal id leaves the field empty, as for a plain
  // participant.
  if (auto id = EventId::from(o.if_contains("invite_id"))) p.invite_id = id->text();
  return p;
}

}  // namespace velmora::events
