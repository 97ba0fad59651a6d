/*
 * Picks the factory for the family, makes the call the method names and keeps only the answer's
 * body. No client and a cancelled request both come back as nothing, and anything the factory or
 * client raises passes through.
 */
#include "core/rest/request.h"

namespace velmora::core {

Task<std::optional<boost::json::value>> send(Context& ctx, const AbortSignal& signal, Method method,
                                             std::string path, boost::json::value body, RequestOptions options) {
  // The short form always uses the general family.
  co_return co_await send(ctx, ApiFamily::kGeneral, signal, method, std::move(path), std::move(body),
                          std::move(options));
}

Task<std::optional<boost::json::value>> send(Context& ctx, ApiFamily family, const AbortSignal& signal,
                                             Method method, std::string path, boost::json::value body,
                                             RequestOptions options) {
  std::optional<ApiClient> api;
  switch (family) {
    case ApiFamily::kVelmora:
      api = co_await velmoraAPI(ctx, &signal);
      break;
    case ApiFamily::kPublic:
      api = co_await publicAPI(ctx, &signal);
      break;
    // kGeneral, kStorage and kIpfs all get a general client here.
    default:
      api = co_await generalAPI(ctx, &signal);
      break;
  }
  if (!api) co_return std::nullopt;
  std::optional<ApiResponse> answer;
  // The body is passed only to post, put and patch; get and delete ignore it.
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
  // The status is dropped; an empty answer comes back as JSON null.
  co_return std::move(answer->body);
}

}  // namespace velmora::core
