#include "core/router/version_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace velmora::core {

namespace {

std::vector<std::uint64_t> parts(std::string_view version) {
  std::vector<std::uint64_t> out;
  size_t start = 0;
  while (start <= version.size()) {
    auto end = version.find('.', start);
    if (end == std::string_view::npos) end = version.size();
    auto text = version.substr(start, end - start);
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);  // unreadable stays 0
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

}  // namespace

bool isNewerVersion(std::string_view server_version, std::string_view client_version) {
  const auto server = parts(server_version);
  const auto client = parts(client_version);
  for (size_t i = 0; i < std::max(server.size(), client.size()); ++i) {
    const auto s = i < server.size() ? server[i] : 0;
    const auto c = i < client.size() ? client[i] : 0;
    if (s != c) return s > c;
  }
  return false;
}

}  // namespace velmora::core
