/*
 * Parses and writes the ISO 8601 forms the client exchanges with the server, and reads signed
 * "hh:mm" offsets out of free text. A Cursor walks the text one character at a time and throws
 * std::invalid_argument, quoting the whole text, at the first character out of place. parseIso8601
 * checks the date with chrono before the time, then the optional offset, and rejects trailing
 * text. formatOffsetSuffix and roundMillisecondsToSeconds are small helpers for output and
 * rounding.
 */
#include "i18n/iso_time.h"

#include <cstdio>
#include <stdexcept>

namespace velmora::i18n {

namespace chr = std::chrono;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A read position over the text; peek returns '\0' at the end, so no check reads past it.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Reads exactly count digits, so "2024-1-05" fails at the single month digit.
  int digits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigit(peek())) fail();
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // Up to three fraction digits count; more are read and dropped.
  int fractionMilliseconds() {
    if (!isDigit(peek())) fail();
    int ms = 0;
    int scale = 100;
    while (isDigit(peek())) {
      // Weights the digits 100, 10 and 1; scale then reaches 0, so "1234" gives 123 and "5" gives
      // 500.
      ms += (text_[pos_++] - '0') * scale;
      scale /= 10;
    }
    return ms;
  }
  [[noreturn]] void fail() const {
    throw std::invalid_argument("not an ISO 8601 date-time: " + std::string(text_));
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

ParsedIso parseIso8601(std::string_view text) {
  Cursor in(text);
  const int year = in.digits(4);
  if (!in.accept('-')) in.fail();
  const int month = in.digits(2);
  if (!in.accept('-')) in.fail();
  const int day = in.digits(2);
  const chr::year_month_day date{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                 chr::day{static_cast<unsigned>(day)}};
  // Rejects impossible dates such as Feb 30 before any time is read.
  if (!date.ok()) in.fail();

  ParsedIso out;
  out.wall = chr::local_days{date};
  if (in.atEnd()) {
    // A bare date counts as midnight UTC, not local time.
    out.offset_minutes = 0;
    return out;
  }
  // The date and time may be separated by 'T', 't' or a space.
  if (!in.accept('T') && !in.accept('t') && !in.accept(' ')) in.fail();
  const int hour = in.digits(2);
  if (!in.accept(':')) in.fail();
  const int minute = in.digits(2);
  int second = 0;
  int millis = 0;
  if (in.accept(':')) {
    second = in.digits(2);
    if (in.accept('.') || in.accept(',')) millis = in.fractionMilliseconds();
  }
  // "24:00" or "24:00:00" alone is allowed and adds a whole day, so it reads as midnight of the
  // next date.
  const bool end_of_day = hour == 24 && minute == 0 && second == 0 && millis == 0;
  if ((hour > 23 && !end_of_day) || minute > 59 || second > 59) in.fail();
  out.wall += chr::hours{hour} + chr::minutes{minute} + chr::seconds{second} + chr::milliseconds{millis};

  if (in.accept('Z') || in.accept('z')) {
    out.offset_minutes = 0;
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.accept('-') ? -1 : 1;
    in.accept('+');
    const int offset_hours = in.digits(2);
    // "+03:00", "+0300" and "+03" are all written by servers.
    const bool has_minutes = in.accept(':') || isDigit(in.peek());
    const int offset_minutes = has_minutes ? in.digits(2) : 0;
    if (offset_hours > 23 || offset_minutes > 59) in.fail();
    out.offset_minutes = sign * (offset_hours * 60 + offset_minutes);
  }
  if (!in.atEnd()) in.fail();
  return out;
}

std::optional<int> parseSignedOffsetMinutes(std::string_view text) {
  // Scans for the first sign followed by the five characters dd:dd, so "UTC +03:00" gives 180 and
  // "-05:30" gives -330. Text without one yields nullopt. The hours are not range-checked.
  for (std::size_t i = 0; i + 6 <= text.size(); ++i) {
    const char sign = text[i];
    if (sign != '+' && sign != '-') continue;
    const std::string_view rest = text.substr(i + 1, 5);
    if (!isDigit(rest[0]) || !isDigit(rest[1]) || rest[2] != ':' || !isDigit(rest[3]) || !isDigit(rest[4])) {
      continue;
    }
    const int minutes =
        ((rest[0] - '0') * 10 + (rest[1] - '0')) * 60 + (rest[3] - '0') * 10 + (rest[4] - '0');
    return sign == '-' ? -minutes : minutes;
  }
  return std::nullopt;
}

std::string formatOffsetSuffix(int offset_minutes) {
  // Zero writes "Z". Otherwise -330 writes "-05:30"; the hours keep only two digits.
  if (offset_minutes == 0) return "Z";
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return buffer;
}

std::int64_t roundMillisecondsToSeconds(std::int64_t milliseconds) {
  // Adding half a second and flooring rounds halves up: 1500 ms gives 2 and -1500 ms gives -1.
  const std::int64_t shifted = milliseconds + 500;
  // Floor division, so that instants before 1970 round the same way as later ones.
  return shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
}

}  // namespace velmora::i18n
