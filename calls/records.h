#pragma once

// Call history records as the calls API sends them, and the rules every calls screen shares: the type of a
// call, how long it lasted as text, and the history grouped by day. Records keep the JSON they were read
// from (the history cache stores exactly that); ids may arrive as numbers or decimal texts.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::calls {

// What a participant of a deleted account is called on the wire.
inline constexpr std::string_view kDeletedAccount = "deleted_account";

struct CallParticipant {
  std::string username;
  std::string avatar;
  std::string fullname;
};

struct CallRecord {
  boost::json::object json;  // as received
  std::string call_id;
  std::string call_record_name;
  std::vector<CallParticipant> participants;  // the caller first
  std::int64_t call_datetime = 0;             // Unix seconds
  bool is_incoming = false;
  bool is_accepted = false;
  bool is_dropped = false;
  std::int64_t active = 0;
  std::int64_t duration = 0;

  // Nothing for a value that is not an object or carries no usable `call_id`.
  static std::optional<CallRecord> fromJson(const boost::json::value& value);
};

// The records of a list answer (the list itself, or its member `data`); unusable entries are logged and
// left out.
std::vector<CallRecord> callRecordsFrom(const boost::json::value& answer, core::DiagnosticLog* log);

enum class CallType { kActive, kIncoming, kMissed, kOutgoing, kDropped };

// First match wins: running, then incoming accepted or not, then outgoing dropped or not.
CallType callTypeOf(const CallRecord& record);
// "active", "incoming", "missed", "outgoing", "dropped".
std::string_view callTypeName(CallType type);
std::optional<CallType> callTypeFromName(std::string_view name);
// "calls.status.<name>" for the history, "callssearch.status.<name>" for the search.
std::string callTypeKey(CallType type, bool search = false);
// A missed or running call has no duration to show.
bool showsDuration(CallType type);

// "hh:mm:ss", each part two digits at least; the hours are not capped at 24. Negative counts as 0.
std::string formatCallDuration(std::int64_t seconds);

// The caller named by a room name ("call_<ms>_<caller>_<random>"): its third "_"-separated field, so a
// username that holds "_" is cut at it. Empty when there is no third field.
std::string callerOfRoom(std::string_view room_name);

// The history in days, newest first: sorted by `call_datetime` descending (a stable sort keeps the server's
// order for equal times), grouped by the calendar date `dateOf` gives for a time ("YYYY-MM-DD" in the user's
// zone), the groups in the order of their first record.
struct DayGroup {
  std::string date;
  std::vector<CallRecord> records;
};
std::vector<DayGroup> groupByDay(std::vector<CallRecord> records,
                                 const std::function<std::string(std::int64_t seconds)>& dateOf);
// The grouping as it is cached: {date: [record JSON, ...], ...} in group order.
boost::json::object groupsToJson(const std::vector<DayGroup>& groups);

// Whether a frame of the "call" channel says that the call in `room_name` ended: a JSON array whose first
// element carries that `room_name` and `is_ended` true. The channel's plain texts and anything else say no.
bool callEndedFrame(std::string_view text, std::string_view room_name);

// The usernames of the participants without `own` (and without deleted accounts), in order, each once.
std::vector<std::string> othersOf(const std::vector<CallParticipant>& participants, std::string_view own);

}  // namespace velmora::calls
