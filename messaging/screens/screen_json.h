#pragma once

// Small readers and builders the messaging screens share for the JSON they receive from the view and
// publish to it.

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

namespace velmora::messaging::screen {

// A member that is text, else "".
inline std::string textMember(const boost::json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline std::string textOf(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

inline bool isTrue(const boost::json::value& v) { return v.is_bool() && v.as_bool(); }

// A catalogue key of a screen's group ("chat.chat." + name).
inline boost::json::string catalogueKey(std::string_view group, std::string_view name) {
  std::string key(group);
  key += name;
  return boost::json::string(key);
}

// A sheet or alert button that comes back to the screen as `action`.
inline boost::json::object sheetButton(boost::json::string text, std::string action) {
  return boost::json::object{{"text", std::move(text)}, {"action", std::move(action)}};
}

}  // namespace velmora::messaging::screen
