/*
 * Builds the JSON that the history and search screens publish for a call. Each row or details
 * sheet takes its type from callTypeOf, its participants and avatars from the record, and its
 * times from the RowContext's date formatter. historyRows walks the day groups in order and puts a
 * day row before each group's call rows. localDateKey gives the "YYYY-MM-DD" keys that groupByDay
 * expects from its dateOf.
 */
#include "calls/screens/call_rows.h"

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>

#include "i18n/dates.h"

namespace velmora::calls {

namespace json = boost::json;

namespace {

json::array participantsOf(const CallRecord& record, const RowContext& context) {
  json::array out;
  for (const auto& p : record.participants) {
    // A deleted account publishes an empty username and fullname, so the view tells it apart only
    // by "deleted"; "own" is never true for it.
    const bool deleted = p.username == kDeletedAccount;
    out.push_back(json::object{{"username", deleted ? std::string() : p.username},
                               {"fullname", deleted ? std::string() : p.fullname},
                               {"deleted", deleted},
                               {"own", !deleted && p.username == context.own_username}});
  }
  return out;
}

std::string avatarOf(const CallParticipant& p, const RowContext& context) {
  // A missing picture or a deleted account falls back to the 45px default on resources_host. When
  // the resolver is set, it receives that default address too.
  auto address = p.avatar.empty() || p.username == kDeletedAccount ? context.resources_host + kDefaultAvatar45 : p.avatar;
  return context.picture ? context.picture(address) : address;
}

}  // namespace

std::string localDateKey(const i18n::DateFormatter& dates, std::int64_t seconds) {
  // Flooring to whole days drops the time of day, so 23:59 and 00:00 a minute later get different
  // keys. The 16-byte buffer fits the 10 characters and the terminator.
  const auto day = std::chrono::floor<std::chrono::days>(dates.fromUnixSeconds(seconds));
  const std::chrono::year_month_day ymd{day};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

json::object callRow(const CallRecord& record, const RowContext& context, bool search) {
  const auto type = callTypeOf(record);
  json::array avatars;
  // A call of two shows the other one; a larger call shows everyone.
  if (record.participants.size() == 2) {
    // When own_username matches neither of the two, participants[0] (the caller) is shown.
    const auto& other =
        record.participants[0].username == context.own_username ? record.participants[1] : record.participants[0];
    avatars.emplace_back(avatarOf(other, context));
  } else {
    for (const auto& p : record.participants) avatars.emplace_back(avatarOf(p, context));
  }
  return json::object{{"key", "call:" + record.call_id},
                      {"kind", "call"},
                      {"call_id", record.call_id},
                      {"avatars", std::move(avatars)},
                      {"participants", participantsOf(record, context)},
                      {"type", callTypeName(type)},
                      {"type_key", callTypeKey(type, search)},
                      {"time", context.dates.formatTime(record.call_datetime)},
                      {"duration", showsDuration(type) ? formatCallDuration(record.duration) : std::string()},
                      {"active", type == CallType::kActive}};
}

json::array historyRows(const std::vector<DayGroup>& groups, const RowContext& context) {
  json::array rows;
  for (const auto& group : groups) {
    // An empty group would give a day row with no calls under it, so it is skipped.
    if (group.records.empty()) continue;
    const auto label =
        context.dates.formatDayLabel(i18n::instantFromUnixSeconds(group.records.front().call_datetime));
    rows.push_back(json::object{{"key", "day:" + group.date}, {"kind", "day"}, {"label", label}});
    for (const auto& record : group.records) rows.push_back(callRow(record, context, false));
  }
  return rows;
}

json::object callDetails(const CallRecord& record, const RowContext& context, bool search) {
  const auto type = callTypeOf(record);
  return json::object{{"call_id", record.call_id},
                      {"participants", participantsOf(record, context)},
                      {"time", context.dates.formatFullDateTime(record.call_datetime)},
                      {"type_key", callTypeKey(type, search)},
                      {"duration", formatCallDuration(record.duration)}};
}

}  // namespace velmora::calls
