/*
 * Sends one request through a freshly obtained general REST client and gives back only the
 * answer's body, so the messaging code deals with a JSON value or nothing.
 */
#include "messaging/request.h"

namespace velmora::messaging::detail {

core::Task<std::optional<boost::json::value>> send(core::Context& ctx, const core::AbortSignal& signal,
                                                   Method method, std::string path, boost::json::value body,
                                                   core::RequestOptions options) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  std::optional<core::ApiResponse> answer;
  // `body` is passed on only by the POST and PATCH branches; GET and DELETE drop it.
  switch (method) {
    case Method::kGet:
      answer = co_await api->get(std::move(path), std::move(options));
      break;
    case Method::kPost:
      answer = co_await api->post(std::move(path), std::move(body), std::move(options));
      break;
    case Method::kPatch:
      answer = co_await api->patch(std::move(path), std::move(body), std::move(options));
      break;
    case Method::kDelete:
      answer = co_await api->del(std::move(path), std::move(options));
      break;
  }
  // A missing client and a missing answer both end as nothing, so callers cannot tell them apart.
  if (!answer) co_return std::nullopt;
  co_return std::move(answer->body);
}

}  // namespace velmora::messaging::detail
