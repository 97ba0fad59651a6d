/*
 * Keeps remote pictures as local files and remembers whether remote videos and sounds exist.
 * picture() and media() turn an address into what a screen publishes. open() later serves a
 * picture key, downloading it once through a shared Flight, while check() probes existence with a
 * HEAD or a one-byte range request. prepare() scans the folder into files_, restore() and save()
 * carry the address map and the existence results through the store, and clear() aborts running
 * work and empties everything. Once the total size passes the bound, files are evicted least
 * recently used first, and file writes and removals run on the disk thread.
 */
#include "core/media/media_cache.h"

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <stdexcept>

#include "core/rest/api_client.h"
#include "core/store/cipher_envelope.h"
#include "core/store/secure_store.h"

namespace velmora::core {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kCheckTimeout{30};
constexpr std::chrono::seconds kDownloadTimeout{60};

// Raised when the cache or its work was aborted during an await, so the task ends as a
// cancellation instead of with a result.
[[noreturn]] void throwAborted() { throw boost::system::system_error(boost::asio::error::operation_aborted); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A key is exactly 32 lowercase hex characters, the form mediaKey() produces.
bool isKey(std::string_view key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<key>.<extension>": the only names the cache writes (besides "<that>.part" while a download lands).
std::optional<std::pair<std::string, std::string>> splitCachedName(const std::string& name) {
  // find('.') takes the first dot, so "<key>.jpg.part" yields the extension "jpg.part". That fails
  // the character check, so the name is not treated as a cached file. An extension must be 1 to 5
  // lowercase letters or digits.
  const auto dot = name.find('.');
  if (dot != 32 || !isKey(std::string_view(name).substr(0, 32))) return std::nullopt;
  std::string ext = name.substr(33);
  if (ext.empty() || ext.size() > 5) return std::nullopt;
  for (char c : ext) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return std::make_pair(name.substr(0, 32), std::move(ext));
}

std::string withQuery(const std::string& address, const std::string& pair) {
  const auto hash = address.find('#');
  const std::string base = address.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? std::string() : address.substr(hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + pair + fragment;
}

// For an existence check, redirect statuses up to 399 count as reached. Downloads accept only 2xx.
bool reached(const HttpResponse& response) { return response.status >= 200 && response.status <= 399; }

// JSON text kept in the store (the way the maps were always kept), or an object; anything else is empty.
json::object storedObject(const json::value& stored) {
  if (stored.is_object()) return stored.as_object();
  if (!stored.is_string()) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(stored.as_string(), ec);
  if (ec || !parsed.is_object()) return {};
  return std::move(parsed.as_object());
}

struct Scanned {
  std::string key, extension;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
};

// Returns 0 when the time cannot be read, which makes such a file the first to be evicted.
std::int64_t modifiedMs(const fs::path& path) {
  std::error_code ec;
  const auto when = fs::last_write_time(path, ec);
  if (ec) return 0;
  // Converted to system time so that it compares with now_ms and with the last_used of files
  // touched in this run.
  const auto system = std::chrono::file_clock::to_sys(when);
  return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

}  // namespace

std::chrono::milliseconds mediaRetryDelay(int failed_try) {
  // The wait doubles with each failed try: try 0 waits 200 ms, try 1 waits 400 ms and try 2 waits
  // 800 ms.
  return std::chrono::milliseconds(100LL << (failed_try + 1));
}

std::string mediaKey(std::string_view address) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The first 16 bytes of the address's SHA-256 digest, as two lowercase hex digits each, give the
  // 32-character key. The same address always yields the same key and file name.
  const auto digest = sha256(address);
  std::string key;
  for (std::size_t i = 0; i < 16; ++i) {
    key += kHex[digest[i] >> 4];
    key += kHex[digest[i] & 15];
  }
  return key;
}

bool isRemoteAddress(std::string_view address) {
  const auto scheme = lower(address.substr(0, 8));
  return scheme.starts_with("http://") || scheme.starts_with("https://");
}

std::string mediaExtension(std::string_view content_type, std::string_view first_bytes) {
  struct Type {
    std::string_view type, extension;
  };
  static constexpr Type kTypes[] = {
      {"image/jpeg", "jpg"},  {"image/jpg", "jpg"},  {"image/png", "png"},   {"image/gif", "gif"},
      {"image/webp", "webp"}, {"image/bmp", "bmp"},  {"image/avif", "avif"}, {"image/svg+xml", "svg"},
      {"image/x-icon", "ico"}, {"image/vnd.microsoft.icon", "ico"},          {"video/mp4", "mp4"},
      {"video/webm", "webm"}, {"audio/mpeg", "mp3"}, {"audio/ogg", "ogg"},   {"audio/wav", "wav"},
  };
  // Parameters after ';' and trailing spaces are dropped and case is ignored, so "Image/PNG;
  // charset=x" maps to "png".
  auto type = lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (const auto& t : kTypes) {
    if (t.type == type) return std::string(t.extension);
  }
  // A store that answers every file as application/octet-stream still serves pictures.
  const auto starts = [&](std::string_view magic) { return first_bytes.starts_with(magic); };
  // When the type is unknown, the leading bytes of the body pick the picture format. Anything else
  // is stored as "bin".
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("\x89PNG\r\n\x1a\n")) return "png";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("RIFF") && first_bytes.size() >= 12 && first_bytes.substr(8, 4) == "WEBP") return "webp";
  return "bin";
}

std::string mediaContentType(std::string_view extension) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type kTypes[] = {
      {"jpg", "image/jpeg"},  {"png", "image/png"},  {"gif", "image/gif"},     {"webp", "image/webp"},
      {"bmp", "image/bmp"},   {"avif", "image/avif"}, {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"mp4", "video/mp4"},   {"webm", "video/webm"}, {"mp3", "audio/mpeg"},    {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},
  };
  for (const auto& t : kTypes) {
    if (t.extension == extension) return std::string(t.type);
  }
  // Extensions missing from the table, such as "bin", are served as application/octet-stream.
  return "application/octet-stream";
}

