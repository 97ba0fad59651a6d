// Direct connections on loopback: two WebRTC peers (webrtcbin, host candidates only) in one process, each
// on its own core loop as two clients would be. Measures the set-up time from the creator's offer to both
// sides' open data channel, over `connections` connections, and the round trip of a message over an open
// channel (one side echoes what it receives), over `messages` messages. Prints p50, p90 and the maximum.
//
//   velmora_bench_p2p [connections=10] [messages=100]

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"
#include "messaging/p2p/peer_connection.h"

using namespace velmora;
using messaging::p2p::IceServers;
using messaging::p2p::PeerConnection;
using messaging::p2p::PeerHandlers;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `fn` on the loop's thread and blocks the caller until it has run, handing back its result
// through the promise. Capturing by reference is sound only because `get()` waits for the posted
// lambda to finish. Calling it from the loop's own thread would block the very thread that has to
// run it.
template <typename F>
auto onLoop(core::CoreLoop& loop, F fn) {
  std::promise<decltype(fn())> done;
  auto result = done.get_future();
  boost::asio::post(loop.executor(), [&] {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      done.set_value();
    } else {
      done.set_value(fn());
    }
  });
  return result.get();
}

// Counters that the loop threads bump and the main thread waits on; the mutex and condition
// variable order them. The member pointer picks the counter, so one pair of methods serves both.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  int opened = 0;
  int received = 0;
  void bump(int Signal::*what) {
    std::lock_guard lock(mutex);
    ++(this->*what);
    changed.notify_all();
  }
  // The wait checks `>= value`, so a bump that came before the wait started is not lost.
  void waitFor(int Signal::*what, int value) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return this->*what >= value; });
  }
};

// Sorts the samples and picks the entry at index floor(q·n), capped at the last one. With n=10,
// p50 is index 5 and p90 is index 9, which is also the maximum.
void print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
  };
  std::printf("%-28s n=%zu p50=%.2f ms p90=%.2f ms max=%.2f ms\n", what, ms.size(), at(0.5), at(0.9),
              ms.back());
}

}  // namespace

// Runs the whole benchmark, set up first and measured after: a set-up time for each of
// `connections` fresh pairs, and `messages` round trips over the first pair only.
int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 10;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100;
  if (const auto problem = messaging::p2p::webrtcUnavailable()) {
    std::fprintf(stderr, "no WebRTC here: %s\n", problem->c_str());
    return 1;
  }
  // Each peer gets its own loop thread, as two separate clients would have.
  core::CoreLoop ann_loop, bob_loop;
  std::vector<double> setup, round_trip;
  for (int c = 0; c < connections; ++c) {
    Signal ann_seen, bob_seen;
    std::unique_ptr<PeerConnection> ann, bob;
    // The peer is built on its own loop, so its handlers and calls stay on that thread.
    onLoop(ann_loop, [&] {
      ann = std::make_unique<PeerConnection>(
          ann_loop.executor(), IceServers{},
          PeerHandlers{.on_candidate =
                           [&](messaging::p2p::IceCandidate candidate) {
                             // A candidate is handed over by posting to the other side's loop.
                             // `bob` is captured by reference, so the pointer is read when the
                             // post runs, after it has been set.
                             boost::asio::post(bob_loop.executor(),
                                               [&, candidate] { bob->addCandidate(candidate); });
                           },
                       .on_open = [&] { ann_seen.bump(&Signal::opened); },
                       .on_message = [&](std::string) { ann_seen.bump(&Signal::received); }});
      // The channel is created before the offer so the offer carries it; bob gets the channel
      // through negotiation.
      ann->createDataChannel("chat_bench");
    });
    onLoop(bob_loop, [&] {
      bob = std::make_unique<PeerConnection>(
          bob_loop.executor(), IceServers{},
          PeerHandlers{.on_candidate =
                           [&](messaging::p2p::IceCandidate candidate) {
                             boost::asio::post(ann_loop.executor(),
                                               [&, candidate] { ann->addCandidate(candidate); });
                           },
                       .on_open = [&] { bob_seen.bump(&Signal::opened); },
                       // The echo: what comes in goes straight back.
                       .on_message = [&](std::string text) { bob->send(text); }});
    });
    // The clock starts before the offer, so the set-up time covers the whole offer/answer exchange
    // and ICE.
    const auto start = Clock::now();
    // Offer, remote description, answer and remote description, in that order, as the offer/answer
    // exchange needs.
    auto offer = core::testing::runOn(ann_loop, ann->createOffer());
    core::testing::runOn(bob_loop, bob->setRemoteDescription(offer));
    auto answer = core::testing::runOn(bob_loop, bob->createAnswer());
    core::testing::runOn(ann_loop, ann->setRemoteDescription(answer));
    ann_seen.waitFor(&Signal::opened, 1);
    bob_seen.waitFor(&Signal::opened, 1);
    setup.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Round trips are measured on the first connection only.
    if (c == 0) {
      const std::string text(300, 'x');  // about a short chat message as JSON
      for (int m = 0; m < messages; ++m) {
        const auto sent = Clock::now();
        // Each send waits for its own echo (received reaching m+1) before the next one goes out,
        // so the samples never overlap.
        onLoop(ann_loop, [&] { ann->send(text); });
        ann_seen.waitFor(&Signal::received, m + 1);
        round_trip.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
    }
    // Each peer is destroyed on its own loop while the Signal objects its handlers point to still
    // exist.
    onLoop(ann_loop, [&] { ann.reset(); });
    onLoop(bob_loop, [&] { bob.reset(); });
  }
  print("offer to open channel", setup);
  print("message round trip", round_trip);
  return 0;
}
