/*
 * Converts Unix seconds and instants into the wall-clock readings and texts the client shows. A
 * DateFormatter holds the shared context: the clock, an ICU time zone for the device, the custom
 * offset text and the catalogue, which supplies the interface language and translated words. Each
 * format method first shifts its instant, usually through shiftToCustomZone. It then writes the
 * reading with hand-built digit formats or with ICU formatters. The ICU formatters use a GMT
 * calendar, so they print the reading without shifting it again. ICU formatters are cached per
 * thread by language and pattern.
 */
#include "i18n/dates.h"

#include <unicode/basictz.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <map>
#include <memory>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "i18n/iso_time.h"

namespace velmora::i18n {

namespace chr = std::chrono;

// Holds the ICU zone behind a pointer, so the header needs no ICU include.
struct DateFormatter::Zone {
  std::unique_ptr<icu::TimeZone> tz;
};

namespace {

constexpr std::int64_t kMsPerMinute = 60'000;
// Earliest representable date: makes the calendar proleptic Gregorian, as the server's dates are.
constexpr UDate kProlepticGregorian = -8.64e15;

void checkIcu(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU ") + what + ": " + u_errorName(status));
}

// The date-format locale of an interface language; any other code writes English.
icu::Locale formattingLocale(std::string_view language) {
  // The date-format locale of each interface language. Every other code, including "en", gets
  // en_US.
  if (language == "ru") return icu::Locale("ru", "RU");
  if (language == "es") return icu::Locale("es", "ES");
  if (language == "fr") return icu::Locale("fr", "FR");
  if (language == "pt") return icu::Locale("pt", "PT");
  if (language == "de") return icu::Locale("de", "DE");
  return icu::Locale("en", "US");
}

// ICU writes narrow and ordinary no-break spaces into some locale patterns (e.g. before "PM"); the UI expects
// the ordinary space the hand-built formats use.
std::string toDisplayText(const icu::UnicodeString& text) {
  // Each of the two multi-byte space sequences becomes one ASCII space. The index skips the rest
  // of the sequence; every other byte is copied as it is.
  std::string utf8;
  text.toUTF8String(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.compare(i, 3, "\xE2\x80\xAF") == 0) {
      out += ' ';
      i += 2;
    } else if (utf8.compare(i, 2, "\xC2\xA0") == 0) {
      out += ' ';
      i += 1;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// A wall-clock reading is formatted as if it were a UTC instant by a GMT calendar, which prints exactly the
// reading and never applies a zone twice.
UDate wallAsUDate(WallClock wall) { return static_cast<UDate>(wall.time_since_epoch().count()); }

// The calendar is released to the formatter, which owns it from then on; the proleptic change
// point is set before that.
void useGmtGregorian(icu::DateFormat& format, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
  checkIcu(status, "calendar");
  calendar->setGregorianChange(kProlepticGregorian, status);
  checkIcu(status, "calendar");
  format.adoptCalendar(calendar.release());
}

// Building an ICU formatter costs far more than formatting (a long list formats thousands of dates), so
// each thread keeps the ones it built, per language and pattern; an empty pattern is the locale's short time.
icu::DateFormat& cachedFormat(std::string_view language, std::string_view pattern) {
  // The key joins language and pattern with a newline, so "en" plus "MMM d" cannot collide with a
  // different split. If building throws, the empty slot stays and the next call retries. Map nodes
  // do not move, so the returned reference stays valid for the thread's life.
  thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> formats;
  std::string key(language);
  key += '\n';
  key += pattern;
  auto& slot = formats[key];
  if (!slot) {
    const icu::Locale locale = formattingLocale(language);
    UErrorCode status = U_ZERO_ERROR;
    if (pattern.empty()) {
      slot.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
      if (!slot) throw std::runtime_error("ICU: no short time format");
    } else {
      auto format = std::make_unique<icu::SimpleDateFormat>(
          icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
          locale, status);
      checkIcu(status, "pattern");
      slot = std::move(format);
    }
    useGmtGregorian(*slot, locale);
  }
  return *slot;
}

std::string formatPattern(std::string_view language, std::string_view pattern, WallClock wall) {
  icu::UnicodeString out;
  cachedFormat(language, pattern).format(wallAsUDate(wall), out);
  return toDisplayText(out);
}

std::string formatLocaleShortTime(std::string_view language, WallClock wall) {
  icu::UnicodeString out;
  cachedFormat(language, "").format(wallAsUDate(wall), out);
  return toDisplayText(out);
}

struct Fields {
  int year;
  unsigned month, day, hour, minute, second;
};

// Splits a reading into calendar fields; the hh_mm_ss is built on the time since midnight, so
// milliseconds are dropped and not rounded.
Fields fieldsOf(WallClock wall) {
  const auto day_point = chr::floor<chr::days>(wall);
  const chr::year_month_day ymd{day_point};
  const chr::hh_mm_ss<chr::milliseconds> time{wall - day_point};
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count())};
}

std::string twoDigits(unsigned value) {
  char buffer[4];
  // Only the last two digits are written: 5 gives "05" and 105 gives "05".
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

std::string fourDigitYear(int year) {
  char buffer[16];
  // The sign goes before the padded magnitude, so year -44 writes "-0044" and year 2024 writes
  // "2024".
  std::snprintf(buffer, sizeof buffer, year < 0 ? "-%04d" : "%04d", year < 0 ? -year : year);
  return buffer;
}

std::string dayMonthYear(const Fields& f) {
  return twoDigits(f.day) + "." + twoDigits(f.month) + "." + fourDigitYear(f.year);
}

std::string hoursMinutesSeconds(const Fields& f) {
  return twoDigits(f.hour) + ":" + twoDigits(f.minute) + ":" + twoDigits(f.second);
}

chr::local_days dayOf(WallClock wall) { return chr::floor<chr::days>(wall); }

// Adds whole months, keeping the time of day and clamping the day to the target month's last day.
WallClock addMonths(WallClock wall, int months) {
  const auto day_point = dayOf(wall);
  const auto time_of_day = wall - day_point;
  chr::year_month_day ymd{day_point};
  // Month arithmetic on year_month carries into the year: November plus 3 months is February of
  // the next year.
  chr::year_month target = chr::year_month{ymd.year(), ymd.month()} + chr::months{months};
  const chr::day last = chr::year_month_day_last{target.year(), chr::month_day_last{target.month()}}.day();
  // Jan 31 plus one month clamps to Feb 28 (or 29), and the time of day is kept.
  const chr::day day = ymd.day() > last ? last : ymd.day();
  return chr::local_days{target / day} + time_of_day;
}

// Whole months from `earlier` to `later` (later >= earlier).
int wholeMonthsBetween(WallClock earlier, WallClock later) {
  const chr::year_month_day a{dayOf(earlier)};
  const chr::year_month_day b{dayOf(later)};
  // First a calendar count from the year and month fields alone, then a step back when the day and
  // time have not yet been reached. Jan 15 10:00 to Feb 15 09:00 counts 1, but Jan 15 10:00 plus a
  // month passes the later time, so the result is 0. Jan 31 to Feb 28 at the same time gives 1,
  // because of clamping.
  int months = (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
               (static_cast<int>(static_cast<unsigned>(b.month())) -
                static_cast<int>(static_cast<unsigned>(a.month())));
  if (months > 0 && addMonths(earlier, months) > later) --months;
  return months;
}

}  // namespace

Instant instantFromUnixSeconds(std::int64_t seconds) { return Instant{chr::seconds{seconds}}; }

DateFormatter::DateFormatter(const MessageCatalogue& catalogue)
    : catalogue_(catalogue), zone_(std::make_unique<Zone>()) {
  // Starts from the process's default ICU zone and locale; the setters below replace them.
  zone_->tz.reset(icu::TimeZone::createDefault());
  system_locale_ = icu::Locale::getDefault().getName();
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::setNow(NowSource now) { now_ = std::move(now); }

void DateFormatter::setDeviceZone(std::string_view iana_id) {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(iana_id.data(), static_cast<int32_t>(iana_id.size())))));
  // An id ICU does not know yields its Unknown zone instead of null, so both cases are rejected
  // and the previous zone is kept.
  if (!tz || *tz == icu::TimeZone::getUnknown()) {
    throw std::invalid_argument("unknown time zone: " + std::string(iana_id));
  }
  zone_->tz = std::move(tz);
}

void DateFormatter::setSystemLocale(std::string_view icu_locale_id) {
  system_locale_ = std::string(icu_locale_id);
}

void DateFormatter::reloadCustomOffset(bool use_custom_timezone, std::string_view account_timezone) {
  // Turning the custom-zone setting off clears the text, and every shift then falls back to the
  // device zone.
  custom_offset_ = use_custom_timezone ? std::string(account_timezone) : std::string();
}

Instant DateFormatter::now() const {
  if (now_) return now_();
  // Truncated to milliseconds to match Instant's resolution.
  return chr::floor<chr::milliseconds>(chr::system_clock::now());
}

WallClock DateFormatter::deviceWallClock(Instant instant) const {
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // local=false reads the offset at a UTC instant; raw plus daylight offset, in milliseconds, is
  // added to give the wall reading.
  zone_->tz->getOffset(static_cast<UDate>(instant.time_since_epoch().count()), false, raw, dst, status);
  checkIcu(status, "zone offset");
  return WallClock{instant.time_since_epoch() + chr::milliseconds{raw + dst}};
}

int DateFormatter::deviceOffsetMinutesAt(WallClock wall) const {
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // local=true treats the reading as local time in the device zone. Integer division gives -210
  // for a -03:30 zone.
  zone_->tz->getOffset(wallAsUDate(wall), true, raw, dst, status);
  checkIcu(status, "zone offset");
  return static_cast<int>((raw + dst) / kMsPerMinute);
}

WallClock DateFormatter::shiftToCustomZone(std::optional<Instant> instant) const {
  const Instant when = instant.value_or(now());
  // "UTC +03:00" parses to 180, so 12:00 UTC reads 15:00. Text with no signed hh:mm, including "",
  // uses the device zone.
  if (auto offset = parseSignedOffsetMinutes(custom_offset_)) {
    return WallClock{when.time_since_epoch() + chr::minutes{*offset}};
  }
  return deviceWallClock(when);
}

Instant DateFormatter::toInstant(WallClock wall) const {
  if (auto offset = parseSignedOffsetMinutes(custom_offset_)) {
    return Instant{wall.time_since_epoch() - chr::minutes{*offset}};
  }
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Only a BasicTimeZone lets the caller pick how skipped and repeated readings resolve; other
  // zones fall back to a plain local offset lookup.
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone_->tz.get())) {
    basic->getOffsetFromLocal(wallAsUDate(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  } else {
    zone_->tz->getOffset(wallAsUDate(wall), true, raw, dst, status);
  }
  checkIcu(status, "zone offset");
  // The custom-offset branch above subtracts a fixed offset; this one subtracts the device zone's
  // offset chosen for that reading.
  return Instant{wall.time_since_epoch() - chr::milliseconds{raw + dst}};
}

std::optional<int> DateFormatter::customOffsetMinutes() const { return parseSignedOffsetMinutes(custom_offset_); }

int DateFormatter::deviceOffsetMinutes(Instant instant) const {
  // The difference between the device reading and the instant, which already includes any
  // summer-time offset.
  return static_cast<int>(chr::duration_cast<chr::minutes>(deviceWallClock(instant).time_since_epoch() -
                                                           instant.time_since_epoch())
                              .count());
}

std::string DateFormatter::deviceZoneId() const {
  icu::UnicodeString id;
  zone_->tz->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

const std::string& DateFormatter::language() const { return catalogue_.currentLanguage(); }

std::string DateFormatter::formatWall(WallClock wall, std::string_view pattern) const {
  return formatPattern(catalogue_.currentLanguage(), pattern, wall);
}

WallClock DateFormatter::fromUnixSeconds(std::int64_t seconds) const {
  return shiftToCustomZone(instantFromUnixSeconds(seconds));
}

// Example with today as Mar 10: a reading on Mar 10 gives the locale's short time, Mar 9 gives the
// translated "yesterday", Jan 2 of the same year gives "Jan 2" in en, and a reading from an
// earlier year adds the year.
std::string DateFormatter::formatListDate(std::int64_t seconds) const {
  const WallClock wall = fromUnixSeconds(seconds);
  const WallClock today = shiftToCustomZone();
  const std::string& language = catalogue_.currentLanguage();
  // Both sides are shifted the same way, so "today" is the user's day, not the UTC day.
  if (dayOf(wall) == dayOf(today)) return formatLocaleShortTime(language, wall);
  if (dayOf(wall) == dayOf(today) - chr::days{1})
    return catalogue_.translate("components.date_formatter.yesterday");
  if (fieldsOf(wall).year == fieldsOf(today).year) return formatPattern(language, "MMM d", wall);
  return formatPattern(language, "MMM d, y", wall);
}

std::string DateFormatter::formatFullDateTime(std::int64_t seconds) const {
  const Fields f = fieldsOf(fromUnixSeconds(seconds));
  return dayMonthYear(f) + " " + catalogue_.translate("components.date_formatter.at") + " " +
         hoursMinutesSeconds(f);
}

std::string DateFormatter::formatMessageTimestamp(std::int64_t seconds) const {
  const WallClock wall = fromUnixSeconds(seconds);
  const WallClock today = shiftToCustomZone();
  const Fields f = fieldsOf(wall);
  // Hour 0 maps to 12 and hour 13 to 1, so 00:05 writes "12:05 AM" and 13:40 writes "01:40 PM".
  const unsigned hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  const std::string time = twoDigits(hour12) + ":" + twoDigits(f.minute) + (f.hour < 12 ? " AM" : " PM");
  // "Today" stays English here while "Yesterday" is translated; that is how the message list has always
  // looked and users know it.
  if (dayOf(wall) == dayOf(today)) return "Today, " + time;
  if (dayOf(wall) == dayOf(today) - chr::days{1}) {
    return catalogue_.translate("components.date_formatter.yesterday") + ", " + time;
  }
  return dayMonthYear(f) + ", " + time;
}

std::string DateFormatter::formatDayLabel(Instant instant) const {
  const WallClock wall = shiftToCustomZone(instant);
  const WallClock today = shiftToCustomZone();
  if (dayOf(wall) == dayOf(today)) return catalogue_.translate("components.date_formatter.today");
  if (dayOf(wall) == dayOf(today) - chr::days{1})
    return catalogue_.translate("components.date_formatter.yesterday");
  // Uses the system locale, not the interface language, and builds a fresh formatter on every call
  // instead of using the cache.
  const icu::Locale locale(system_locale_.c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(u"yMd", locale, status));
  checkIcu(status, "short date");
  useGmtGregorian(*format, locale);
  icu::UnicodeString out;
  format->format(wallAsUDate(wall), out);
  return toDisplayText(out);
}

std::string DateFormatter::formatShortTime(std::int64_t seconds) const {
  const std::string& language = catalogue_.currentLanguage();
  // "aaaaa" is the one-letter day period ("a"/"p" in English).
  if (formattingLocale(language) == icu::Locale("en", "US")) {
    return formatPattern(language, "hh:mmaaaaa'm' ", fromUnixSeconds(seconds));
  }
  return formatPattern(language, "hh:mm aaaaa ", fromUnixSeconds(seconds));
}

std::string DateFormatter::formatTime(std::int64_t seconds) const {
  return formatLocaleShortTime(catalogue_.currentLanguage(), fromUnixSeconds(seconds));
}

std::string DateFormatter::formatLongDate(std::int64_t seconds) const {
  return formatPattern(catalogue_.currentLanguage(), "MMMM d, yyyy", fromUnixSeconds(seconds));
}

std::string DateFormatter::isoWithDeviceOffset(WallClock wall) const {
  const Fields f = fieldsOf(wall);
  // The fields come from the reading; the suffix is the device zone's offset at that reading, even
  // when the reading was shifted by the custom offset.
  return fourDigitYear(f.year) + "-" + twoDigits(f.month) + "-" + twoDigits(f.day) + "T" +
         hoursMinutesSeconds(f) + formatOffsetSuffix(deviceOffsetMinutesAt(wall));
}

std::string DateFormatter::formatIsoShifted(std::int64_t seconds) const {
  return isoWithDeviceOffset(fromUnixSeconds(seconds));
}

std::string DateFormatter::formatIsoUtcWallClock(std::int64_t seconds) const {
  // The UTC reading labelled with the device's offset: the server's "naive" date-time fields expect exactly
  // this form.
  return isoWithDeviceOffset(WallClock{chr::seconds{seconds}});
}

std::int64_t DateFormatter::toUnixSeconds(std::string_view iso_text) const {
  const ParsedIso parsed = parseIso8601(iso_text);
  std::int64_t utc_ms = parsed.wall.time_since_epoch().count();
  // An explicit offset, or "Z", is removed as written. A text without one is read in the device
  // zone, never the custom offset. A bare date already carries offset 0 from the parser.
  if (parsed.offset_minutes) {
    utc_ms -= *parsed.offset_minutes * kMsPerMinute;
  } else {
    utc_ms -= deviceOffsetMinutesAt(parsed.wall) * kMsPerMinute;
  }
  return roundMillisecondsToSeconds(utc_ms);
}

std::string DateFormatter::formatAgeParts(std::int64_t seconds) const {
  const WallClock from = fromUnixSeconds(seconds);
  const WallClock to = deviceWallClock(now());
  // Works on the ordered pair and reapplies the sign, so a future date gives negative parts.
  // Output is days/months/years, the years being whole months divided by 12.
  const int sign = to >= from ? 1 : -1;
  const WallClock earlier = sign > 0 ? from : to;
  const WallClock later = sign > 0 ? to : from;
  // Floored days: 36 hours counts as 1 day.
  const auto days = chr::floor<chr::days>(later - earlier).count();
  const int months = wholeMonthsBetween(earlier, later);
  return std::to_string(sign * days) + "/" + std::to_string(sign * months) + "/" +
         std::to_string(sign * (months / 12));
}

std::string DateFormatter::formatPlainDateTime(std::int64_t seconds) const {
  // Reads in the device zone directly, ignoring the custom offset.
  const Fields f = fieldsOf(deviceWallClock(instantFromUnixSeconds(seconds)));
  return dayMonthYear(f) + " " + hoursMinutesSeconds(f);
}

std::string DateFormatter::formatPlainDateTime(std::string_view seconds_text) const {
  std::int64_t seconds = 0;
  const char* end = seconds_text.data() + seconds_text.size();
  // Whole seconds are tried first. A text with a sign but no digits, or an empty text, fails here.
  auto [ptr, ec] = std::from_chars(seconds_text.data(), end, seconds);
  if (ec != std::errc() || seconds_text.empty()) {
    throw std::invalid_argument("not a Unix time: " + std::string(seconds_text));
  }
  if (ptr != end) {
    // A fractional part ("1700000000.75"): whole seconds are what this form shows.
    double value = 0;
    auto [fptr, fec] = std::from_chars(seconds_text.data(), end, value);
    if (fec != std::errc() || fptr != end || !std::isfinite(value)) {
      throw std::invalid_argument("not a Unix time: " + std::string(seconds_text));
    }
    // Floored, so "-1.5" gives -2 and "1700000000.75" gives 1700000000; a text with leftover
    // characters after the number is still rejected.
    seconds = static_cast<std::int64_t>(std::floor(value));
  }
  return formatPlainDateTime(seconds);
}

std::string formatDurationLabel(std::int64_t start_seconds, std::int64_t end_seconds) {
  // The order of the two instants does not matter; only the span is used.
  const std::int64_t span =
      end_seconds >= start_seconds ? end_seconds - start_seconds : start_seconds - end_seconds;
  const std::int64_t hours = span / 3600;
  if (hours < 1) return "( " + std::to_string(span / 60) + "min)";
  if (hours < 24) return "(" + std::to_string(hours) + "h)";
  // The cut points use 24-hour days, 7-day weeks, 30-day months and 365-day years. 90000 seconds
  // is 25 hours and writes "(1d)"; 40 days is 960 hours and writes "(1m)".
  if (hours < 168) return "(" + std::to_string(hours / 24) + "d)";
  if (hours < 720) return "(" + std::to_string(hours / 168) + "w)";
  if (hours < 8760) return "(" + std::to_string(hours / 720) + "m)";
  return "(" + std::to_string(hours / 8760) + "y)";
}

}  // namespace velmora::i18n
