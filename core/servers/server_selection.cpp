/*
 * Picks a base URL: the stored server when it fits the kind of build, else the configured
 * candidates probed in order with a health check. The first candidate that passes is written back
 * to the store so later calls skip probing; when none passes, reachability is told and
 * NoServerError carries the caller's message.
 */
#include "core/servers/server_selection.h"

#include <boost/json/parse.hpp>

namespace velmora::core {
namespace {

using namespace std::chrono_literals;
constexpr const char* kStoredServer = "stored_api_server";
constexpr const char* kServerGroup = "storedApiServer";

enum class Health { kStrict, kLenient };

// Strict needs status 200 and a JSON body whose "status" is "ok"; lenient needs either one. A 200
// answer with a non-JSON body passes only the lenient rule.
Task<bool> healthy(Context& ctx, const std::string& candidate, Health rule) {
  HttpRequest request;
  request.url = candidate + kHealthCheckPath;
  request.timeout = 3000ms;
  try {
    auto response = co_await ctx.http.send(std::move(request));
    boost::system::error_code ec;
    auto body = boost::json::parse(response.body, ec);
    const auto* status = (!ec && body.is_object()) ? body.as_object().if_contains("status") : nullptr;
    const bool status_ok = status && status->is_string() && status->as_string() == "ok";
    if (rule == Health::kStrict) co_return response.status == 200 && status_ok;
    co_return response.status == 200 || status_ok;
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) throw;  // our caller was cancelled
    co_return false;
  } catch (const std::system_error&) {
    co_return false;  // unreachable, refused, timed out: try the next one
  }
}

Task<std::string> select(Context& ctx, Health rule, const char* failure) {
  const auto& s = ctx.settings;
  const bool test_build = s.isTestBuild();
  auto stored = co_await ctx.store.read(kStoredServer);
  if (stored.is_string() && !stored.as_string().empty()) {
    const std::string server(stored.as_string());
    // An empty primary marker makes no server primary, while an empty test marker matches every
    // server, since find returns 0.
    const bool primary = !s.primary_marker.empty() && server.find(s.primary_marker) != std::string::npos;
    const bool test_server = server.find(s.test_marker) != std::string::npos;
    // In a test build a stored primary that is not a test server is neither returned nor dropped:
    // it falls through to probing.
    if (primary) {
      if (!test_build) co_return server;
      // A test build probes again even when its test primary is stored.
      if (test_server) co_await forgetServer(ctx);
    } else if (test_server && test_build) {
      co_return server;
    }
  }
  // One after another, never in parallel: the primary is preferred whenever it answers.
  for (const auto& candidate : s.api_candidates) {
    if (co_await healthy(ctx, candidate, rule)) {
      co_await ctx.store.write(kStoredServer, boost::json::string(candidate));
      co_return candidate;
    }
  }
  // Also reached at once when the candidate list is empty.
  ctx.reachability.unreachable();
  throw NoServerError(failure);
}

}  // namespace

Task<std::string> getAvailableServer(Context& ctx) {
  // A stored enterprise address is returned without any health check.
  auto enterprise = co_await ctx.store.read("stored_system_backend_ip");
  if (enterprise.is_string() && !enterprise.as_string().empty())
    co_return std::string(enterprise.as_string());
  co_return co_await select(ctx, Health::kStrict, kNoAvailableServer);
}

Task<std::string> getVelmoraServer(Context& ctx) {
  co_return co_await select(ctx, Health::kLenient, kNoVelmoraServer);
}

Task<void> forgetServer(Context& ctx) { co_await ctx.store.group(kServerGroup).drop(); }

}  // namespace velmora::core