// One check or download in progress; everyone who asks for the same address waits for it.
struct MediaCache::Flight {
  explicit Flight(boost::asio::any_io_executor ex) : done(std::move(ex)) {}
  // Set once the flight ends. Waiters read exists or answer only after it is set.
  AsyncEvent done;
  bool exists = false;
  MediaAnswer answer;
};

namespace {

// Runs when a flight's task ends however it ends (also when it is cancelled and never finishes): wakes its
// waiters and lets the next request start afresh.
struct Landing {
  explicit Landing(std::function<void()> fn) : fn_(std::move(fn)) {}
  // fn_ runs in the destructor, so it runs whether the coroutine returns, throws, or has its frame
  // destroyed while suspended.
  ~Landing() { fn_(); }
  Landing(const Landing&) = delete;
  Landing& operator=(const Landing&) = delete;

 private:
  std::function<void()> fn_;
};

}  // namespace

MediaCache::MediaCache(boost::asio::any_io_executor ex, SecureStore& store, HttpClient& http,
                       MediaCacheOptions options)
    : ex_(std::move(ex)), store_(store), options_(std::move(options)) {
  // The clock, sleep and fetch get defaults when the options leave them empty, so tests can supply
  // their own.
  if (!options_.now_ms) {
    options_.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!options_.sleep) options_.sleep = sleepUnlessAborted;
  if (!options_.fetch) {
    // This captures http by reference, so with the default fetch the HttpClient has to outlive the
    // cache.
    options_.fetch = [&http](HttpRequest request, const AbortSignal* signal) {
      return http.send(std::move(request), signal);
    };
  }
}

MediaCache::~MediaCache() = default;

std::int64_t MediaCache::now() const { return options_.now_ms(); }

std::optional<bool> MediaCache::knownStatus(const std::string& address) const {
  auto found = known_.find(address);
  if (found == known_.end()) return std::nullopt;
  // An hour after the check the result is stale and the address is checked again.
  if (now() - found->second.timestamp >= kMediaKnownFor) return std::nullopt;
  return found->second.status;
}

