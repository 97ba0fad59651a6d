/*
 * Builds authenticated REST requests on top of the HTTP client and decides, for each API family,
 * how to recover from error answers. The factory functions pick the base URL and token; each verb
 * funnels into send(), which loops: build the request, send it, parse a 2xx body (on a worker when
 * large), or else possibly switch servers or refresh tokens and repeat, each at most once per
 * call. A fired signal turns most points of the loop into an empty result instead of an exception;
 * other failures throw, with ApiError carrying the status and parsed body.
 */
#include "core/rest/api_client.h"

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/system/system_error.hpp>

#include "core/rest/percent_encode.h"
#include "core/servers/server_selection.h"
#include "core/tokens/token_management.h"

namespace velmora::core {
namespace {

using namespace std::chrono_literals;
// Pause after a token refresh before the request is repeated.
constexpr auto kTokenRetryPause = 2000ms;

std::string queryText(const boost::json::value& v) {
  // Strings go in without JSON quotes and null as an empty value.
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_null()) return "";
  return boost::json::serialize(v);  // numbers and booleans as written in JSON
}

// The first separator is '&' when the URL already has a query. An array repeats its name for each
// item: {"id":[1,2]} on "/x" gives "/x?id=1&id=2".
std::string withQuery(std::string url, const boost::json::object& query) {
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : query) {
    auto add = [&](const boost::json::value& item) {
      url += sep;
      url += percentEncode(name) + "=" + percentEncode(queryText(item));
      sep = '&';
    };
    if (value.is_array()) {
      for (const auto& item : value.as_array()) add(item);
    } else {
      add(value);
    }
  }
  return url;
}

// Answers up to this size are parsed where they arrive; a worker's round trip would cost more than it saves.
constexpr std::size_t kParseOnLoopBytes = 256 * 1024;

boost::json::value parseBody(const std::string& text) {
  // An empty body becomes JSON null and text that is not JSON comes back as a JSON string, so
  // malformed text yields a value rather than an exception.
  if (text.empty()) return nullptr;
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);
  if (ec) return boost::json::string(text);
  return value;
}

bool isCancelled(const boost::system::system_error& e) {
  return e.code() == boost::asio::error::operation_aborted;
}

std::string withSuffix(std::string url, std::string_view suffix) {
  while (url.ends_with('/')) url.pop_back();
  if (!url.ends_with(suffix)) url += suffix;
  return url;
}

}  // namespace

ApiError::ApiError(unsigned status, boost::json::value body)
    : std::runtime_error("error answer " + std::to_string(status)), status_(status), body_(std::move(body)) {}

// True after the full delay; false when the signal fired before or during it, since the hook
// cancels the timer to wake the wait early.
Task<bool> sleepUnlessAborted(std::chrono::milliseconds delay, const AbortSignal* signal) {
  if (signal && signal->aborted()) co_return false;
  // The owner of `signal` may be gone when the timer completes: only the watch is read afterwards.
  const auto watch = signal ? signal->watch() : AbortSignal::Watch();
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  AbortSignal::Registration registration;
  if (signal) registration = signal->onAbort([&timer] { timer.cancel(); });
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  // Checked before ec, so an abort reads as false and not as an error.
  if (watch.aborted()) co_return false;
  if (ec) throw boost::system::system_error(ec);  // the coroutine itself was cancelled
  co_return true;
}

Task<std::optional<std::string>> chosenToken(Context& ctx) {
  auto enterprise_backend = co_await ctx.store.read("stored_system_backend_ip");
  // A non-empty stored backend address marks an enterprise setup, which reads the enterprise token
  // instead of the access token; a stored value that is not a non-empty string counts as absent.
  const bool enterprise = enterprise_backend.is_string() && !enterprise_backend.as_string().empty();
  auto token =
      co_await ctx.store.read(enterprise ? "stored_account_enterprise_token" : "stored_account_access_token");
  if (token.is_string() && !token.as_string().empty()) co_return std::string(token.as_string());
  co_return std::nullopt;
}

namespace {

Task<std::optional<std::string>> accessToken(Context& ctx) {
  auto token = co_await ctx.store.read("stored_account_access_token");
  if (token.is_string() && !token.as_string().empty()) co_return std::string(token.as_string());
  co_return std::nullopt;
}

Task<std::optional<std::string>> tokenFor(Context& ctx, ApiFamily family) {
  // kPublic never gets a token, kVelmora always uses the access token, and every other family goes
  // through chosenToken.
  switch (family) {
    case ApiFamily::kPublic:
      co_return std::nullopt;
    case ApiFamily::kVelmora:
      co_return co_await accessToken(ctx);
    default:
      co_return co_await chosenToken(ctx);
  }
}

}  // namespace

