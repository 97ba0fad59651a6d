// The media resolver over a real store and a real cache folder, with a scripted network and a clock the
// test moves: tries and waits, the hour an answer is believed, the cache's hits, eviction and clearing.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/asio/detached.hpp>
#include <deque>
#include <fstream>
#include <map>

#include "core/app/build_settings.h"
#include "core/context.h"
#include "core/media/media_cache.h"
#include "core/tests/core_test_support.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using testing::runOn;
using testing::TempDir;
using std::chrono::milliseconds;

// The network as the test scripts it: per "METHOD address" a queue of answers (the last one repeats); an
// answer of status 0 is a refused connection. Every request is recorded.
struct FakeNetwork {
  // Keyed by "METHOD address", with the address stripped of its "_=" query by plainAddress.
  std::map<std::string, std::deque<HttpResponse>> answers;
  std::vector<HttpRequest> requests;

  // Each status becomes one queued answer with the same body and Content-Type. Calling again for
  // the same key appends to its queue instead of replacing it.
  void script(const std::string& method, const std::string& address, std::vector<unsigned> statuses,
              std::string body = "x", std::string type = "image/png") {
    auto& queue = answers[method + " " + address];
    for (auto status : statuses) {
      HttpResponse response;
      response.status = status;
      response.body = body;
      response.headers.push_back({"Content-Type", type});
      queue.push_back(std::move(response));
    }
  }
  std::size_t count(const std::string& method) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += r.method == method;
    return n;
  }
};

// The address without the "_=<time>" query the HEAD requests carry.
std::string plainAddress(const std::string& url) {
  const auto at = url.find("_=");
  if (at == std::string::npos) return url;
  return url.substr(0, at - 1);
}

// Records every request before answering, so counts include failed tries. An unscripted key gets
// 404 with no body. The last queued answer is never popped, so it repeats for later tries. Status
// 0 throws connection_refused instead of returning.
Task<HttpResponse> answer(FakeNetwork* net, HttpRequest request) {
  net->requests.push_back(request);
  auto& queue = net->answers[request.method + " " + plainAddress(request.url)];
  if (queue.empty()) co_return HttpResponse{404, {}, {}};
  auto response = queue.front();
  if (queue.size() > 1) queue.pop_front();
  if (response.status == 0) throw std::system_error(std::make_error_code(std::errc::connection_refused));
  co_return response;
}

struct FakeClock {
  // A fixed start in ms since 1970, so timestamps are nonzero and each run sees the same times.
  std::int64_t now = 1'700'000'000'000;
  std::vector<std::int64_t> waits;
};

// Waits no real time: it records the delay and moves the clock by it, so the cache's clock sees
// the waits, and it reports the wait as finished.
Task<bool> wait(FakeClock* clock, milliseconds delay) {
  clock->waits.push_back(delay.count());
  clock->now += delay.count();
  co_return true;
}

class MediaCacheTest : public ::testing::Test {
 protected:
  // The services must exist before make(), which borrows their store and HTTP client.
  MediaCacheTest() {
    settings_.version = "2.10.14";
    settings_.api_candidates = {"http://lb.test-api.localhost:1"};
    services_ = std::make_unique<CoreServices>(loop_.executor(), settings_,
                                               SecureStoreOptions{.directory = dir_.path()},
                                               [](const std::string&) {}, nullptr);
    cache_ = make();
  }
  // The cache is destroyed on the loop thread, the only thread MediaCache may be used from.
  ~MediaCacheTest() override {
    runOn(loop_, [](MediaCacheTest* self) -> Task<void> {
      self->cache_.reset();
      co_return;
    }(this));
  }

  // The fakes are captured by raw pointer; they are fixture members, so they outlive every cache
  // made here.
  std::unique_ptr<MediaCache> make(std::uint64_t bound = kMediaCacheBound) {
    MediaCacheOptions options{.directory = dir_.path() / "velmora-cache", .bound_bytes = bound};
    options.now_ms = [clock = &clock_] { return clock->now; };
    options.sleep = [clock = &clock_](milliseconds delay, const AbortSignal*) { return wait(clock, delay); };
    options.fetch = [net = &net_](HttpRequest request, const AbortSignal*) { return answer(net, std::move(request)); };
    return std::make_unique<MediaCache>(loop_.executor(), services_->store(), services_->http(), options);
  }

