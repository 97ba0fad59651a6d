/*
 * Moves unusable store files aside under a name that records why and when, tests by a real write
 * whether a directory can be used, and copies named files and their "-wal" files into a fresh
 * temporary directory. The three functions keep no state between calls; they share only utcStamp,
 * which setAside uses to build its names.
 */
#include "core/store/store_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

namespace velmora::core {
namespace {

// Formats the current UTC time as eight date digits, "T", six time digits and "Z", 16 characters
// in all, which fits the 32-byte buffer and makes names set aside for one file sort by time.
std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

// Example: "s.db" with reason "corrupt" becomes "s.db.corrupt-<stamp>". If that name exists, "-2",
// "-3" and so on are appended until a free name is found. Companions are renamed first, each to
// the chosen name plus its own suffix, and the main file last. A failed rename throws, because no
// error_code is passed to it.
std::filesystem::path setAside(const std::filesystem::path& file, std::string_view reason) {
  const std::string base = file.string() + "." + std::string(reason) + "-" + utcStamp();
  std::filesystem::path target = base;
  // Two files set aside within one second keep both.
  for (int n = 2; std::filesystem::exists(target); ++n) target = base + "-" + std::to_string(n);
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto companion = std::filesystem::path(file.string() + suffix);
    std::error_code ec;
    if (std::filesystem::exists(companion, ec)) std::filesystem::rename(companion, target.string() + suffix);
  }
  std::filesystem::rename(file, target);
  return target;
}

bool directoryWritable(const std::filesystem::path& directory) {
  std::error_code ec;
  // Permissions are set only when this call created the directory; an existing directory keeps its
  // own. If either call fails, ec stays set and the next check returns false.
  if (std::filesystem::create_directories(directory, ec)) {
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
  }
  if (ec || !std::filesystem::is_directory(directory, ec)) return false;
  if (::access(directory.c_str(), W_OK | X_OK) != 0) return false;
  // Permissions are not the whole story (a read-only mount, a full quota): try it.
  const auto probe = directory / ".velmora-write-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  // The directory counts as writable only when the probe can also be removed again.
  return std::filesystem::remove(probe, ec);
}

std::filesystem::path privateCopyOf(const std::filesystem::path& directory,
                                    std::initializer_list<std::string_view> files) {
  // mkdtemp replaces the six X characters in place and creates the directory for the owner only,
  // so pattern must be a mutable buffer and holds the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-run-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "no private directory");
  const std::filesystem::path copy = pattern;
  for (const auto name : files) {
    for (const char* suffix : {"", "-wal"}) {
      const auto from = directory / (std::string(name) + suffix);
      std::error_code ec;
      // Missing files are skipped and a failed copy is swallowed by ec, so the directory may hold
      // fewer files than were named; "-shm" files are not copied.
      if (std::filesystem::is_regular_file(from, ec))
        std::filesystem::copy_file(from, copy / from.filename(), ec);
    }
  }
  return copy;
}

}  // namespace velmora::core
