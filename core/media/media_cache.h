#pragma once

// The media address resolver every screen draws remote pictures and media through, and the picture cache
// on disk behind it.
//
// A screen turns a remote picture address into the address it publishes with picture(): the client's own
// "/media/<key>" (the page's origin serves it: the velmora scheme in the desktop host, the loopback server
// in velmora-web), or the placeholder picture when the address is known not to exist. The page never
// fetches a remote picture itself. When the page asks for "/media/<key>" the host calls open(): a cached
// file is served at once; otherwise the picture is downloaded once (any number of screens may ask at the
// same time), kept in the cache folder and served, or the placeholder is served when three tries failed.
//
// Streamed media (video, audio) are not copied: media() returns the address itself unless it is known not
// to exist, and checks it in the background (a HEAD request, else a one-byte range GET, three tries).
//
// What is known about an address lives for an hour, then it is checked again on first use. The cache keeps
// at most `bound_bytes` on disk and drops the least recently used pictures beyond that. Both maps (local
// copies and existence) are saved in the store when the window is hidden and restored when it is shown.
//
// Loop thread only.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "core/runtime/offload.h"

namespace velmora::core {

class SecureStore;

inline constexpr std::string_view kMediaPlaceholder = "/images/corrupted-file.jpg";
inline constexpr std::string_view kMediaCacheFolder = "velmora-cache";
// The page's path prefix of cached pictures.
inline constexpr std::string_view kMediaPathPrefix = "/media/";
// 256 MiB: a few thousand avatars and chat pictures, small beside a desktop's disk.
inline constexpr std::uint64_t kMediaCacheBound = 256ull * 1024 * 1024;
inline constexpr std::int64_t kMediaKnownFor = 3600000;  // ms an existence result stays valid
inline constexpr int kMediaTries = 3;
inline constexpr const char* kLocalCopiesKey = "stored_system_lazy_caching_db";
inline constexpr const char* kExistenceKey = "stored_system_lazy_caching_db_file_existance";

// The wait after failed try `i` (0-based): 2^(i+1) × 100 ms, so 200, 400 and 800 ms.
std::chrono::milliseconds mediaRetryDelay(int failed_try);
// The cache key of an address: 32 hex digits of its SHA-256. Two addresses that share a file name ("a.jpg"
// of two users) never share a cached file.
std::string mediaKey(std::string_view address);
// Addresses the resolver fetches: http and https only. Everything else (the client's own "/images/...",
// data: and blob: addresses) is shown as it is.
bool isRemoteAddress(std::string_view address);
// The cached file's extension for a served content type, else one read from the first bytes; "bin" when
// neither tells a picture, video or sound.
std::string mediaExtension(std::string_view content_type, std::string_view first_bytes);
// The content type a cached file is served with, from its extension.
std::string mediaContentType(std::string_view extension);

struct MediaCacheOptions {
  std::filesystem::path directory;  // the cache folder ("<data dir>/velmora-cache")
  std::uint64_t bound_bytes = kMediaCacheBound;
  // Tests replace the clock (ms since 1970), the waits between tries and the network.
  std::function<std::int64_t()> now_ms;
  std::function<Task<bool>(std::chrono::milliseconds, const AbortSignal*)> sleep;
  std::function<Task<HttpResponse>(HttpRequest, const AbortSignal*)> fetch;
};

// What the page gets for "/media/<key>".
struct MediaAnswer {
  enum class Kind { kFile, kPlaceholder, kUnknown };
  Kind kind = Kind::kUnknown;
  std::filesystem::path path;  // kFile: the cached file
  std::string content_type;    // kFile
};

class MediaCache {
 public:
  MediaCache(boost::asio::any_io_executor ex, SecureStore& store, HttpClient& http, MediaCacheOptions options);
  ~MediaCache();
  MediaCache(const MediaCache&) = delete;
  MediaCache& operator=(const MediaCache&) = delete;

  // The address a screen publishes for a remote picture: "" for "", the address itself when it is not
  // remote, the placeholder when it is known not to exist, else "/media/<key>".
  std::string picture(std::string_view address);
  // The address of streamed media: itself unless known not to exist (then the placeholder); an unknown or
  // stale address is checked in the background and meanwhile counts as existing.
  std::string media(std::string_view address);

  // The existence test: the remembered result while it is younger than an hour, else a check (one per
  // address at a time; others wait for it).
  Task<bool> exists(std::string address);
  // The page's request for "/media/<key>".
  Task<MediaAnswer> open(std::string key);

  // Creates the cache folder and learns what it holds (dropping unfinished downloads).
  Task<void> prepare();
  // Merges the maps saved in the store into memory (the newer result of an address wins).
  Task<void> restore();
  // Saves both maps; results older than an hour are left out, they would be checked again anyway.
  Task<void> save();
  // Empties both maps and their stored copies, stops the downloads in flight and empties the folder.
  Task<void> clear();

  std::uint64_t diskBytes() const { return total_bytes_; }
  std::size_t cachedFiles() const { return files_.size(); }
  const std::filesystem::path& directory() const { return options_.directory; }

 private:
  struct Known {
    bool status = true;
    std::int64_t timestamp = 0;
  };
  struct CachedFile {
    std::string address;
    std::string extension;
    std::uint64_t size = 0;
    std::int64_t last_used = 0;
  };
  struct Flight;

  std::int64_t now() const;
  std::optional<bool> knownStatus(const std::string& address) const;
  Task<bool> check(std::string address, const AbortSignal* signal);
  Task<MediaAnswer> download(std::string key, std::string address, std::shared_ptr<Flight> flight);
  MediaAnswer answerFor(const std::string& key);
  void evictBeyondBound(const std::string& keep);
  void touch(const std::string& key);

  boost::asio::any_io_executor ex_;
  SecureStore& store_;
  MediaCacheOptions options_;
  std::map<std::string, Known, std::less<>> known_;         // address -> existence
  std::map<std::string, std::string, std::less<>> address_of_;  // key -> address, for every resolved address
  std::map<std::string, CachedFile, std::less<>> files_;        // key -> cached file
  std::uint64_t total_bytes_ = 0;
  std::map<std::string, std::shared_ptr<Flight>, std::less<>> downloads_;  // by key
  std::map<std::string, std::shared_ptr<Flight>, std::less<>> checks_;     // by address
  // Replaced by clear(): ends the downloads and checks of before.
  std::unique_ptr<AbortSignal> work_ = std::make_unique<AbortSignal>();
  // Set once prepare() has learnt the folder: the page's requests wait for it instead of downloading again
  // what is on disk already.
  std::shared_ptr<AsyncEvent> prepared_;
  // File work, in the order it was asked for: a clearing always comes after the writes handed over before.
  SerialThread disk_;
  AbortSignal lifetime_;  // declared last: fires first when the cache goes
};

}  // namespace velmora::core