  template <typename F>
  auto onLoop(F fn) {
    // Wraps a plain call in a coroutine so synchronous members such as picture() and media() also
    // run on the loop thread.
    return runOn(loop_, [](F fn) -> Task<decltype(fn())> { co_return fn(); }(std::move(fn)));
  }
  // A new resolver in place of the old one, made and ended on the loop like the client's.
  void replace(std::uint64_t bound = kMediaCacheBound) {
    // The assignment destroys the old cache on the loop, after the new one is built.
    onLoop([&] {
      cache_ = make(bound);
      return 0;
    });
  }
  bool exists(const std::string& address) { return runOn(loop_, cache_->exists(address)); }
  MediaAnswer open(const std::string& address) {
    auto key = mediaKey(address);
    // picture() also records which address the key belongs to; open() needs that record to know
    // what to download.
    EXPECT_EQ(onLoop([&] { return cache_->picture(address); }), "/media/" + key);
    return runOn(loop_, cache_->open(key));
  }

  CoreLoop loop_;
  TempDir dir_;
  BuildSettings settings_;
  std::unique_ptr<CoreServices> services_;
  FakeNetwork net_;
  FakeClock clock_;
  std::unique_ptr<MediaCache> cache_;
};

// 2^(i+1) × 100 ms: try 0 gives 200, try 1 gives 400, try 2 gives 800.
TEST(MediaRules, RetryDelaysDoubleFrom200) {
  EXPECT_EQ(mediaRetryDelay(0), milliseconds(200));
  EXPECT_EQ(mediaRetryDelay(1), milliseconds(400));
  EXPECT_EQ(mediaRetryDelay(2), milliseconds(800));
}

TEST(MediaRules, KeysAreDistinctForTheSameFileName) {
  const auto a = mediaKey("https://a.example/u1/avatar.jpg");
  const auto b = mediaKey("https://a.example/u2/avatar.jpg");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, mediaKey("https://a.example/u1/avatar.jpg"));
}