ApiClient::ApiClient(Context& ctx, ApiFamily family, std::string base_url, std::optional<std::string> token,
                     const AbortSignal* signal)
    : ctx_(&ctx),
      family_(family),
      base_url_(std::move(base_url)),
      token_(std::move(token)),
      signal_(signal),
      watch_(signal ? signal->watch() : AbortSignal::Watch()) {}

// Aggregates are built in a named variable before they are handed to a coroutine: GCC 12 destroys an
// aggregate temporary twice when it is a coroutine argument inside a co_await expression.
Task<std::optional<ApiResponse>> ApiClient::get(std::string path, RequestOptions options) {
  co_return co_await send("GET", std::move(path), {}, std::move(options));
}
Task<std::optional<ApiResponse>> ApiClient::post(std::string path, boost::json::value body,
                                                 RequestOptions options) {
  Body payload{std::move(body), {}};
  co_return co_await send("POST", std::move(path), std::move(payload), std::move(options));
}
Task<std::optional<ApiResponse>> ApiClient::put(std::string path, boost::json::value body,
                                                RequestOptions options) {
  Body payload{std::move(body), {}};
  co_return co_await send("PUT", std::move(path), std::move(payload), std::move(options));
}
Task<std::optional<ApiResponse>> ApiClient::patch(std::string path, boost::json::value body,
                                                  RequestOptions options) {
  Body payload{std::move(body), {}};
  co_return co_await send("PATCH", std::move(path), std::move(payload), std::move(options));
}
Task<std::optional<ApiResponse>> ApiClient::del(std::string path, RequestOptions options) {
  co_return co_await send("DELETE", std::move(path), {}, std::move(options));
}
Task<std::optional<ApiResponse>> ApiClient::postMultipart(std::string path, std::vector<MultipartPart> parts,
                                                          RequestOptions options) {
  Body payload{std::nullopt, std::move(parts)};
  co_return co_await send("POST", std::move(path), std::move(payload), std::move(options));
}

Task<std::optional<ApiResponse>> ApiClient::send(std::string method, std::string path, Body body,
                                                 RequestOptions options) {
  // File-store families send a multipart content type, report nothing to reachability, and repeat
  // a 5xx answer at the same address instead of switching servers.
  const bool file_store = family_ == ApiFamily::kStorage || family_ == ApiFamily::kIpfs;
  bool server_retried = false;
  bool token_retried = false;
  for (;;) {
    // Checked at the top of every pass, including the passes that follow a continue.
    if (watch_.aborted()) co_return std::nullopt;
    HttpRequest request;
    request.method = method;
    // Rebuilt on each pass: base_url_ and token_ may have changed, and the previous request was
    // moved into send.
    request.url = withQuery(base_url_ + path, options.query);
    if (file_store) {
      request.headers.push_back({"Content-Type", "multipart/form-data"});
    } else {
      request.headers.push_back({"Content-type", "application/json"});
    }
    if (token_) request.headers.push_back({"Authorization", "Bearer " + *token_});
    for (const auto& h : options.headers) request.headers.push_back(h);
    if (body.json) request.body = boost::json::serialize(*body.json);
    // Copy-assigned rather than moved, because a repeated pass needs the parts again.
    request.multipart = body.parts;
    request.upload_progress = options.upload_progress;

    HttpResponse response;
    try {
      response = co_await ctx_->http.send(std::move(request), signal_);
    } catch (const boost::system::system_error& e) {
      // A cancellation with our own signal fired becomes an empty result; any other transport
      // failure marks the server unreachable (except for file stores) and is rethrown.
      if (isCancelled(e) && watch_.aborted()) co_return std::nullopt;
      if (!isCancelled(e) && !file_store) ctx_->reachability.unreachable();
      throw;
    }
    if (watch_.aborted()) co_return std::nullopt;
    // Any answer, even an error status, shows the server was reached.
    if (!file_store) ctx_->reachability.reached();
    if (response.status >= 200 && response.status < 300) {
      if (response.body.size() < kParseOnLoopBytes) co_return ApiResponse{response.status, parseBody(response.body)};
      // A long answer (a whole chat's messages) is parsed on a worker: the loop keeps drawing meanwhile.
      auto parse = [text = std::move(response.body)] { return parseBody(text); };
      // The body was moved into the worker's lambda; the signal is checked again afterwards
      // because it may have fired while parsing.
      boost::json::value parsed = co_await ctx_->workers.run(std::move(parse));
      if (watch_.aborted()) co_return std::nullopt;
      ApiResponse answer{response.status, std::move(parsed)};
      co_return answer;
    }
    const unsigned status = response.status;

    if (!file_store) {
      // A 500 makes the server forgotten but the call still ends in ApiError; only statuses above
      // 500 switch servers, once per call.
      if (status == 500) {
        co_await forgetServer(*ctx_);
      } else if (status > 500 && !server_retried) {
        server_retried = true;
        co_await forgetServer(*ctx_);
        std::string server;
        if (family_ == ApiFamily::kVelmora) {
          server = co_await getVelmoraServer(*ctx_);
        } else {
          server = co_await getAvailableServer(*ctx_);
        }
        // The new address gets the /api-general suffix whatever the family.
        base_url_ = server + "/api-general";
        continue;
      } else if (status == 401 && !token_retried && family_ != ApiFamily::kPublic && token_retry_allowed_) {
        token_retried = true;
        try {
          co_await refreshAllTokens(*ctx_);
        } catch (const boost::system::system_error& e) {
          // Cancellation escapes; any other refresh failure is swallowed.
          if (isCancelled(e)) throw;
        } catch (...) {
          // A failed refresh has already ended the session; the repeated request reports the outcome.
        }
        // An abort before the pause or during it ends the call with an empty result.
        if (watch_.aborted() || !co_await sleepUnlessAborted(kTokenRetryPause, signal_))
          co_return std::nullopt;
        token_ = co_await tokenFor(*ctx_, family_);
        // Without a token the session has ended: repeating the request could only fail the same way.
        if (token_) continue;
      }
    } else {
      // Here a 500 goes straight to ApiError, while a status above 500 is repeated once at the
      // same address.
      if (status > 500 && !server_retried) {
        server_retried = true;  // the file store has one address: repeat at once
        continue;
      }
      // A path containing "login/" never triggers a refresh, and unlike the other branch there is
      // no pause before repeating.
      if (status == 401 && !token_retried && token_retry_allowed_ &&
          path.find("login/") == std::string::npos) {
        token_retried = true;
        try {
          co_await refreshAllTokens(*ctx_);
        } catch (const boost::system::system_error& e) {
          if (isCancelled(e)) throw;
        } catch (...) {
        }
        token_ = co_await tokenFor(*ctx_, family_);
        if (token_) continue;
      }
    }
    // Reached when no retry applies or its one chance is spent: a second 503 after a server
    // switch, or a 401 after a refresh, ends here.
    throw ApiError(status, parseBody(response.body));
  }
}

