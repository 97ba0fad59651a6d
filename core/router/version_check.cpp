/*
 * Decides whether a server version string is newer than the client's, and fetches that string from
 * the server; the two are independent and the caller compares.
 */
#include "core/router/version_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include <boost/json.hpp>

#include "core/rest/api_client.h"

namespace velmora::core {

namespace {

// Every dot starts a new number, so "2..3" gives [2, 0, 3] and "" gives [0]; from_chars reads
// leading digits, so "14a" counts as 14 and "a" as 0.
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

// Equal versions give false; the first differing part decides, with missing parts read as 0.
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

Task<std::optional<std::string>> fetchServerVersion(Context& ctx, const AbortSignal* signal) {
  auto api = co_await generalAPI(ctx, signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/utils/v1/version/");
  // A failed request or a non-object body gives nothing, as does a `version` that is absent at
  // both levels or not a string.
  if (!answer || !answer->body.is_object()) co_return std::nullopt;
  const auto* version = answer->body.as_object().if_contains("version");
  if (!version) {
    // Some answers wrap the record in `data`.
    if (const auto* data = answer->body.as_object().if_contains("data"); data && data->is_object())
      version = data->as_object().if_contains("version");
  }
  if (!version || !version->is_string()) co_return std::nullopt;
  co_return std::string(version->as_string());
}

}  // namespace velmora::core