TEST(MediaRules, ExtensionsFromTypeOrBytes) {
  struct Case {
    std::string type, bytes, extension;
  };
  // The type is matched without regard to case and its parameters are ignored. With no picture
  // type, the leading bytes decide; HTML type and HTML bytes give "bin".
  const std::vector<Case> cases{
      {"image/png", "", "png"},
      {"image/jpeg; charset=binary", "", "jpg"},
      {"IMAGE/WEBP", "", "webp"},
      {"application/octet-stream", "\xFF\xD8\xFF\xE0", "jpg"},
      {"", "GIF89a....", "gif"},
      {"", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
      {"text/html", "<html>", "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaExtension(c.type, c.bytes), c.extension) << c.type;
  EXPECT_EQ(mediaContentType("jpg"), "image/jpeg");
  EXPECT_EQ(mediaContentType("bin"), "application/octet-stream");
}

// The existence test: its requests, its waits and its verdict for each way a server may answer.
TEST_F(MediaCacheTest, ExistenceTriesAndWaits) {
  struct Case {
    std::string name;
    std::vector<unsigned> head, range;
    bool exists;
    std::vector<std::int64_t> waits;
    std::size_t heads, ranges;
  };
  // Fields in order: HEAD statuses, range GET statuses, verdict, waits, HEAD count, GET count.
  // "second try": HEAD 500, GET 500, wait 200, then HEAD 200 gives true after 2 HEADs and 1 GET. A
  // 200 or 302 HEAD needs no GET. Three failed tries wait after each one, 200 + 400 + 800.
  const std::vector<Case> cases{
      {"head answers", {200}, {}, true, {}, 1, 0},
      {"redirect counts", {302}, {}, true, {}, 1, 0},
      {"head refused, range works", {405}, {206}, true, {}, 1, 1},
      {"second try", {500, 200}, {500}, true, {200}, 2, 1},
      {"third try", {404, 404, 200}, {404}, true, {200, 400}, 3, 2},
      {"never", {404}, {404}, false, {200, 400, 800}, 3, 3},
      {"refused connection", {0}, {0}, false, {200, 400, 800}, 3, 3},
  };
  for (const auto& c : cases) {
    // The case's index in the array makes each address distinct, so no remembered result carries
    // over from an earlier case.
    const std::string address = "https://media.example/" + std::to_string(&c - cases.data()) + ".png";
    // Requests and waits are reset per case so the counts below cover only this case.
    net_.requests.clear();
    clock_.waits.clear();
    net_.script("HEAD", address, c.head);
    if (!c.range.empty()) net_.script("GET", address, c.range);
    EXPECT_EQ(exists(address), c.exists) << c.name;
    EXPECT_EQ(clock_.waits, c.waits) << c.name;
    EXPECT_EQ(net_.count("HEAD"), c.heads) << c.name;
    EXPECT_EQ(net_.count("GET"), c.ranges) << c.name;
    for (const auto& r : net_.requests) {
      if (r.method == "HEAD") {
        EXPECT_NE(r.url.find("?_="), std::string::npos) << c.name;
      }
      if (r.method == "GET") {
        // Each fallback GET carries exactly one header, asking for only the first byte.
        ASSERT_EQ(r.headers.size(), 1u);
        EXPECT_EQ(r.headers[0].name, "Range");
        EXPECT_EQ(r.headers[0].value, "bytes=0-0");
      }
    }
  }
}

TEST_F(MediaCacheTest, AResultIsBelievedForAnHour) {
  const std::string address = "https://media.example/clip.mp4";
  net_.script("HEAD", address, {200});
  EXPECT_TRUE(exists(address));
  EXPECT_EQ(net_.requests.size(), 1u);

  // 59 minutes is still inside kMediaKnownFor, so the remembered result answers without a request.
  clock_.now += 59 * 60 * 1000;
  EXPECT_TRUE(exists(address));
  EXPECT_EQ(net_.requests.size(), 1u) << "checked 59 minutes ago: not checked again";

  // 61 minutes in total, past the hour, so the next exists() checks again.
  clock_.now += 2 * 60 * 1000;
  // The old script is dropped so the recheck sees only 404s.
  net_.answers.clear();
  net_.script("HEAD", address, {404});
  net_.script("GET", address, {404});
  EXPECT_FALSE(exists(address)) << "checked 61 minutes ago: checked again";
  // media() now sees the fresh "not found" and gives the placeholder instead of the address.
  EXPECT_EQ(onLoop([&] { return cache_->media(address); }), std::string(kMediaPlaceholder));
}

TEST_F(MediaCacheTest, PicturesResolveToTheClientsOwnAddresses) {
  EXPECT_EQ(onLoop([&] { return cache_->picture(""); }), "");
  EXPECT_EQ(onLoop([&] { return cache_->picture("/images/logo.svg"); }), "/images/logo.svg");
  EXPECT_EQ(onLoop([&] { return cache_->picture("data:image/png;base64,AA=="); }), "data:image/png;base64,AA==");
  const std::string address = "https://media.example/a.png";
  EXPECT_EQ(onLoop([&] { return cache_->picture(address); }), "/media/" + mediaKey(address));
  EXPECT_TRUE(net_.requests.empty()) << "resolving fetches nothing; the page's request does";
}

TEST_F(MediaCacheTest, AMissingPictureBecomesThePlaceholder) {
  const std::string address = "https://media.example/gone.png";
  // Only GET is scripted, with a 404 that repeats, so the download fails all three tries.
  net_.script("GET", address, {404});
  const auto answer = open(address);
  EXPECT_EQ(answer.kind, MediaAnswer::Kind::kPlaceholder);
  EXPECT_EQ(clock_.waits, (std::vector<std::int64_t>{200, 400, 800}));
  EXPECT_EQ(net_.count("GET"), 3u);
  EXPECT_EQ(onLoop([&] { return cache_->picture(address); }), std::string(kMediaPlaceholder));
  // Until the result is an hour old; then the picture is tried again.
  clock_.now += kMediaKnownFor;
  // At exactly kMediaKnownFor the remembered failure no longer counts, so picture() gives the
  // /media/ address again.
  EXPECT_EQ(onLoop([&] { return cache_->picture(address); }), "/media/" + mediaKey(address));
}

TEST_F(MediaCacheTest, ACachedPictureIsServedWithoutTheNetwork) {
  const std::string address = "https://media.example/p.jpg";
  // The first GET gets 500 and the second 200, hence one 200 ms wait. The image/jpeg type gives
  // the ".jpg" file name.
  net_.script("GET", address, {500, 200}, "\xFF\xD8\xFF picture", "image/jpeg");
  const auto first = open(address);
  ASSERT_EQ(first.kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(first.content_type, "image/jpeg");
  EXPECT_EQ(first.path, dir_.path() / "velmora-cache" / (mediaKey(address) + ".jpg"));
  EXPECT_TRUE(fs::exists(first.path));
  EXPECT_EQ(clock_.waits, (std::vector<std::int64_t>{200}));
  EXPECT_EQ(net_.count("GET"), 2u);

  EXPECT_EQ(open(address).kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(net_.count("GET"), 2u) << "a hit asks nobody";

  // A later run finds the file on disk.
  runOn(loop_, cache_->save());
  // save, a new cache, prepare and restore together stand for a later run; prepare finds the file
  // in the folder.
  replace();
  runOn(loop_, cache_->prepare());
  runOn(loop_, cache_->restore());
  EXPECT_EQ(open(address).kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(net_.count("GET"), 2u);
  // The byte count comes from the file found on disk, the length of the scripted body.
  EXPECT_EQ(cache_->diskBytes(), std::string("\xFF\xD8\xFF picture").size());
}

TEST_F(MediaCacheTest, ManyRequestsForOnePictureShareOneDownload) {
  const std::string address = "https://media.example/shared.png";
  net_.script("GET", address, {200});
  const auto key = mediaKey(address);
  EXPECT_EQ(onLoop([&] { return cache_->picture(address); }), "/media/" + key);
  // Both open() calls are started as detached coroutines before either finishes. The second finds
  // the first's download in flight and waits for it, so one GET serves both.
  auto answers = runOn(loop_, [](MediaCache* cache, std::string key) -> Task<std::vector<MediaAnswer>> {
    // Both requests are in flight before either finishes.
    std::vector<MediaAnswer> out(2);
    auto ex = co_await boost::asio::this_coro::executor;
    AsyncEvent both(ex);
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
      co_spawn(ex, [](MediaCache* c, std::string k, MediaAnswer* slot, int* done, AsyncEvent* all) -> Task<void> {
        *slot = co_await c->open(k);
        // Whichever finishes second wakes the outer coroutine.
        if (++*done == 2) all->notify();
      }(cache, key, &out[i], &finished, &both), boost::asio::detached);
    }
    co_await both.wait();
    co_return out;
  }(cache_.get(), key));
  EXPECT_EQ(answers[0].kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(answers[1].kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(net_.count("GET"), 1u);
}

TEST_F(MediaCacheTest, TheLeastRecentlyUsedPicturesGoBeyondTheBound) {
  // 250 bytes hold two 100-byte pictures but not three.
  replace(250);
  const std::string a = "https://media.example/a.png", b = "https://media.example/b.png",
                    c = "https://media.example/c.png";
  for (const auto& address : {a, b, c}) net_.script("GET", address, {200}, std::string(100, 'p'));
  ASSERT_EQ(open(a).kind, MediaAnswer::Kind::kFile);
  clock_.now += 1000;
  ASSERT_EQ(open(b).kind, MediaAnswer::Kind::kFile);
  clock_.now += 1000;
  ASSERT_EQ(open(a).kind, MediaAnswer::Kind::kFile);  // a is used again: b is now the oldest
  clock_.now += 1000;
  // The third file makes 300 bytes, beyond the 250 bound, so b, the least recently used, is
  // dropped, leaving 200 bytes in two files.
  const auto third = open(c);
  ASSERT_EQ(third.kind, MediaAnswer::Kind::kFile);
  EXPECT_EQ(cache_->diskBytes(), 200u);
  EXPECT_EQ(cache_->cachedFiles(), 2u);
  runOn(loop_, cache_->prepare());  // goes through the disk thread after its removals
  const auto folder = dir_.path() / "velmora-cache";
  EXPECT_TRUE(fs::exists(folder / (mediaKey(a) + ".png")));
  EXPECT_FALSE(fs::exists(folder / (mediaKey(b) + ".png")));
  EXPECT_TRUE(fs::exists(folder / (mediaKey(c) + ".png")));
  // The evicted one comes back from the network when asked again.
  EXPECT_EQ(open(b).kind, MediaAnswer::Kind::kFile);
  // One GET each for a, b and c, plus one for b after its eviction.
  EXPECT_EQ(net_.count("GET"), 4u);
}

TEST_F(MediaCacheTest, TheMapsSurviveThroughTheStoreAndStaleResultsAreDropped) {
  const std::string gone = "https://media.example/gone.png", old = "https://media.example/old.png";
  net_.script("HEAD", old, {200});
  EXPECT_TRUE(exists(old));
  // A full hour makes `old` stale, so save() leaves it out.
  clock_.now += kMediaKnownFor;  // `old` is stale now
  net_.script("HEAD", gone, {404});
  net_.script("GET", gone, {404});
  EXPECT_FALSE(exists(gone));
  runOn(loop_, cache_->save());
  // The existence map is stored as a JSON object inside a string, keyed by address.
  const auto stored = runOn(loop_, services_->store().read(kExistenceKey));
  ASSERT_TRUE(stored.is_string());
  const auto map = boost::json::parse(stored.as_string()).as_object();
  EXPECT_TRUE(map.contains(gone));
  EXPECT_FALSE(map.contains(old));

  replace();
  runOn(loop_, cache_->restore());
  net_.requests.clear();
  // The restored "not found" gives the placeholder and answers exists() without a request.
  EXPECT_EQ(onLoop([&] { return cache_->picture(gone); }), std::string(kMediaPlaceholder));
  EXPECT_FALSE(exists(gone));
  EXPECT_TRUE(net_.requests.empty());
}

TEST_F(MediaCacheTest, ClearingEmptiesTheFolderTheMapsAndTheirStoredCopies) {
  const std::string address = "https://media.example/keep.png";
  net_.script("GET", address, {200});
  ASSERT_EQ(open(address).kind, MediaAnswer::Kind::kFile);
  runOn(loop_, cache_->save());
  ASSERT_FALSE(runOn(loop_, services_->store().read(kLocalCopiesKey)).is_null());
  runOn(loop_, cache_->clear());
  const auto folder = dir_.path() / "velmora-cache";
  // clear() empties the folder but keeps the folder itself.
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(cache_->diskBytes(), 0u);
  EXPECT_TRUE(runOn(loop_, services_->store().read(kLocalCopiesKey)).is_null());
  EXPECT_TRUE(runOn(loop_, services_->store().read(kExistenceKey)).is_null());
}

TEST_F(MediaCacheTest, PrepareDropsUnfinishedDownloadsAndUnknownKeysAreNotFound) {
  const auto folder = dir_.path() / "velmora-cache";
  fs::create_directories(folder);
  // The ".part" file is an unfinished download; prepare deletes it and keeps the whole file with
  // the same key.
  std::ofstream(folder / "0123456789abcdef0123456789abcdef.png.part") << "half";
  std::ofstream(folder / "0123456789abcdef0123456789abcdef.png") << "whole";
  runOn(loop_, cache_->prepare());
  EXPECT_FALSE(fs::exists(folder / "0123456789abcdef0123456789abcdef.png.part"));
  EXPECT_EQ(cache_->cachedFiles(), 1u);
  EXPECT_EQ(runOn(loop_, cache_->open("0123456789abcdef0123456789abcdef")).kind, MediaAnswer::Kind::kFile);
  // A key picture() never produced and with no file in the folder, whether path-like or
  // well-formed hex, is answered kUnknown.
  EXPECT_EQ(runOn(loop_, cache_->open("../../etc/passwd")).kind, MediaAnswer::Kind::kUnknown);
  EXPECT_EQ(runOn(loop_, cache_->open("ffffffffffffffffffffffffffffffff")).kind, MediaAnswer::Kind::kUnknown);
}

}  // namespace
}  // namespace velmora::core
