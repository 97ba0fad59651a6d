#pragma once

// ApiClient and its five factories. A factory is called afresh for every request: it picks the token and the
// server, and the client applies its family's rules to a failed request (another server after a 5xx answer,
// a token refresh after a 401), at most one repetition of each kind.
//
// Results: the answer, or nothing when the request was cancelled (silent). Error answers raise ApiError;
// failed server selection raises NoServerError; transport failures raise std::system_error.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/net/http_client.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {

// An error answer: its status and body (the JSON body, or the text when it was not JSON).
class ApiError : public std::runtime_error {
 public:
  ApiError(unsigned status, boost::json::value body);
  unsigned status() const { return status_; }
  const boost::json::value& body() const { return body_; }

 private:
  unsigned status_;
  boost::json::value body_;
};

struct ApiResponse {
  unsigned status = 0;
  boost::json::value body;  // null for an empty body; the text when it was not JSON
};

struct RequestOptions {
  boost::json::object query;        // values: texts, numbers, booleans; arrays repeat the name
  std::vector<HttpHeader> headers;  // added to (or replacing) the client's own
  // A multipart body's progress as it goes out (see HttpRequest); a repeated request starts again at 0.
  std::function<void(std::uint64_t sent, std::uint64_t total)> upload_progress;
};

enum class ApiFamily { kGeneral, kVelmora, kPublic, kStorage, kIpfs };

class ApiClient {
 public:
  ApiClient(Context& ctx, ApiFamily family, std::string base_url, std::optional<std::string> token,
            const AbortSignal* signal);

  Task<std::optional<ApiResponse>> get(std::string path, RequestOptions options = {});
  Task<std::optional<ApiResponse>> post(std::string path, boost::json::value body,
                                        RequestOptions options = {});
  Task<std::optional<ApiResponse>> put(std::string path, boost::json::value body,
                                       RequestOptions options = {});
  Task<std::optional<ApiResponse>> patch(std::string path, boost::json::value body,
                                         RequestOptions options = {});
  Task<std::optional<ApiResponse>> del(std::string path, RequestOptions options = {});
  // A multipart/form-data body; file parts are streamed from disk.
  Task<std::optional<ApiResponse>> postMultipart(std::string path, std::vector<MultipartPart> parts,
                                                 RequestOptions options = {});

  // The refresh request: a 401 answer to it is a failed refresh, never a reason to refresh.
  void disableTokenRetry() { token_retry_allowed_ = false; }
  const std::string& baseUrl() const { return base_url_; }
  ApiFamily family() const { return family_; }

 private:
  struct Body {
    std::optional<boost::json::value> json;
    std::vector<MultipartPart> parts;
  };
  Task<std::optional<ApiResponse>> send(std::string method, std::string path, Body body,
                                        RequestOptions options);

  Context* ctx_;
  ApiFamily family_;
  std::string base_url_;
  std::optional<std::string> token_;
  const AbortSignal* signal_;  // read only while watch_ says it has not fired (a fired one may be gone)
  AbortSignal::Watch watch_;
  bool token_retry_allowed_ = true;
};

// Nothing when the factory needs a token and none is stored. A given signal cancels every request of the
// client. Server selection failures raise NoServerError.
Task<std::optional<ApiClient>> generalAPI(Context& ctx, const AbortSignal* signal = nullptr);
Task<std::optional<ApiClient>> velmoraAPI(Context& ctx, const AbortSignal* signal = nullptr);
Task<std::optional<ApiClient>> publicAPI(Context& ctx, const AbortSignal* signal = nullptr);
Task<std::optional<ApiClient>> storageAPI(Context& ctx, const AbortSignal* signal = nullptr);
Task<std::optional<ApiClient>> ipfsAPI(Context& ctx, const AbortSignal* signal = nullptr);

// The token the general, storage and file-store clients send: the enterprise token while an enterprise back
// end is chosen, else the access token.
Task<std::optional<std::string>> chosenToken(Context& ctx);

// Sleeps unless `signal` fires first; false when it fired.
Task<bool> sleepUnlessAborted(std::chrono::milliseconds delay, const AbortSignal* signal);

}  // namespace velmora::core
