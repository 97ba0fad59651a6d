#pragma once

// Event records as the server sends them. Each keeps the JSON it was read from (the caches store exactly
// that) and exposes the members the rules need, read defensively: ids may arrive as numbers or decimal
// texts, and a member of the wrong type counts as absent. A record without a usable id is refused.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::events {

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An event id. Built only from what the server or a route named as an event's id, never from any text by
// accident.
class EventId {
 public:
  EventId() = default;
  // A decimal text or integer; nothing for anything else.
  static std::optional<EventId> from(const boost::json::value* value);
  static std::optional<EventId> fromText(std::string_view text);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend bool operator==(const EventId&, const EventId&) = default;
  friend auto operator<=>(const EventId&, const EventId&) = default;

 private:
  explicit EventId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct EventRecord {
  boost::json::object json;
  EventId event_id;
  std::string event_name;
  std::string event_description;
  std::string event_avatar;
  std::string event_location;
  std::int64_t event_start_datetime = 0;
  std::int64_t event_end_datetime = 0;
  // The occurrence this record stands for; the first one when the record does not say.
  std::int64_t current_start = 0;
  std::int64_t current_end = 0;
  boost::json::value event_frequency;  // the recurrence object, or null for a one-time event
  bool is_public = false;
  bool is_urgent = false;
  bool is_whole_day = false;
  bool is_joinable = false;
  bool is_deleted = false;
  std::int64_t participants_limit = 0;
  std::vector<std::string> participants;
  std::int64_t participants_count = 0;
  std::optional<std::string> event_chat;
  std::string creator;
  std::string creation_datetime;
  bool is_bookmarked = false;
  bool is_ended = false;
  std::vector<std::string> tags;

  bool isRecurring() const { return event_frequency.is_object(); }
  // `event_frequency.event_type`, "" for a one-time event.
  std::string frequencyType() const;
  // `event_frequency.repeat_every` when it is set.
  std::optional<std::int64_t> repeatEvery() const;
  bool hasParticipant(std::string_view username) const;
  // Replaces the occurrence the record stands for, in the JSON too.
  void setCurrent(std::int64_t start, std::int64_t end);

  // Throws RecordError when `value` is not an object or has no usable `event_id`.
  static EventRecord fromJson(const boost::json::value& value);
};

// Every usable record of a list answer (the body itself or, when it is an object, its `data`); each
// unusable one is logged to `log` and left out.
std::vector<EventRecord> eventRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);
boost::json::array toJsonArray(const std::vector<EventRecord>& events);

// A participant or a pending invitation: `user`, `user_data` {`fullname`, `avatar`}, and `invite_id` for
// an invitation.
struct ParticipantRecord {
  std::string user;
  std::string fullname;
  std::string avatar;
  std::string invite_id;
  static std::optional<ParticipantRecord> fromJson(const boost::json::value& value);
};

}  // namespace velmora::events
