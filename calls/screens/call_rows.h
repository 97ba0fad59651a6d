#pragma once

// What the history and the search publish for a call: its row, its details sheet and the day groups, built
// once here for both screens. Texts are catalogue keys or text the core formatted; the view composes them.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::calls {

inline constexpr const char* kDefaultAvatar45 = "/avatars/default-avatar-45.webp";
inline constexpr const char* kDefaultAvatar420 = "/avatars/default-avatar-420.webp";

struct RowContext {
  std::string own_username;
  std::string resources_host;  // the default avatars' server
  const i18n::DateFormatter& dates;
  // The address a row publishes for a remote picture (the client's media resolver); the address itself when
  // unset.
  std::function<std::string(std::string_view)> picture;
};

// "YYYY-MM-DD" of a time in the user's zone (the custom offset when one is set).
std::string localDateKey(const i18n::DateFormatter& dates, std::int64_t seconds);

// {key, kind: "call", call_id, avatars, participants: [{username, fullname, deleted}], type, type_key,
// time, duration ("" when the type shows none), active}.
boost::json::object callRow(const CallRecord& record, const RowContext& context, bool search);
// The history as one ordered list: a day row {key: "day:<date>", kind: "day", label} before each day's
// calls. The label is "Today", "Yesterday" or the locale's date, as text.
boost::json::array historyRows(const std::vector<DayGroup>& groups, const RowContext& context);
// The details sheet: {call_id, participants: [{username, fullname, deleted, own}], time, type_key, duration}.
boost::json::object callDetails(const CallRecord& record, const RowContext& context, bool search);

}  // namespace velmora::calls
