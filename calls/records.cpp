/*
 * Reads call records from server JSON, classifies them and prepares them for display. fromJson
 * accepts an object only with a usable call_id and fills defaults for anything else that is
 * missing or malformed. It keeps the source object, so groupsToJson can hand it back unchanged.
 * callRecordsFrom applies fromJson to a list and logs what it drops; groupByDay then orders the
 * records newest first and gathers them per day. The other helpers give a record's call type and
 * texts, take the caller from a room name, spot a call-ended frame and list the other
 * participants.
 */
#include "calls/records.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/log/diagnostic_log.h"

namespace velmora::calls {

namespace json = boost::json;

namespace {

std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool flag(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  // Only a real JSON true counts; "true" as text, or the number 1, reads as false.
  return v && v->is_bool() && v->as_bool();
}

// Integers may come as numbers (whole doubles included) or decimal texts.
std::int64_t integer(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (!v) return 0;
  if (v->is_int64()) return v->as_int64();
  // Values above the int64 range are clamped to its maximum.
  if (v->is_uint64()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->as_uint64(), INT64_MAX));
  // A double is truncated toward zero, so 12.9 gives 12; infinities and NaN fall through to 0.
  if (v->is_double() && std::isfinite(v->as_double())) return static_cast<std::int64_t>(v->as_double());
  if (v->is_string()) {
    const auto& s = v->as_string();
    std::int64_t out = 0;
    bool negative = false;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '-') {
      negative = true;
      i = 1;
    }
    // A lone "-", an empty text or a text longer than 19 characters, sign included, reads as 0.
    if (i == s.size() || s.size() > 19) return 0;
    for (; i < s.size(); ++i) {
      // Any non-digit, such as a space or a plus sign, makes the whole text read as 0.
      if (s[i] < '0' || s[i] > '9') return 0;
      out = out * 10 + (s[i] - '0');
    }
    return negative ? -out : out;
  }
  return 0;
}

std::optional<std::string> idText(const json::value* id) {
  if (!id) return std::nullopt;
  // Numeric ids become their decimal text, so 42 and "42" give the same id.
  if (id->is_int64()) return std::to_string(id->as_int64());
  if (id->is_uint64()) return std::to_string(id->as_uint64());
  if (id->is_string() && !id->as_string().empty()) {
    for (char c : id->as_string()) {
      // A text id must be all digits; doubles, empty texts and other kinds give no id.
      if (c < '0' || c > '9') return std::nullopt;
    }
    return std::string(id->as_string());
  }
  return std::nullopt;
}

}  // namespace

std::optional<CallRecord> CallRecord::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  auto id = idText(o.if_contains("call_id"));
  if (!id) return std::nullopt;
  CallRecord r;
  // The whole source object is kept so the grouped output can return the server's own fields.
  r.json = o;
  r.call_id = std::move(*id);
  r.call_record_name = text(o, "call_record_name");
  if (const auto* list = o.if_contains("participants_users_data"); list && list->is_array()) {
    for (const auto& p : list->as_array()) {
      if (!p.is_object()) continue;
      const auto& po = p.as_object();
      // Member texts that are missing become empty strings; entries that are not objects are
      // skipped.
      r.participants.push_back({text(po, "username"), text(po, "user_avatar"), text(po, "fullname")});
    }
  }
  r.call_datetime = integer(o, "call_datetime");
  r.is_incoming = flag(o, "is_incoming");
  r.is_accepted = flag(o, "is_accepted");
  r.is_dropped = flag(o, "is_dropped");
  r.active = integer(o, "active");
  r.duration = integer(o, "duration");
  return r;
}

std::vector<CallRecord> callRecordsFrom(const json::value& answer, core::DiagnosticLog* log) {
  const json::value* list = &answer;
  if (answer.is_object()) {
    list = answer.as_object().if_contains("data");
    // An object without "data" is checked as the list itself; being an object, it fails the array
    // test below and is logged.
    if (!list) list = &answer;
  }
  std::vector<CallRecord> out;
  if (!list->is_array()) {
    // With no log given, an answer that is not a list gives an empty result silently.
    if (log) (*log)(json::object{{"answer_kind", answer.kind() == json::kind::object ? "object" : "other"}},
                    "a call list answer is not a list");
    return out;
  }
  out.reserve(list->as_array().size());
  for (const auto& item : list->as_array()) {
    if (auto record = CallRecord::fromJson(item)) {
      out.push_back(std::move(*record));
    } else if (log) {
      (*log)(json::object{{"record", item}}, "an unusable call record was left out");
    }
  }
  return out;
}

