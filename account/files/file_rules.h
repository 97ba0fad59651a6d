#pragma once

// The pure rules of the file screens: size and expiry texts, the order and the filters of the lists, and
// dates written with the month names of the interface language.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/files/files_api.h"

namespace velmora::account {

// "1.500" and the catalogue key of its unit ("files.files.kb"); 0 or less is {"0", "files.files.0_bytes"}
// and is written as that key's text alone.
struct SizeText {
  std::string value;
  std::string unit;
};
SizeText sizeText(std::int64_t bytes);

// "∞" for a date less than a year before 9999-12-31 23:59:59 (the DFS keeps its files for ever), the date
// with the full month name, two-digit day, year and 24-hour time with seconds in `language`, else "" for
// a text that is no date.
inline constexpr std::string_view kForever = "\u221e";
std::string expiryText(std::string_view expire_date, std::string_view language);

// A date-time in the locale of an interface language ("en" -> en-US, "ru" -> ru-RU, "es" -> es-ES,
// "fr" -> fr-FR, "de" -> de-DE, "pt" -> pt-PT, else en-US), written from an ICU skeleton such as
// "MMMMddyHHmmss". The wall clock is taken as it is (no zone shift).
std::string localeDate(std::chrono::sys_seconds wall, std::string_view language, std::string_view skeleton);
std::string localeTag(std::string_view language);

enum class FilesTab { kAll, kSfs, kDfs };
std::optional<FilesTab> filesTabNamed(std::string_view name);  // "all", "sfs", "dfs"
std::string_view filesTabName(FilesTab tab);

// Newest first by creation date (ISO texts; unreadable ones last), then by id for a stable order.
void sortNewestFirst(std::vector<StoredFile>& files);
bool inTab(const StoredFile& file, FilesTab tab);
// The bin's search: the lower-case name contains the lower-case term.
bool matchesIgnoringCase(std::string_view name, std::string_view term);
// The search screen's: the name contains the term as typed.
bool matchesExactly(std::string_view name, std::string_view term);
// Pictures and videos get a preview in the details.
bool isPictureName(std::string_view filename);
bool isVideoName(std::string_view filename);

}  // namespace velmora::account
