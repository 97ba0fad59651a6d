#pragma once

// Maps method + path to handlers. Patterns are literal segments plus typed parameters: "<name>" matches one
// non-empty segment, "<int:name>" only decimal digits. Private routes require a bearer access token.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/backend.h"
#include "standin/http.h"

namespace velmora::standin {

struct RouteContext {
  const Request& request;
  std::map<std::string, std::string> params;
  std::optional<AuthUser> auth;

  const std::string& param(const std::string& name) const { return params.at(name); }
  std::int64_t intParam(const std::string& name) const;
  // The signed-in caller; only called by private routes, where it is always present.
  const AuthUser& user() const { return *auth; }
  const boost::json::object& body() const { return request.json(); }
};

using Handler = std::function<Response(RouteContext&)>;

enum class Access { kPublic, kPrivate, kLoopback };

class Router {
 public:
  explicit Router(Backend& backend) : backend_(backend) {}

  void add(std::string method, std::string pattern, Access access, Handler handler);
  // Shorthand for the REST API: the pattern is prefixed with "/api-general".
  void api(std::string method, const std::string& pattern, Access access, Handler handler) {
    add(std::move(method), "/api-general" + pattern, access, std::move(handler));
  }

  // Finds and runs the route; every failure becomes an error answer of the usual shape.
  Response dispatch(const Request& request);
  // True when some route's pattern matches this path (any method).
  bool knows(const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    Handler handler;
  };
  static std::optional<std::map<std::string, std::string>> match(const Route& route,
                                                                 const std::vector<std::string>& segments);

  Backend& backend_;
  std::vector<Route> routes_;
};

std::vector<std::string> splitPath(std::string_view path);

}  // namespace velmora::standin
