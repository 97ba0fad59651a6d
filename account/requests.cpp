/*
 * Runs one account request: it picks a client by Api, then sends by Method. A missing client or a
 * cancelled request yields nullopt rather than an error. dataOf and segment are small helpers for
 * answer bodies and path parts.
 */
#include "account/requests.h"

#include "core/rest/percent_encode.h"

namespace velmora::account {

namespace json = boost::json;

core::Task<std::optional<json::value>> request(core::Context& ctx, const core::AbortSignal& signal, Api api,
                                               core::Method method, std::string path, json::value body,
                                               core::RequestOptions options) {
  std::optional<core::ApiClient> client;
  switch (api) {
    case Api::kVelmora:
      client = co_await core::velmoraAPI(ctx, &signal);
      break;
    case Api::kGeneral:
      client = co_await core::generalAPI(ctx, &signal);
      break;
    case Api::kPublic:
      client = co_await core::publicAPI(ctx, &signal);
      break;
  }
  // No client could be made, so nothing is sent.
  if (!client) co_return std::nullopt;
  std::optional<core::ApiResponse> answer;
  switch (method) {
    case core::Method::kGet:
      answer = co_await client->get(std::move(path), std::move(options));
      break;
    case core::Method::kPost:
      answer = co_await client->post(std::move(path), std::move(body), std::move(options));
      break;
    case core::Method::kPut:
      answer = co_await client->put(std::move(path), std::move(body), std::move(options));
      break;
    case core::Method::kPatch:
      answer = co_await client->patch(std::move(path), std::move(body), std::move(options));
      break;
    case core::Method::kDelete:
      answer = co_await client->del(std::move(path), std::move(options));
      break;
  }
  // An answer that arrives after cancellation is dropped, so callers never act on a request the
  // screen abandoned.
  if (!answer || signal.aborted()) co_return std::nullopt;
  co_return std::move(answer->body);
}

json::value dataOf(json::value body) {
  if (body.is_object()) {
    // {"data": {"x": 1}} gives {"x": 1}; a body without data, or one that is not an object, comes
    // back unchanged.
    if (auto* data = body.as_object().if_contains("data")) return std::move(*data);
  }
  return body;
}

// Encoding keeps a username such as "a/b" from adding a path level.
std::string segment(std::string_view text) { return core::percentEncode(text); }

}  // namespace velmora::account
