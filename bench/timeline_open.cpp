// Opening the home timeline of 2,000 mixed items in a headless client: a real stand-in with the demo data
// (its tagged posts, comments, chat messages and events) gets enough tagged posts more, with pictures, videos
// and sounds, for the demo user's home timeline to hold N items. The client opens "/timeline" with nothing
// cached (the feed comes from the server) and then again, five times, with the feed held back by the stand-in
// so that only the cache can answer. We measure the time from the navigation to the first published list of
// all rows, and the process's resident memory.
//
//   velmora_bench_timeline [items=2000]

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
using namespace velmora;
using standin::testing::api;

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t rows = 0;
  std::chrono::steady_clock::time_point at;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  standin::testing::StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  auto tokens = client::test_page::signInByEmail(standin, "ann@velmora.test");
  const std::string token(tokens.at("access").as_string());

  // The demo timeline first, then as many posts more as make `count` items.
  const auto demo =
      standin.request("POST", api("/tags/v1/feed/"),
                      json::object{{"tags", json::array{"harbour", "photography", "morning", "books",
                                                        "velmora", "meetup", "woodworking"}}},
                      token);
  const auto demo_items = static_cast<int>(demo.json.is_array() ? demo.json.as_array().size() : 0);
  const std::string files = "http://test-api.localhost:" + std::to_string(standin.port()) + "/api-sfs/files/";
  standin.control(
      "POST", "/__standin/control/timeline-items",
      json::object{
          {"username", "ann_lee"},
          {"count", std::max(1, count - demo_items)},
          {"tag", "bulk"},
          {"media",
           json::array{
               json::object{{"type", "video"},
                            {"url", files + "clip.webm"},
                            {"poster", files + "poster.480.640.jpg"},
                            {"every", 7}},
               json::object{{"type", "audio"}, {"url", files + "tune.mp3"}, {"every", 5}},
               json::object{{"type", "image"}, {"url", files + "forest.1080.1920.jpg"}, {"every", 3}}}}});

  core::testing::TempDir dir;
  client::test_page::seedStore(settings, dir.path(),
                               json::object{{"stored_system_are_default_settings_applied", true},
                                            {"stored_system_backend_ip", ""},
                                            {"stored_account_access_token", tokens.at("access")},
                                            {"stored_account_refresh_token", tokens.at("refresh")},
                                            {"stored_account_username", "ann_lee"},
                                            {"stored_account_do_not_show_autosubscribe_modal", true}});
  client::Client client(settings, client::ClientOptions{.data_dir = dir.path()});
  auto seen = std::make_shared<Seen>();
  client.bridge().setEventSink([seen](std::string text) {
    // Counted in the text, not parsed: a parsed copy of every row would be this program's memory.
    if (text.find("\"screen.list\"") == std::string::npos ||
        text.find("\"op\":\"reset\"") == std::string::npos ||
        text.find("\"screen\":\"Timeline\"") == std::string::npos ||
        text.find("\"list\":\"items\"") == std::string::npos) {
      return;
    }
    std::size_t rows = 0;
    for (auto at = text.find("\"order\":"); at != std::string::npos; at = text.find("\"order\":", at + 1))
      ++rows;
    std::lock_guard lock(seen->mutex);
    if (rows > seen->rows) {
      seen->rows = rows;
      seen->at = std::chrono::steady_clock::now();
    }
    seen->changed.notify_all();
  });
  int id = 0;
  auto call = [&](const std::string& method, json::object params) {
    auto answer = std::make_shared<std::promise<void>>();
    auto done = answer->get_future();
    client.bridge().receive(
        json::serialize(json::object{{"id", ++id}, {"method", method}, {"params", params}}),
        [answer](std::string) { answer->set_value(); });
    done.wait();
  };
  call("app.hello", {});

  const auto open = [&](std::size_t wanted) {
    call("nav.go", {{"path", "/chats"}, {"replace", false}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
      std::lock_guard lock(seen->mutex);
      seen->rows = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    call("nav.go", {{"path", "/timeline"}, {"replace", false}});
    std::unique_lock lock(seen->mutex);
    seen->changed.wait_for(lock, std::chrono::seconds(300), [&] { return seen->rows >= wanted; });
    return std::pair{seen->rows, std::chrono::duration<double, std::milli>(seen->at - start).count()};
  };
  const long before = residentKb();
  const auto [fetched_rows, fetched_ms] = open(std::size_t(count) * 9 / 10);
  // The cache is written after the first rows are shown: let it land.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("home timeline, nothing cached: %zu rows published %.0f ms after the navigation\n",
              fetched_rows, fetched_ms);
  standin.addFault(
      json::object{{"method", "POST"}, {"path", ".*/tags/v1/feed/"}, {"count", 100}, {"stall_ms", 60000}});
  std::vector<double> cached;
  std::size_t cached_rows = 0;
  for (int round = 0; round < 5; ++round) {
    const auto [rows, ms] = open(fetched_rows);
    cached_rows = rows;
    cached.push_back(ms);
  }
  std::printf(
      "home timeline from the cache (the feed held back), 5 runs: %zu rows published, median %.0f ms, "
      "min %.0f ms, max %.0f ms\n",
      cached_rows, median(cached), *std::min_element(cached.begin(), cached.end()),
      *std::max_element(cached.begin(), cached.end()));
  std::printf("resident memory of the client process: %ld MB before the timeline, %ld MB after\n",
              before / 1024, residentKb() / 1024);
  standin.clearFaults();
  return 0;
}