Task<std::optional<ApiClient>> generalAPI(Context& ctx, const AbortSignal* signal) {
  // With no stored token there is no client: the result is empty rather than an unauthenticated
  // client.
  auto token = co_await chosenToken(ctx);
  if (!token) co_return std::nullopt;
  auto server = co_await getAvailableServer(ctx);
  co_return ApiClient(ctx, ApiFamily::kGeneral, server + "/api-general", std::move(token), signal);
}

Task<std::optional<ApiClient>> velmoraAPI(Context& ctx, const AbortSignal* signal) {
  auto token = co_await accessToken(ctx);
  if (!token) co_return std::nullopt;
  auto server = co_await getVelmoraServer(ctx);
  co_return ApiClient(ctx, ApiFamily::kVelmora, server + "/api-general", std::move(token), signal);
}

Task<std::optional<ApiClient>> publicAPI(Context& ctx, const AbortSignal* signal) {
  auto server = co_await getAvailableServer(ctx);
  // The public family needs no stored token, so it always yields a client.
  co_return ApiClient(ctx, ApiFamily::kPublic, server + "/api-general", std::nullopt, signal);
}

Task<std::optional<ApiClient>> storageAPI(Context& ctx, const AbortSignal* signal) {
  auto token = co_await chosenToken(ctx);
  if (!token) co_return std::nullopt;
  // The file-store families take their address from the settings rather than from server
  // selection.
  co_return ApiClient(ctx, ApiFamily::kStorage, withSuffix(ctx.settings.storage_url, "/api-sfs"),
                      std::move(token), signal);
}

Task<std::optional<ApiClient>> ipfsAPI(Context& ctx, const AbortSignal* signal) {
  auto token = co_await chosenToken(ctx);
  if (!token) co_return std::nullopt;
  co_return ApiClient(ctx, ApiFamily::kIpfs, withSuffix(ctx.settings.files_url, "/api-dfs"), std::move(token),
                      signal);
}

// Keeps the RFC 3986 unreserved characters and escapes every other byte as uppercase %XX, so a
// space becomes "%20" and UTF-8 "é" becomes "%C3%A9".
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High nibble, then low nibble: '/' (0x2F) becomes "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace velmora::core
