// Small text forms of time used by the date helpers: ISO 8601 parsing, offset suffixes and the signed
// "hh:mm" inside an account time-zone text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::i18n {

struct ParsedIso {
  // The date and time as written (milliseconds; finer digits are dropped, as the server's clients do).
  std::chrono::local_time<std::chrono::milliseconds> wall;
  // The written offset from UTC in minutes; absent for a date-time without one (device local time).
  std::optional<int> offset_minutes;
};

// "2026-12-15", "2026-12-15T10:20", "2026-12-15T10:20:30.5Z", "2026-12-15 10:20:30+03:00", ...
// A date alone is midnight UTC. Throws std::invalid_argument for anything else.
ParsedIso parseIso8601(std::string_view text);

// The first sign, two digits, ":" and two digits in a text such as "UTC +03:00", as minutes east of UTC.
std::optional<int> parseSignedOffsetMinutes(std::string_view text);

// "Z" for zero, else "+hh:mm" / "-hh:mm".
std::string formatOffsetSuffix(int offset_minutes);

// Milliseconds to the nearest second, halves rounded up (towards the later second).
std::int64_t roundMillisecondsToSeconds(std::int64_t milliseconds);

}  // namespace velmora::i18n
