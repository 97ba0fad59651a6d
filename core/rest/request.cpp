#include "core/rest/request.h"

namespace velmora::core {

Task<std::optional<boost::json::value>> send(Context& ctx, const AbortSignal& signal, Method method,
                                             std::string path, boost::json::value body, RequestOptions options) {
  auto api = co_await generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  std::optional<ApiResponse> answer;
  switch (method) {
    case Method::kGet:
      answer = co_await api->get(std::move(path), std::move(options));
      break;
    case Method::kPost:
      answer = co_await api->post(std::move(path), std::move(body), std::move(options));
      break;
    case Method::kPut:
      answer = co_await api->put(std::move(path), std::move(body), std::move(options));
      break;
    case Method::kPatch:
      answer = co_await api->patch(std::move(path), std::move(body), std::move(options));
      break;
    case Method::kDelete:
      answer = co_await api->del(std::move(path), std::move(options));
      break;
  }
  if (!answer) co_return std::nullopt;
  co_return std::move(answer->body);
}

}  // namespace velmora::core
