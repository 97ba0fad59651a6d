// Dates as the client shows them: shifted into the user's chosen time zone and written with the month and
// weekday names of the interface language.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/catalogue.h"

namespace velmora::i18n {

// A point in time (UTC based, millisecond resolution).
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;
// A wall-clock reading with no zone attached: what a shifted date shows.
using WallClock = std::chrono::local_time<std::chrono::milliseconds>;
using NowSource = std::function<Instant()>;

Instant instantFromUnixSeconds(std::int64_t seconds);

// The formatting helpers share one context: the clock, the device's time zone, the custom offset and the
// catalogue (for the current language and the words "Today", "Yesterday" and "at"). One instance lives on the
// core loop; it is not meant to be used from several threads at once.
class DateFormatter {
 public:
  explicit DateFormatter(const MessageCatalogue& catalogue);
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // Tests pin the clock, the device zone (an IANA id such as "Europe/Berlin") and the system locale used by
  // formatDayLabel (an ICU locale id such as "en_US"). Defaults: the system clock, zone and locale.
  void setNow(NowSource now);
  void setDeviceZone(std::string_view iana_id);
  void setSystemLocale(std::string_view icu_locale_id);

  // The custom offset text, "" or the account's time zone such as "UTC +03:00".
  void setCustomOffset(std::string offset_text) { custom_offset_ = std::move(offset_text); }
  const std::string& customOffset() const { return custom_offset_; }
  // The reload made before every navigation: the account's zone when the custom-zone setting is on, else "".
  void reloadCustomOffset(bool use_custom_timezone, std::string_view account_timezone);

  // The wall-clock date to show for an instant (now when absent): the instant read in the custom offset
  // when the offset text holds a signed "hh:mm", else in the device's zone.
  WallClock shiftToCustomZone(std::optional<Instant> instant = std::nullopt) const;
  WallClock fromUnixSeconds(std::int64_t seconds) const;
  // The inverse: the instant a wall-clock reading of the user's zone stands for. In the device's zone a
  // reading skipped by a change to summer time is read with the offset before the change (so it moves
  // forward), and one that happens twice is the first.
  Instant toInstant(WallClock wall) const;

  // The clock the helpers read (the injected one in tests).
  Instant now() const;
  // The custom offset in minutes when its text holds a signed "hh:mm".
  std::optional<int> customOffsetMinutes() const;
  // The device zone's offset from UTC at an instant, in minutes, and its IANA id ("Europe/Berlin").
  int deviceOffsetMinutes(Instant instant) const;
  std::string deviceZoneId() const;
  // The interface language the helpers write in ("en", "ru", ...).
  const std::string& language() const;
  // A wall-clock reading written with an ICU date pattern in the interface language ("MMMM d, yyyy").
  std::string formatWall(WallClock wall, std::string_view pattern) const;

  std::string formatListDate(std::int64_t seconds) const;
  std::string formatFullDateTime(std::int64_t seconds) const;
  std::string formatMessageTimestamp(std::int64_t seconds) const;
  std::string formatDayLabel(Instant instant) const;
  std::string formatShortTime(std::int64_t seconds) const;
  std::string formatTime(std::int64_t seconds) const;
  std::string formatLongDate(std::int64_t seconds) const;
  std::string formatIsoShifted(std::int64_t seconds) const;
  std::string formatIsoUtcWallClock(std::int64_t seconds) const;
  // Throws std::invalid_argument for a text that is not an ISO 8601 date or date-time.
  std::int64_t toUnixSeconds(std::string_view iso_text) const;
  std::string formatAgeParts(std::int64_t seconds) const;
  std::string formatPlainDateTime(std::int64_t seconds) const;
  // The same for seconds that arrive as text ("1700000000"); throws std::invalid_argument for other text.
  std::string formatPlainDateTime(std::string_view seconds_text) const;

 private:
  struct Zone;
  WallClock deviceWallClock(Instant instant) const;
  // The device's offset from UTC, in minutes, for a wall-clock reading in its zone.
  int deviceOffsetMinutesAt(WallClock wall) const;
  std::string isoWithDeviceOffset(WallClock wall) const;

  const MessageCatalogue& catalogue_;
  NowSource now_;
  std::unique_ptr<Zone> zone_;
  std::string system_locale_;
  std::string custom_offset_;
};

// "( 45min)", "(3h)", "(2d)", "(1w)", "(1m)" or "(1y)" for the time between two Unix-second instants.
std::string formatDurationLabel(std::int64_t start_seconds, std::int64_t end_seconds);

}  // namespace velmora::i18n
