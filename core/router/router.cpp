/*
 * Parses navigation targets into path, decoded query and fragment, and picks the registered route
 * for a path. Routes are kept in insertion order; match splits the path and every pattern into
 * non-empty segments, keeps patterns with the same count that fit, and prefers the one whose
 * earliest differing segment is static.
 */
#include "core/router/router.h"

#include <algorithm>
#include <boost/json.hpp>

namespace velmora::core {

namespace {

// Empty parts are dropped: "/a//b/" gives ["a", "b"], and "/" or "" gives no segments, so the
// pattern "/" matches only such paths.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= path.size()) {
    auto next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space and a valid "%XX" becomes its byte; a '%' without two hex digits after it is
// kept, so "50%" stays "50%". Used for query keys, values and path parameters alike.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string Location::full() const { return original; }

// The fragment is cut off first, so a '?' after '#' stays in the fragment. In the query, empty
// pairs ("a=1&&b=2") are skipped, a key without '=' gets "", and a repeated key keeps its last
// value; "?x=1" gives the path "/".
Location parseLocation(std::string_view target) {
  Location location;
  location.original = std::string(target);
  if (auto hash = target.find('#'); hash != std::string_view::npos) {
    location.fragment = std::string(target.substr(hash + 1));
    target = target.substr(0, hash);
  }
  if (auto question = target.find('?'); question != std::string_view::npos) {
    auto query = target.substr(question + 1);
    target = target.substr(0, question);
    size_t pos = 0;
    while (pos < query.size()) {
      auto amp = query.find('&', pos);
      if (amp == std::string_view::npos) amp = query.size();
      auto pair = query.substr(pos, amp - pos);
      if (!pair.empty()) {
        auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        location.query[key] = value;
      }
      pos = amp + 1;
    }
  }
  location.path = target.empty() ? "/" : std::string(target);
  return location;
}

void Router::add(Route route) { routes_.push_back(std::move(route)); }

std::optional<Match> Router::match(std::string_view path) const {
  const auto wanted = segments(path);
  const Route* best = nullptr;
  std::vector<bool> best_shape;  // per segment: true = static
  boost::json::object best_params;
  for (const auto& route : routes_) {
    const auto pattern = segments(route.pattern);
    if (pattern.size() != wanted.size()) continue;
    std::vector<bool> shape;
    boost::json::object params;
    bool fits = true;
    for (size_t i = 0; i < pattern.size() && fits; ++i) {
      // Segments are never empty, so front() has a character; a parameter takes any segment, even
      // a word such as "create".
      if (pattern[i].front() == ':') {
        params[pattern[i].substr(1)] = percentDecode(wanted[i]);
        shape.push_back(false);
      } else {
        fits = pattern[i] == wanted[i];
        shape.push_back(true);
      }
    }
    if (!fits) continue;
    // Earlier static segments decide: "/chats/search" beats "/chats/:chat_id" at position 2.
    if (!best ||
        std::lexicographical_compare(best_shape.begin(), best_shape.end(), shape.begin(), shape.end())) {
      // std::lexicographical_compare orders false before true, so a shape is better when its first
      // differing segment is static; an equal shape never replaces the earlier route.
      best = &route;
      best_shape = std::move(shape);
      best_params = std::move(params);
    }
  }
  if (!best) return std::nullopt;
  return Match{best, std::move(best_params)};
}

}  // namespace velmora::core
