// The picture cache: a list of N pictures (distinct addresses on a real stand-in's media store) resolved and
// asked for the way the page asks when a list of pictures comes into view, first from the server (an empty
// cache), then from the cache of the same run, then from the cache after a restart (a new resolver that
// prepares and restores). Prints the time until every picture could be served, the cache's size on disk,
// and the resolver's own cost per address (resolving an address, answering a cached one).
//
//   velmora_bench_media [pictures=500] [bytes_per_picture=16384]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/media/media_cache.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A file that starts like a PNG, so the cache files it as a picture; the rest is filler.
std::string picture(int i, std::size_t bytes) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.resize(std::max<std::size_t>(bytes, 16), static_cast<char>('a' + i % 26));
  return out;
}

std::string multipart(const std::string& boundary, const std::string& name, const std::string& bytes) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"" + name +
         "\"\r\nContent-Type: image/png\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

core::Task<double> askForAll(core::MediaCache& cache, std::vector<std::string> keys, int* files) {
  // Every picture at once, as a page does when a list comes into view; done when the last one answered.
  const auto start = Clock::now();
  auto ex = co_await boost::asio::this_coro::executor;
  core::AsyncEvent all(ex);
  std::size_t answered = 0;
  for (const auto& key : keys) {
    boost::asio::co_spawn(
        ex,
        [](core::MediaCache* c, std::string k, std::size_t* n, std::size_t total, int* ok,
           core::AsyncEvent* done) -> core::Task<void> {
          auto answer = co_await c->open(k);
          if (answer.kind == core::MediaAnswer::Kind::kFile) ++*ok;
          if (++*n == total) done->notify();
        }(&cache, key, &answered, keys.size(), files, &all),
        boost::asio::detached);
  }
  co_await all.wait();
  co_return msSince(start);
}

std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const std::size_t bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 16384;
  standin::testing::StandinProcess standin;
  const auto user = standin.createUser("bench_user", "bench@velmora.test");
  const std::string token(user.at("access").as_string());

  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const std::string boundary = "velmorabench";
    auto answer = standin.requestRaw("POST", "/api-sfs/v1/app-media/upload",
                                     multipart(boundary, "p" + std::to_string(i) + ".png", picture(i, bytes)),
                                     {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                                      {"Authorization", "Bearer " + token}});
    // The link names the Host the request carried; this helper's requests carry none with a port, a
    // client's do.
    std::string link(answer.json.at("link").as_string());
    if (const auto at = link.find(".localhost/"); at != std::string::npos) {
      link.insert(at + std::string_view(".localhost").size(), ":" + std::to_string(standin.port()));
    }
    addresses.push_back(std::move(link));
  }

  core::CoreLoop loop;
  core::testing::TempDir dir;
  auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  core::CoreServices services(loop.executor(), settings, core::SecureStoreOptions{.directory = dir.path()},
                              [](const std::string&) {}, nullptr);
  const auto folder = dir.path() / "velmora-cache";
  auto make = [&] {
    return std::make_unique<core::MediaCache>(loop.executor(), services.store(), services.http(),
                                              core::MediaCacheOptions{.directory = folder});
  };
  auto cache = make();
  auto resolveAll = [&](core::MediaCache& c) {
    return core::testing::runOn(loop, [](core::MediaCache* c, const std::vector<std::string>* all) -> core::Task<std::vector<std::string>> {
      std::vector<std::string> keys;
      for (const auto& address : *all) keys.push_back(c->picture(address).substr(core::kMediaPathPrefix.size()));
      co_return keys;
    }(&c, &addresses));
  };
  core::testing::runOn(loop, cache->prepare());
  auto keys = resolveAll(*cache);

  int served = 0;
  const double cold = core::testing::runOn(loop, askForAll(*cache, keys, &served));
  std::printf("%d pictures of %zu bytes from the server: %.1f ms (%d served)\n", count, bytes, cold, served);
  served = 0;
  const double warm = core::testing::runOn(loop, askForAll(*cache, keys, &served));
  std::printf("the same from the cache:               %.1f ms (%d served)\n", warm, served);
  core::testing::runOn(loop, cache->save());

  // A later run: a new resolver learns the folder and the saved maps first.
  core::testing::runOn(loop, [](std::unique_ptr<core::MediaCache>* c) -> core::Task<void> {
    c->reset();
    co_return;
  }(&cache));
  const auto restart = Clock::now();
  cache = make();
  core::testing::runOn(loop, cache->prepare());
  core::testing::runOn(loop, cache->restore());
  const double prepared = msSince(restart);
  keys = resolveAll(*cache);
  served = 0;
  const double later = core::testing::runOn(loop, askForAll(*cache, keys, &served));
  std::printf("from the cache after a restart:        %.1f ms (+%.1f ms preparing; %d served)\n", later, prepared,
              served);
  std::printf("cache on disk: %ju bytes in %zu files (resolver counts %ju bytes; bound %ju bytes)\n",
              folderBytes(folder), cache->cachedFiles(), static_cast<std::uintmax_t>(cache->diskBytes()),
              static_cast<std::uintmax_t>(core::kMediaCacheBound));
  std::printf("ratio server / cache: %.1fx\n", cold / std::max(warm, 0.001));

  // The resolver's own cost per address.
  constexpr int kRounds = 200;
  const auto resolving = Clock::now();
  for (int r = 0; r < kRounds; ++r) resolveAll(*cache);
  const double per_resolve_us = msSince(resolving) * 1000.0 / (kRounds * static_cast<double>(count));
  std::printf("picture(address): %.2f us per address (hash and lookup, %d rounds of %d, loop hop included once "
              "per round)\n",
              per_resolve_us, kRounds, count);
  const auto answering = Clock::now();
  for (int r = 0; r < 20; ++r) {
    served = 0;
    core::testing::runOn(loop, askForAll(*cache, keys, &served));
  }
  const double per_open_us = msSince(answering) * 1000.0 / (20.0 * count);
  std::printf("open(key) of a cached picture: %.2f us per picture (20 rounds of %d)\n", per_open_us, count);

  core::testing::runOn(loop, [](std::unique_ptr<core::MediaCache>* c) -> core::Task<void> {
    c->reset();
    co_return;
  }(&cache));
  return 0;
}
