#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::core {

struct Route {
  std::string pattern;  // "/chats/chat/:chat_id"
  std::string name;     // route name = view-model class name, e.g. "Chat"
  bool requires_sign_in = false;
  std::string redirect_to;  // non-empty: navigating here goes there instead
};

struct Location {
  std::string path;  // without query and fragment
  boost::json::object query;
  std::string fragment;
  std::string full() const;  // path + "?" query + "#" fragment, as it was given
  std::string original;
};

struct Match {
  const Route* route = nullptr;
  boost::json::object params;
};

// Splits "/a/b?x=1#frag" into its parts; query values are percent-decoded texts.
Location parseLocation(std::string_view target);

class Router {
 public:
  void add(Route route);
  // The route for `path`; at each position a static segment beats a parameter.
  std::optional<Match> match(std::string_view path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace velmora::core
