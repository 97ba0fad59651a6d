#pragma once

// The state the shell's long-lived parts share for the whole run: the counters both menus show, whether the
// server announces a newer client, the bottom menu's current section and the shown route.

#include <boost/json/object.hpp>
#include <functional>
#include <string>
#include <vector>

namespace velmora::client {

class ShellState {
 public:
  boost::json::object counters;      // the `counters` shared state as JSON (members absent count as 0)
  bool server_version_newer = false;
  bool moments_available = false;
  std::string current_section;       // the bottom-menu section last chosen (a path)
  std::string current_path;          // full path of the shown screen
  std::string current_route;         // its route name

  // Listeners run on the loop after every change; they live as long as this state.
  void listen(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void changed() {
    for (auto& fn : listeners_) fn();
  }

  // A counter shows when it is neither 0 nor null.
  std::int64_t counter(std::string_view name) const {
    const auto* v = counters.if_contains(name);
    if (v == nullptr) return 0;
    if (v->is_int64()) return v->as_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
    if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
    return 0;
  }

 private:
  std::vector<std::function<void()>> listeners_;
};

}  // namespace velmora::client