CallType callTypeOf(const CallRecord& r) {
  // A positive active count wins over everything else, and direction decides only after it, so an
  // incoming call with active 1 is active, not missed.
  if (r.active > 0) return CallType::kActive;
  if (r.is_incoming) return r.is_accepted ? CallType::kIncoming : CallType::kMissed;
  return r.is_dropped ? CallType::kDropped : CallType::kOutgoing;
}

std::string_view callTypeName(CallType type) {
  switch (type) {
    case CallType::kActive:
      return "active";
    case CallType::kIncoming:
      return "incoming";
    case CallType::kMissed:
      return "missed";
    case CallType::kOutgoing:
      return "outgoing";
    case CallType::kDropped:
      return "dropped";
  }
  // Reached only for a value outside the five named ones.
  return "outgoing";
}

std::optional<CallType> callTypeFromName(std::string_view name) {
  for (auto type : {CallType::kActive, CallType::kIncoming, CallType::kMissed, CallType::kOutgoing,
                    CallType::kDropped}) {
    if (callTypeName(type) == name) return type;
  }
  return std::nullopt;
}

std::string callTypeKey(CallType type, bool search) {
  // kMissed with search set gives "callssearch.status.missed".
  return std::string(search ? "callssearch.status." : "calls.status.") + std::string(callTypeName(type));
}

bool showsDuration(CallType type) { return type != CallType::kMissed && type != CallType::kActive; }

std::string formatCallDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buffer;
}

std::string callerOfRoom(std::string_view room_name) {
  for (int skip = 0; skip < 2; ++skip) {
    const auto underscore = room_name.find('_');
    if (underscore == std::string_view::npos) return {};
    room_name.remove_prefix(underscore + 1);
  }
  // Two underscores are skipped and the text up to the next one is taken: "call_123_ann_x" gives
  // "ann"; fewer than two underscores give an empty name.
  return std::string(room_name.substr(0, room_name.find('_')));
}

std::vector<DayGroup> groupByDay(std::vector<CallRecord> records,
                                 const std::function<std::string(std::int64_t)>& dateOf) {
  // Newest first; the stable sort keeps records of equal time in their given order.
  std::stable_sort(records.begin(), records.end(),
                   [](const CallRecord& a, const CallRecord& b) { return a.call_datetime > b.call_datetime; });
  std::vector<DayGroup> groups;
  // Sorted by time, a day's records are next to each other, unless the zone jumps back an hour across
  // midnight; the index finds the day again then.
  std::unordered_map<std::string, std::size_t> index;
  for (auto& record : records) {
    std::string date = dateOf(record.call_datetime);
    auto [at, added] = index.try_emplace(date, groups.size());
    if (added) groups.push_back({std::move(date), {}});
    // Groups keep the order of their first record, so the newest day comes first.
    groups[at->second].records.push_back(std::move(record));
  }
  return groups;
}

json::object groupsToJson(const std::vector<DayGroup>& groups) {
  json::object out;
  for (const auto& group : groups) {
    json::array list;
    list.reserve(group.records.size());
    for (const auto& r : group.records) list.push_back(r.json);
    // Dates become keys in the groups' order, and each list holds the stored source objects.
    out[group.date] = std::move(list);
  }
  return out;
}

bool callEndedFrame(std::string_view frame, std::string_view room_name) {
  // An empty room name never matches, even a frame whose room_name is empty or missing.
  if (room_name.empty()) return false;
  boost::system::error_code ec;
  const auto value = json::parse(frame, ec);
  // Anything but a list whose first entry is an object is not an ended frame; only the first entry
  // is checked.
  if (ec || !value.is_array() || value.as_array().empty() || !value.as_array().front().is_object()) return false;
  const auto& first = value.as_array().front().as_object();
  const auto* ended = first.if_contains("is_ended");
  // is_ended must be a real JSON true, and the room must match exactly.
  return text(first, "room_name") == room_name && ended && ended->is_bool() && ended->as_bool();
}

std::vector<std::string> othersOf(const std::vector<CallParticipant>& participants, std::string_view own) {
  std::vector<std::string> out;
  for (const auto& p : participants) {
    // Empty names, the user and the deleted-account name are skipped.
    if (p.username.empty() || p.username == own || p.username == kDeletedAccount) continue;
    // Duplicates are dropped and the first-seen order is kept.
    if (std::find(out.begin(), out.end(), p.username) == out.end()) out.push_back(p.username);
  }
  return out;
}

}  // namespace velmora::calls