std::string MediaCache::picture(std::string_view address) {
  if (address.empty()) return {};
  // Local and non-HTTP addresses are published unchanged.
  if (!isRemoteAddress(address)) return std::string(address);
  auto key = mediaKey(address);
  const std::string local = std::string(kMediaPathPrefix) + key;
  // A file already on disk is served even when its address is marked missing.
  if (files_.contains(key)) return local;
  // Recording the address lets open() download the file when the page asks for the key.
  // try_emplace keeps the first address seen for a key.
  address_of_.try_emplace(key, address);
  if (auto status = knownStatus(std::string(address)); status && !*status) return std::string(kMediaPlaceholder);
  // With no file yet, the local path is still returned. The page's request for that path through
  // open() starts the download.
  return local;
}

std::string MediaCache::media(std::string_view address) {
  if (address.empty()) return {};
  if (!isRemoteAddress(address)) return std::string(address);
  std::string text(address);
  // Videos and sounds are not copied. A known result answers at once; otherwise a background check
  // starts (unless one is running) and the address is published as it is meanwhile.
  if (auto status = knownStatus(text)) return *status ? text : std::string(kMediaPlaceholder);
  if (!checks_.contains(text)) {
    // The check is bound to work_, so clear() aborts it.
    spawn(ex_, check(text, work_.get()), *work_);
  }
  return text;
}

Task<bool> MediaCache::exists(std::string address) {
  // A fresh result answers without going to the network.
  if (auto status = knownStatus(address)) co_return *status;
  co_return co_await check(std::move(address), work_.get());
}

Task<bool> MediaCache::check(std::string address, const AbortSignal* signal) {
  // A running check for the same address is joined. Its waiters get false if it ended by
  // cancellation, since exists is set only when a check completes.
  if (auto running = checks_.find(address); running != checks_.end()) {
    auto flight = running->second;
    co_await flight->done.wait();
    co_return flight->exists;
  }
  // alive watches the cache's lifetime and work watches the given signal. Both are tested after
  // every await, and once either is aborted the task ends as a cancellation.
  const auto alive = lifetime_.watch();
  const auto work = signal->watch();
  auto flight = std::make_shared<Flight>(ex_);
  checks_[address] = flight;
  // The map entry is removed only while the cache lives and only if it still holds this flight,
  // because clear() may have emptied the map and a newer check may own the address.
  Landing landing([this, alive, flight, address] {
    if (!alive.aborted()) {
      if (auto it = checks_.find(address); it != checks_.end() && it->second == flight) checks_.erase(it);
    }
    if (!flight->done.isSet()) flight->done.notify();
  });
  bool found = false;
  // Runs up to kMediaTries rounds, each a HEAD request and then a range GET, with a growing wait
  // after every failed round.
  for (int i = 0; i < kMediaTries && !found; ++i) {
    // A HEAD request first (the query keeps a cache on the way from answering), else the first byte only:
    // some stores refuse HEAD.
    HttpRequest head{.method = "HEAD", .url = withQuery(address, "_=" + std::to_string(now()))};
    head.timeout = kCheckTimeout;
    try {
      found = reached(co_await options_.fetch(std::move(head), signal));
    } catch (const std::exception&) {
      // Network errors count as not found and lead to the next try. Only a cancellation leaves the
      // loop.
      if (detail::isCancellation(std::current_exception())) throw;
    }
    if (alive.aborted() || work.aborted()) throwAborted();
    if (!found) {
      HttpRequest range{.method = "GET", .url = address, .headers = {{"Range", "bytes=0-0"}}};
      range.timeout = kCheckTimeout;
      try {
        found = reached(co_await options_.fetch(std::move(range), signal));
      } catch (const std::exception&) {
        if (detail::isCancellation(std::current_exception())) throw;
      }
      if (alive.aborted() || work.aborted()) throwAborted();
    }
    if (!found) {
      // A sleep that returns false was aborted.
      const bool waited = co_await options_.sleep(mediaRetryDelay(i), signal);
      if (!waited || alive.aborted() || work.aborted()) throwAborted();
    }
  }
  // Only a completed check records a result; a cancelled one leaves known_ as it was.
  known_[address] = Known{found, now()};
  flight->exists = found;
  co_return found;
}

