/*
 * Formatting and filtering rules for stored files. Byte sizes become a value and a unit key, and
 * ISO dates become localized UTC text through ICU. Files are ordered newest first and sorted into
 * tabs, names are searched, and pictures and videos are recognized by extension. instantOf parses
 * the dates for both expiryText and sortNewestFirst.
 */
#include "account/files/file_rules.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "i18n/iso_time.h"

namespace velmora::account {

namespace {

// Lowercases byte by byte with std::tolower.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Subtracts the offset to reach UTC, so 14:07:09+01:00 becomes 13:07:09. A date without an offset
// is taken as UTC, and a parse failure gives nothing.
std::optional<std::chrono::sys_seconds> instantOf(std::string_view iso) {
  try {
    const auto parsed = i18n::parseIso8601(iso);
    auto wall = std::chrono::sys_time<std::chrono::milliseconds>(parsed.wall.time_since_epoch());
    if (parsed.offset_minutes) wall -= std::chrono::minutes(*parsed.offset_minutes);
    return std::chrono::floor<std::chrono::seconds>(wall);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The extension is the lowercased text after the last dot, so "a.tar.GZ" gives "gz"; a name
// without a dot gives an empty text.
std::string extensionOf(std::string_view filename) {
  const auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower(filename.substr(dot + 1));
}

}  // namespace

// The value is divided by 1024 until it falls below 1024 or the unit reaches GB. For example 5 <<
// 30 is divided three times, giving "5.000" GB.
SizeText sizeText(std::int64_t bytes) {
  if (bytes <= 0) return {"0", "files.files.0_bytes"};
  static constexpr const char* kUnits[] = {"files.files.bytes", "files.files.kb", "files.files.mb", "files.files.gb"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return {text, kUnits[unit]};
}

std::string localeTag(std::string_view language) {
  if (language == "ru") return "ru-RU";
  if (language == "es") return "es-ES";
  if (language == "fr") return "fr-FR";
  if (language == "de") return "de-DE";
  if (language == "pt") return "pt-PT";
  return "en-US";
}

// Any ICU failure gives an empty text. The skeleton names the fields and the generator orders them
// for the locale. The zone is UTC, and the seconds are multiplied by 1000 because UDate counts
// milliseconds.
std::string localeDate(std::chrono::sys_seconds wall, std::string_view language, std::string_view skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const auto locale = icu::Locale::forLanguageTag(localeTag(language), status);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return {};
  const auto pattern =
      generator->getBestPattern(icu::UnicodeString::fromUTF8(std::string(skeleton)), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(pattern, locale, status);
  if (U_FAILURE(status)) return {};
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("UTC")));
  icu::UnicodeString out;
  format.format(static_cast<UDate>(wall.time_since_epoch().count()) * 1000.0, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::string expiryText(std::string_view expire_date, std::string_view language) {
  const auto expires = instantOf(expire_date);
  if (!expires) return {};
  using namespace std::chrono;
  // 9999-12-31 23:59:59 less one year.
  const sys_seconds forever_from = sys_days{year{9998} / December / 31} + hours{23} + minutes{59} + seconds{59};
  // The bound is inclusive, so the threshold itself already counts as forever.
  if (*expires >= forever_from) return std::string(kForever);
  return localeDate(*expires, language, "MMMMddyHHmmss");
}

std::optional<FilesTab> filesTabNamed(std::string_view name) {
  if (name == "all") return FilesTab::kAll;
  if (name == "sfs") return FilesTab::kSfs;
  if (name == "dfs") return FilesTab::kDfs;
  return std::nullopt;
}

std::string_view filesTabName(FilesTab tab) {
  switch (tab) {
    case FilesTab::kAll: return "all";
    case FilesTab::kSfs: return "sfs";
    case FilesTab::kDfs: return "dfs";
  }
  return "all";
}

// A stable sort that parses each date on every comparison. Dated files come first, newest first;
// equal dates and files without a date fall back to id_array order.
void sortNewestFirst(std::vector<StoredFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const StoredFile& a, const StoredFile& b) {
    const auto ta = instantOf(a.creation_date);
    const auto tb = instantOf(b.creation_date);
    if (ta.has_value() != tb.has_value()) return ta.has_value();
    if (ta && *ta != *tb) return *ta > *tb;
    return a.id_array < b.id_array;
  });
}

bool inTab(const StoredFile& file, FilesTab tab) {
  // Outside the all tab, the SFS tab takes SFS files and the DFS tab takes every file not in SFS.
  return tab == FilesTab::kAll || (tab == FilesTab::kSfs) == (file.storage == Storage::kSfs);
}

bool matchesIgnoringCase(std::string_view name, std::string_view term) {
  return lower(name).find(lower(term)) != std::string::npos;
}

// Case-sensitive substring search; an empty term matches every name.
bool matchesExactly(std::string_view name, std::string_view term) { return name.find(term) != std::string_view::npos; }

bool isPictureName(std::string_view filename) {
  const auto ext = extensionOf(filename);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp" || ext == "bmp";
}

bool isVideoName(std::string_view filename) {
  const auto ext = extensionOf(filename);
  return ext == "mp4" || ext == "webm" || ext == "mov";
}

}  // namespace velmora::account
