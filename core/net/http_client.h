#pragma once

// HTTP(S)/1.1 client of the core loop: keep-alive connections pooled per host, cancellation through an
// AbortSignal, an optional overall time-out, certificates checked against the system store (test builds may
// add one CA file), "*.localhost" resolved to 127.0.0.1, JSON or multipart bodies with file parts streamed
// from disk a chunk at a time.
//
// Transport failures throw std::system_error (std::errc::timed_out on time-out). Cancellation throws
// boost::system::system_error with operation_aborted, which spawn() treats as silent.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {

struct HttpHeader {
  std::string name;
  std::string value;
};

// One part of a multipart/form-data body: a text field, or a file streamed from disk.
struct MultipartPart {
  std::string name;
  std::string value;
  std::optional<std::filesystem::path> file;
  std::string filename;  // defaults to the file's name
  std::string content_type = "application/octet-stream";
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute: http(s)://host[:port]/path?query
  std::vector<HttpHeader> headers;
  std::string body;                      // sent as is; give a Content-Type header with it
  std::vector<MultipartPart> multipart;  // non-empty: a multipart/form-data body instead of `body`
  std::optional<std::chrono::milliseconds> timeout;  // for the whole exchange
  // Called on the loop as a multipart body goes out: bytes sent so far of the body's total.
  std::function<void(std::uint64_t sent, std::uint64_t total)> upload_progress;
};

struct HttpResponse {
  unsigned status = 0;
  std::vector<HttpHeader> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct HttpClientOptions {
  bool test_build = false;
  std::string ca_file;  // extra trust anchor; honoured only in test builds
  std::size_t max_idle_per_host = 6;
  std::size_t body_limit = 512u * 1024 * 1024;
};

// Host to connect to: "*.localhost" and "localhost" name loopback (RFC 6761) without asking a resolver.
bool isLoopbackName(std::string_view host);

class HttpClient {
 public:
  HttpClient(boost::asio::any_io_executor ex, HttpClientOptions options = {});
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Loop thread only.
  Task<HttpResponse> send(HttpRequest request, const AbortSignal* signal = nullptr);
  // Idle pooled connections (for tests and diagnostics).
  std::size_t idleConnections() const;
  boost::asio::any_io_executor executor() const;
  const HttpClientOptions& options() const;

 private:
  friend class WebSocketClient;
  struct Impl;
  // Shared with the requests in flight: one may resume after the client is gone and must still find its
  // connection pool and TLS context (it then fails as aborted).
  std::shared_ptr<Impl> impl_;
};

// The body of a multipart request as it goes on the wire, for one boundary (exposed for tests).
std::uint64_t multipartLength(const std::vector<MultipartPart>& parts, std::string_view boundary);

}  // namespace velmora::core
