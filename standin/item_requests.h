#pragma once

// What the post and comment routes read from a request the same way: a tag from the path and a reaction id
// from the body.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "standin/blog_model.h"
#include "standin/router.h"

namespace velmora::standin {

// A tag as it travels in the path: decoded, trimmed of white space, 1 to 50 characters, no slash.
inline std::string itemTag(const RouteContext& ctx) {
  std::string tag = percentDecode(ctx.param("tag"), false);
  while (!tag.empty() && std::isspace(static_cast<unsigned char>(tag.front()))) tag.erase(tag.begin());
  while (!tag.empty() && std::isspace(static_cast<unsigned char>(tag.back()))) tag.pop_back();
  const auto characters = std::count_if(
      tag.begin(), tag.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  if (tag.empty() || characters > 50 || tag.find('/') != std::string::npos)
    throw detailError(400, "This tag is not valid");
  return tag;
}

inline std::int64_t itemReaction(const RouteContext& ctx) {
  const auto* value = ctx.body().if_contains("reaction");
  std::optional<std::int64_t> id;
  if (value && value->is_int64()) id = value->as_int64();
  if (value && value->is_string()) {
    const std::string text(value->as_string());
    if (!text.empty() && text.size() < 10 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
      id = std::stoll(text);
  }
  if (!id || !blogs::knownReaction(*id)) throw fieldError("reaction", "Unknown reaction.");
  return *id;
}

}  // namespace velmora::standin
