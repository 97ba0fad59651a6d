// How fast a call rings: two headless clients (Ann and Bob) against a real stand-in on loopback. For each
// call, Ann opens the call screen toward Bob and we measure the time from that navigation to (a) Bob's
// desktop notification, which the push carries at once, and (b) Bob's incoming-call screen, which the
// incoming-call polling (every 5 s) opens. Bob then declines, which ends the call for both. Prints p50, p90
// and the maximum of each, and this process's resident memory (both clients) before the calls and during one.
//
//   velmora_bench_calls [calls=20]

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/runtime.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
using namespace velmora;
using client::test_page::isText;
using client::test_page::Page;
using Clock = std::chrono::steady_clock;

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void report(const char* name, const std::vector<double>& ms) {
  std::printf("%-34s p50 %7.1f ms   p90 %7.1f ms   max %7.1f ms   (n=%zu)\n", name, percentile(ms, 0.5),
              percentile(ms, 0.9), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
  standin::testing::StandinProcess standin;
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  auto account = [&](const std::string& name) {
    return standin.control("POST", "/__standin/control/users",
                           json::object{{"username", name}, {"email", name + "@example.com"}})
        .as_object();
  };
  const auto ann = account("ann");
  const auto bob = account("bob");
  auto start = [&](const json::object& who, const std::string& name, const core::testing::TempDir& dir,
                   client::test_page::RecordingPlatform** platform) {
    client::test_page::seedStore(settings, dir.path(),
                                 json::object{{"stored_system_are_default_settings_applied", true},
                                              {"stored_system_backend_ip", ""},
                                              {"stored_account_access_token", who.at("access")},
                                              {"stored_account_refresh_token", who.at("refresh")},
                                              {"stored_account_username", name},
                                              {"stored_account_profile", json::object{{"username", name}}}});
    client::ClientOptions options{.data_dir = dir.path()};
    options.make_platform = [platform](core::Bridge&) -> std::unique_ptr<core::Platform> {
      auto made = std::make_unique<client::test_page::RecordingPlatform>();
      if (platform) *platform = made.get();
      return made;
    };
    return std::make_unique<client::Client>(settings, std::move(options));
  };
  core::testing::TempDir ann_dir, bob_dir;
  client::test_page::RecordingPlatform* bob_platform = nullptr;
  auto ann_client = start(ann, "ann", ann_dir, nullptr);
  auto bob_client = start(bob, "bob", bob_dir, &bob_platform);
  Page ann_page(*ann_client), bob_page(*bob_client);
  ann_page.call("app.hello");
  bob_page.call("app.hello");
  ann_page.call("nav.go", {{"path", "/calls"}, {"replace", false}});
  bob_page.call("nav.go", {{"path", "/calls"}, {"replace", false}});
  // The push listener subscribes shortly after the start.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long idle_kb = residentKb();

  std::vector<double> pushed, polled;
  long during_kb = 0;
  for (int i = 0; i < calls; ++i) {
    const auto shown_before = bob_platform->shownCount();
    bob_page.forget();
    ann_page.forget();
    const auto t0 = Clock::now();
    ann_page.call("nav.go", {{"path", "/calls/call?to=bob&crn=x"}, {"replace", false}});
    bob_platform->waitForShown(shown_before);
    pushed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    bob_page.waitForState("Call", [](const json::object& s) { return isText(s.at("phase"), "incoming"); });
    polled.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (i == 0) during_kb = residentKb();
    bob_page.act("Call", "decline");
    bob_page.waitForPath("/calls");
    ann_page.waitForPath("/calls");
    std::fprintf(stderr, "call %d: push %.0f ms, screen %.0f ms\n", i + 1, pushed.back(), polled.back());
  }
  std::printf("velmora_bench_calls: %d calls, loopback stand-in\n", calls);
  report("ring by push (desktop notification)", pushed);
  report("ring by polling (incoming screen)", polled);
  std::printf("resident memory of this process (two clients): %ld KiB idle, %ld KiB during a call\n", idle_kb,
              during_kb);
  return 0;
}
