/*
 * Matches request paths segment by segment against registered patterns, checks each route's access
 * rule, and runs its handler. Router::add splits each pattern once with splitPath.
 * Router::dispatch splits the request path the same way and tries every route in registration
 * order through match, which also extracts the parameters. All errors from access checks and
 * handlers are turned into JSON answers. A path that matches only under other methods gets 405
 * with an Allow header.
 */
#include "standin/router.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace velmora::standin {

namespace json = boost::json;

// Splitting on every '/' keeps empty pieces, so "/a/b/" gives "", "a", "b", "" and "/a/b" gives
// "", "a", "b". A trailing slash therefore changes the segment count, and a path with it never
// matches a pattern without it.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    segments.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::int64_t RouteContext::intParam(const std::string& name) const {
  const std::string& text = params.at(name);
  // At most 18 digits always fit in a signed 64-bit integer, so std::stoll cannot overflow; longer
  // ids answer 404.
  if (text.size() > 18) throw notFound();
  return std::stoll(text);
}

void Router::add(std::string method, std::string pattern, Access access, Handler handler) {
  auto segments = splitPath(pattern);
  // Two route files claiming the same route would silently shadow one another.
  for (const auto& route : routes_) {
    // Patterns compare segment by segment as written, so "<id>" and "<int:id>" in the same place
    // count as different routes.
    if (route.method == method && route.segments == segments) {
      throw std::logic_error("route registered twice: " + method + " " + pattern);
    }
  }
  routes_.push_back(Route{std::move(method), std::move(segments), access, std::move(handler)});
}

std::optional<std::map<std::string, std::string>> Router::match(const Route& route,
                                                                const std::vector<std::string>& segments) {
  if (route.segments.size() != segments.size()) return std::nullopt;
  std::map<std::string, std::string> params;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string& want = route.segments[i];
    const std::string& have = segments[i];
    // "<>" is only two characters long and is therefore matched as a literal segment.
    if (want.size() > 2 && want.front() == '<' && want.back() == '>') {
      if (have.empty()) return std::nullopt;
      std::string name = want.substr(1, want.size() - 2);
      // Decoding comes after the empty check. A value that decodes to contain '/' (from "%2F") is
      // rejected below, so a parameter never spans segments.
      std::string value = percentDecode(have, false);
      if (name.starts_with("int:")) {
        name = name.substr(4);
        // For "<int:id>" the parameter is stored as "id", and the value must be all ASCII digits:
        // "42" matches, "4a" or "-4" does not.
        if (!std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
          return std::nullopt;
        }
      }
      if (value.find('/') != std::string::npos) return std::nullopt;
      params[name] = std::move(value);
    } else if (want != have) {
      return std::nullopt;
    }
  }
  return params;
}

bool Router::knows(const std::string& path) const {
  const auto segments = splitPath(path);
  return std::any_of(routes_.begin(), routes_.end(),
                     [&](const Route& r) { return match(r, segments).has_value(); });
}

Response Router::dispatch(const Request& request) {
  try {
    // Housekeeping runs before every request. Its failure is only logged, so the request is still
    // served.
    backend_.housekeeping();
  } catch (const std::exception& error) {
    std::cerr << "velmora-standin: housekeeping failed: " << error.what() << '\n';
  }
  const auto segments = splitPath(request.path);
  std::set<std::string> allowed;
  for (const auto& route : routes_) {
    auto params = match(route, segments);
    if (!params) continue;
    // A path that matches under another method is remembered for the 405 answer, and the search
    // goes on. The first route matching both path and method handles the request.
    if (route.method != request.method) {
      allowed.insert(route.method);
      continue;
    }
    try {
      RouteContext context{request, std::move(*params), std::nullopt};
      // A loopback-only route answers 404 to other addresses, as if it did not exist.
      if (route.access == Access::kLoopback && !isLoopbackAddress(request.remote_address)) throw notFound();
      if (route.access == Access::kPrivate) {
        const std::string header = request.header("authorization").value_or("");
        if (header.empty()) throw detailError(401, "Authentication credentials were not provided.");
        if (!header.starts_with("Bearer "))
          throw detailError(401, "Authorization header must contain a bearer token.");
        // The token is whatever follows the seven characters of "Bearer ". The prefix check is
        // case-sensitive.
        context.auth = backend_.authenticate(std::string_view(header).substr(7));
        if (!context.auth) {
          throw ApiError(401, json::object{{"detail", "Given token not valid for any token type"},
                                           {"code", "token_not_valid"}});
        }
        backend_.touchSession(context.auth->session_id, request.remote_address);
      }
      return route.handler(context);
    } catch (const ApiError& error) {
      return Response::json(error.status(), error.body());
    } catch (const std::exception& error) {
      std::cerr << "velmora-standin: " << request.method << ' ' << request.path << " failed: " << error.what()
                << '\n';
      return Response::json(500, json::object{{"detail", "Internal server error."}});
    }
  }
  if (!allowed.empty()) {
    std::string allow;
    // The std::set keeps methods sorted and unique, so {"POST", "DELETE"} gives "DELETE, POST".
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    auto response =
        Response::json(405, json::object{{"detail", "Method \"" + request.method + "\" not allowed."}});
    response.headers.emplace_back("Allow", allow);
    return response;
  }
  return Response::json(404, json::object{{"detail", "Not found."}});
}

}  // namespace velmora::standin
