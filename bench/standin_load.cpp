// Loopback load on velmora-standin: requests per second and latency percentiles for the health check and for
// an authenticated read, each with 50 keep-alive connections for a fixed time. Starts its own stand-in on a
// free port and stops by itself.
//   velmora_bench_standin [seconds per scenario, default 5]
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/testing/standin_process.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Each scenario opens this many connections at once, one client coroutine per connection.
constexpr int kConnections = 50;

// Shared by every client of a scenario, all running on the one thread that calls io.run; latencies
// hold successful requests only.
struct Totals {
  std::vector<double> latencies_ms;
  int errors = 0;
};

// Sends requests back to back on one keep-alive connection; the deadline is checked only before a
// request, so the last may finish after end.
asio::awaitable<void> client(std::uint16_t port, std::string target, std::string bearer,
                             Clock::time_point end, Totals& totals) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  auto [connect_ec] = co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                    asio::as_tuple(asio::use_awaitable));
  if (connect_ec) {
    ++totals.errors;
    co_return;
  }
  // Kept across requests because a read may leave bytes of the next response in it.
  beast::flat_buffer buffer;
  while (Clock::now() < end) {
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "lb.test-api.localhost");
    // An empty bearer, as for the health check, sends no Authorization header.
    if (!bearer.empty()) request.set(http::field::authorization, "Bearer " + bearer);
    request.keep_alive(true);
    const auto start = Clock::now();
    auto [write_ec, w] = co_await http::async_write(stream, request, asio::as_tuple(asio::use_awaitable));
    http::response<http::string_body> response;
    auto [read_ec, r] =
        co_await http::async_read(stream, buffer, response, asio::as_tuple(asio::use_awaitable));
    // Any failure or non-200 answer ends this connection for the rest of the scenario, counting
    // one error rather than one per lost request.
    if (write_ec || read_ec || response.result_int() != 200) {
      ++totals.errors;
      co_return;
    }
    totals.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}

void scenario(const char* name, std::uint16_t port, const std::string& target, const std::string& bearer,
              int seconds) {
  asio::io_context io;
  Totals totals;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (int i = 0; i < kConnections; ++i)
    asio::co_spawn(io, client(port, target, bearer, end, totals), asio::detached);
  // Returns only once every client has finished.
  io.run();
  // Elapsed includes the last requests' overrun; requests/s is successful responses over it, e.g.
  // 100,000 over 5.02 s gives about 19,920.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  auto& l = totals.latencies_ms;
  std::sort(l.begin(), l.end());
  // Index is p times the count, clamped to the last: with 1,000 latencies p99 reads element 990;
  // an empty list reports 0.
  auto pct = [&](double p) {
    return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(p * l.size()))];
  };
  std::printf(
      "%-22s %d connections: %8.0f requests/s  p50 %6.2f ms  p99 %6.2f ms  (%zu requests, %d errors)\n", name,
      kConnections, l.size() / elapsed, pct(0.50), pct(0.99), l.size(), totals.errors);
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or non-positive argument gives atoi 0 or less and is raised to 1 second.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  velmora::standin::testing::StandinProcess standin;
  const auto user = standin.createUser("bench_user", "bench@example.test");
  const std::string access(user.at("access").as_string());
  scenario("health check", standin.port(), velmora::standin::testing::api("/utils/v1/health-check/"), "",
           seconds);
  scenario("authenticated read", standin.port(), velmora::standin::testing::api("/account/v1/info/"), access,
           seconds);
  return 0;
}