MediaAnswer MediaCache::answerFor(const std::string& key) {
  // at() requires the key to be in files_.
  const auto& file = files_.at(key);
  return MediaAnswer{MediaAnswer::Kind::kFile, options_.directory / (key + "." + file.extension),
                     mediaContentType(file.extension)};
}

void MediaCache::touch(const std::string& key) {
  auto& file = files_.at(key);
  file.last_used = now();
  // The order of use survives restarts as the files' modification times.
  boost::asio::post(disk_.executor(), [path = options_.directory / (key + "." + file.extension)] {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
  });
}

Task<MediaAnswer> MediaCache::open(std::string key) {
  // Keys not in the cache's form get an empty answer before any lookup.
  if (!isKey(key)) co_return MediaAnswer{};
  // Waits for a running prepare() so that files_ already includes what is on disk and nothing is
  // downloaded twice.
  if (prepared_ && !prepared_->isSet()) {
    auto prepared = prepared_;
    const auto alive = lifetime_.watch();
    co_await prepared->wait();
    if (alive.aborted()) co_return MediaAnswer{};
  }
  if (files_.contains(key)) {
    touch(key);
    co_return answerFor(key);
  }
  auto address = address_of_.find(key);
  // A key never published through picture(), and not restored, has no address and gets an empty
  // answer.
  if (address == address_of_.end()) co_return MediaAnswer{};
  // An address known to be missing is answered with the placeholder, without another try.
  if (auto status = knownStatus(address->second); status && !*status) {
    co_return MediaAnswer{MediaAnswer::Kind::kPlaceholder, {}, {}};
  }
  std::shared_ptr<Flight> flight;
  if (auto running = downloads_.find(key); running != downloads_.end()) {
    flight = running->second;
  } else {
    flight = std::make_shared<Flight>(ex_);
    downloads_[key] = flight;
    // The download belongs to the cache, not to this request: a page that stops waiting leaves it running
    // for the next one.
    spawn(ex_, download(key, address->second, flight), *work_);
  }
  // Every request for the key shares one answer. An aborted download leaves that answer empty.
  co_await flight->done.wait();
  co_return flight->answer;
}

Task<MediaAnswer> MediaCache::download(std::string key, std::string address, std::shared_ptr<Flight> flight) {
  const auto alive = lifetime_.watch();
  Landing landing([this, alive, flight, key] {
    if (!alive.aborted()) {
      if (auto it = downloads_.find(key); it != downloads_.end() && it->second == flight) downloads_.erase(it);
    }
    if (!flight->done.isSet()) flight->done.notify();
  });
  const AbortSignal* signal = work_.get();
  const auto work = signal->watch();
  std::optional<HttpResponse> got;
  for (int i = 0; i < kMediaTries && !got; ++i) {
    HttpRequest request{.method = "GET", .url = address};
    request.timeout = kDownloadTimeout;
    try {
      auto response = co_await options_.fetch(std::move(request), signal);
      // Only a 2xx status is kept; a redirect status counts as a failed try here.
      if (response.status >= 200 && response.status <= 299) got = std::move(response);
    } catch (const std::exception&) {
      if (detail::isCancellation(std::current_exception())) throw;
    }
    if (alive.aborted() || work.aborted()) throwAborted();
    if (!got) {
      const bool waited = co_await options_.sleep(mediaRetryDelay(i), signal);
      if (!waited || alive.aborted() || work.aborted()) throwAborted();
    }
  }
  if (!got) {
    // After all tries fail, the address is marked missing. Later picture() and open() calls then
    // answer with the placeholder until that result goes stale.
    known_[address] = Known{false, now()};
    flight->answer = MediaAnswer{MediaAnswer::Kind::kPlaceholder, {}, {}};
    co_return flight->answer;
  }
  // The type comes from the Content-Type header, or else from the first 16 bytes of the body.
  const auto extension =
      mediaExtension(got->header("Content-Type").value_or(""), std::string_view(got->body).substr(0, 16));
  const auto path = options_.directory / (key + "." + extension);
  const std::uint64_t size = got->body.size();
  // Written beside its final name and renamed, so a file of the cache is always whole. The disk thread
  // runs this before any clearing asked for later.
  // Named first: a capturing lambda made inside the co_await expression is destroyed twice (see CONVENTIONS).
  auto write = [path, directory = options_.directory, body = std::move(got->body)] {
    fs::create_directories(directory);
    auto part = path;
    part += ".part";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
      if (!out) throw std::runtime_error("writing a cached picture failed");
    }
    fs::rename(part, path);
  };
  co_await offload(disk_.executor(), std::move(write));
  // Checked again after the disk write, so that a clear() run during the write does not see this
  // file re-added to a cache it has just emptied.
  if (alive.aborted() || work.aborted()) throwAborted();
  // When a key is downloaded again, the old entry's size is taken out of the total, so the total
  // is not counted twice.
  if (auto old = files_.find(key); old != files_.end()) total_bytes_ -= old->second.size;
  files_[key] = CachedFile{address, extension, size, now()};
  total_bytes_ += size;
  known_[address] = Known{true, now()};
  // The new key is passed as keep so that it survives eviction.
  evictBeyondBound(key);
  flight->answer = files_.contains(key) ? answerFor(key) : MediaAnswer{};
  co_return flight->answer;
}

void MediaCache::evictBeyondBound(const std::string& keep) {
  // Each round removes the file with the smallest last_used other than keep. For example, with a
  // bound of 100 and files of 60 (used at 1) and 50 (the new one) totalling 110, the 60 goes and
  // the total becomes 50.
  while (total_bytes_ > options_.bound_bytes) {
    auto oldest = files_.end();
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if (it->first == keep) continue;
      if (oldest == files_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    // The picture just added stays even when it alone is beyond the bound: the page is waiting for it.
    if (oldest == files_.end()) break;
    total_bytes_ -= oldest->second.size;
    // The entry leaves files_ at once, while the file itself is deleted later on the disk thread,
    // with errors ignored.
    boost::asio::post(disk_.executor(), [path = options_.directory / (oldest->first + "." + oldest->second.extension)] {
      std::error_code ec;
      fs::remove(path, ec);
    });
    files_.erase(oldest);
  }
}

Task<void> MediaCache::prepare() {
  const auto alive = lifetime_.watch();
  // A prepare that is still pending shares its event. Otherwise a new event is made, so open()
  // waits again.
  if (!prepared_ || prepared_->isSet()) prepared_ = std::make_shared<AsyncEvent>(ex_);
  // The event is notified on every exit, including abort and failure, so open() never waits
  // forever.
  Landing landing([prepared = prepared_] {
    if (!prepared->isSet()) prepared->notify();
  });
  auto scan = [directory = options_.directory] {
    std::vector<Scanned> found;
    fs::create_directories(directory);
    for (const auto& entry : fs::directory_iterator(directory)) {
      const auto name = entry.path().filename().string();
      auto parts = entry.is_regular_file() ? splitCachedName(name) : std::nullopt;
      std::error_code ec;
      if (!parts) {
        // An unfinished download of an earlier run, or something that is not ours to serve.
        fs::remove_all(entry.path(), ec);
        continue;
      }
      const auto size = entry.file_size(ec);
      // Files whose size cannot be read are skipped, not deleted.
      if (ec) continue;
      found.push_back(Scanned{parts->first, parts->second, size, modifiedMs(entry.path())});
    }
    return found;
  };
  auto scanned = co_await offload(disk_.executor(), std::move(scan));
  if (alive.aborted()) co_return;
  for (auto& file : scanned) {
    // A file downloaded while the scan ran is already in files_ with its current size, so it is
    // not counted twice.
    if (files_.contains(file.key)) continue;
    const auto known = address_of_.find(file.key);
    // The address may be unknown until restore() supplies it. save() writes copies only for files
    // whose address is known.
    std::string address = known == address_of_.end() ? std::string() : known->second;
    total_bytes_ += file.size;
    files_[file.key] = CachedFile{std::move(address), std::move(file.extension), file.size, file.modified_ms};
  }
  // An empty keep means any file left by earlier runs can be evicted.
  evictBeyondBound({});
}

Task<void> MediaCache::restore() {
  const auto alive = lifetime_.watch();
  auto copies = co_await store_.read(kLocalCopiesKey);
  if (alive.aborted()) co_return;
  auto existence = co_await store_.read(kExistenceKey);
  if (alive.aborted()) co_return;
  // Stored results merge with known_, keeping the newer timestamp for each address. Malformed
  // entries are skipped.
  for (const auto& [address, entry] : storedObject(existence)) {
    if (!entry.is_object()) continue;
    const auto* status = entry.as_object().if_contains("status");
    const auto* timestamp = entry.as_object().if_contains("timestamp");
    if (status == nullptr || !status->is_bool() || timestamp == nullptr || !timestamp->is_number()) continue;
    const Known stored{status->as_bool(), timestamp->to_number<std::int64_t>()};
    auto& mine = known_[std::string(address)];
    if (mine.timestamp < stored.timestamp) mine = stored;
  }
  for (const auto& [address, local] : storedObject(copies)) {
    if (!local.is_string() || !local.as_string().starts_with(kMediaPathPrefix)) continue;
    const auto key = std::string(local.as_string().subview(kMediaPathPrefix.size()));
    // Only a copy that still belongs to its address is believed.
    if (!isKey(key) || key != mediaKey(address)) continue;
    // try_emplace keeps an address already known from this run.
    address_of_.try_emplace(key, address);
    // Fills in the address of a file that prepare() scanned before its address was known.
    if (auto file = files_.find(key); file != files_.end() && file->second.address.empty()) {
      file->second.address = std::string(address);
    }
  }
}

Task<void> MediaCache::save() {
  json::object existence;
  const auto at = now();
  for (auto it = known_.begin(); it != known_.end();) {
    // Stale results are pruned from known_ as they are skipped, so saving also shrinks the map in
    // memory.
    if (at - it->second.timestamp >= kMediaKnownFor) {
      it = known_.erase(it);
      continue;
    }
    existence[it->first] = json::object{{"status", it->second.status}, {"timestamp", it->second.timestamp}};
    ++it;
  }
  json::object copies;
  for (const auto& [key, file] : files_) {
    if (!file.address.empty()) copies[file.address] = std::string(kMediaPathPrefix) + key;
  }
  const auto alive = lifetime_.watch();
  // Both maps are stored as JSON text strings, which storedObject() reads back just as it reads
  // plain objects.
  co_await store_.write(kLocalCopiesKey, json::string(json::serialize(copies)));
  if (alive.aborted()) co_return;
  co_await store_.write(kExistenceKey, json::string(json::serialize(existence)));
}

Task<void> MediaCache::clear() {
  const auto alive = lifetime_.watch();
  // Aborting work_ ends every running check and download with a cancellation. The new signal
  // serves all later work.
  work_->abort();
  work_ = std::make_unique<AbortSignal>();
  known_.clear();
  files_.clear();
  total_bytes_ = 0;
  // Flights dropped here still notify their waiters through their Landing when their tasks end.
  downloads_.clear();
  checks_.clear();
  // After every write already handed to the disk thread.
  auto empty = [directory = options_.directory] {
    std::error_code ec;
    fs::remove_all(directory, ec);
    fs::create_directories(directory, ec);
  };
  co_await offload(disk_.executor(), std::move(empty));
  if (alive.aborted()) co_return;
  co_await store_.erase(kLocalCopiesKey);
  if (alive.aborted()) co_return;
  co_await store_.erase(kExistenceKey);
}

}  // namespace velmora::core
