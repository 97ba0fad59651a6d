/*
 * Sends HTTP/1.1 requests as coroutines over plain TCP or TLS and keeps keep-alive connections in
 * idle pools keyed by scheme, host and port. HttpClient::send parses the URL into a Target, takes
 * a pooled connection that stillOpen accepts or makes a new one, connects it (resolve, TLS server
 * name and host check, handshake) and then lets exchange write the head and either the body or a
 * streamed multipart body before reading the answer under a body limit. An InFlight record, hooked
 * to the caller's AbortSignal and to the client's closing signal, lets an abort cancel resolving
 * and close the socket at any point. A reused connection that fails an idempotent request before
 * any answer byte is tried once more on a new connection, and transport errors leave through
 * throwTransport as aborted, timed out or failed.
 */
#include "core/net/http_client.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/net/net_detail.h"
#include "core/net/transfers.h"
#include "core/store/cipher_envelope.h"

namespace velmora::core {

namespace net_detail {

Target parseTarget(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "malformed URL");
  const std::string scheme(parsed->scheme());
  Target t;
  if (scheme == "https" || scheme == "wss") {
    t.tls = true;
  } else if (scheme != "http" && scheme != "ws") {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "unsupported URL scheme");
  }
  if (parsed->host_type() == boost::urls::host_type::ipv6) {
    // An IPv6 host is stored as its bare address for resolving and SNI, while host_header keeps
    // the encoded host and port.
    t.host = parsed->host_ipv6_address().to_string();
  } else {
    t.host = std::string(parsed->encoded_host());
  }
  if (t.host.empty())
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "URL without host");
  t.port = parsed->has_port() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.target = std::string(parsed->encoded_path());
  if (t.target.empty()) t.target = "/";
  if (parsed->has_query()) t.target += "?" + std::string(parsed->encoded_query());
  t.host_header = std::string(parsed->encoded_host_and_port());
  t.pool_key = (t.tls ? "https://" : "http://") + t.host + ":" + t.port;
  return t;
}

asio::awaitable<tcp::resolver::results_type> resolve(const Target& target, tcp::resolver& resolver) {
  if (isLoopbackName(target.host)) {
    const auto port = static_cast<unsigned short>(std::stoul(target.port));
    co_return tcp::resolver::results_type::create(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                                  target.host, target.port);
  }
  co_return co_await resolver.async_resolve(target.host, target.port, asio::use_awaitable);
}

ssl::context makeTlsContext(const HttpClientOptions& options) {
  ssl::context ctx(ssl::context::tls_client);
  // Leaves TLS 1.2 or later as the only protocols, and peer verification makes the handshake fail
  // on an unverifiable certificate.
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  ctx.set_default_verify_paths();
  // Only a test build may trust an extra CA (the stand-in's); a production build trusts the system only.
  if (options.test_build && !options.ca_file.empty()) ctx.load_verify_file(options.ca_file);
  ctx.set_verify_mode(ssl::verify_peer);
  return ctx;
}

// Streams are created only if the connection has none yet; for TLS the server name must be set
// before the handshake, and the verify callback rejects a certificate that does not name the host.
asio::awaitable<void> connect(Connection& conn, const Target& target, tcp::resolver& resolver,
                              ssl::context& tls) {
  auto ex = co_await asio::this_coro::executor;
  auto endpoints = co_await resolve(target, resolver);
  if (!target.tls) {
    if (!conn.plain) conn.plain = std::make_unique<beast::tcp_stream>(ex);
    co_await conn.plain->async_connect(endpoints, asio::use_awaitable);
    co_return;
  }
  if (!conn.secure) conn.secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(ex, tls);
  if (!SSL_set_tlsext_host_name(conn.secure->native_handle(), target.host.c_str())) {
    throw std::system_error(std::make_error_code(std::errc::protocol_error), "TLS set-up failed");
  }
  conn.secure->set_verify_callback(ssl::host_name_verification(target.host));
  co_await beast::get_lowest_layer(*conn.secure).async_connect(endpoints, asio::use_awaitable);
  co_await conn.secure->async_handshake(ssl::stream_base::client, asio::use_awaitable);
}

// The abort flag takes precedence, so an interrupted request reports operation_aborted even when
// its socket failed with another error.
void throwTransport(const boost::system::error_code& ec, bool aborted) {
  if (aborted || ec == asio::error::operation_aborted) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  if (ec == beast::error::timeout)
    throw std::system_error(std::make_error_code(std::errc::timed_out), "request timed out");
  throw std::system_error(static_cast<std::error_code>(ec), "request failed");
}

}  // namespace net_detail

namespace {

using namespace net_detail;
namespace http = boost::beast::http;
// Upload files are read and written in pieces of at most 64 KiB.
constexpr std::size_t kChunk = 64 * 1024;

// E.g. a"b followed by a line break becomes a%22b, so a name can neither close the quoted
// parameter nor start a new header line.
std::string headerSafe(std::string_view text) {
  // Names go inside a quoted header parameter: no quotes, no line breaks.
  std::string out;
  for (char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c != '\r' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

// multipartLength sizes the body with this same function, so the declared Content-Length matches
// what writeMultipart sends; a file part without a filename uses the file's own name.
std::string partHead(const MultipartPart& part, std::string_view boundary) {
  std::string head = "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" +
                     headerSafe(part.name) + "\"";
  if (part.file) {
    const auto filename = part.filename.empty() ? part.file->filename().string() : part.filename;
    head += "; filename=\"" + headerSafe(filename) + "\"\r\nContent-Type: " + headerSafe(part.content_type);
  }
  return head + "\r\n\r\n";
}

std::string closing(std::string_view boundary) { return "--" + std::string(boundary) + "--\r\n"; }

// Eighteen random bytes encode to exactly 24 Base64 characters with no padding, and + and / are
// replaced so the boundary stays a plain token.
std::string randomBoundary() {
  std::array<std::uint8_t, 18> bytes{};
  randomBytes(bytes);
  std::string b64 = base64Encode(bytes);
  for (char& c : b64) {
    if (c == '+' || c == '/') c = '-';
  }
  return "----velmora" + b64;
}

template <class Stream>
asio::awaitable<void> writeMultipart(Stream& stream, const std::vector<MultipartPart>& parts,
                                     const std::string& boundary, const HttpRequest& request) {
  std::vector<char> chunk;
  // The total is computed only when someone listens; progress reports bytes written so far, heads
  // and separators included.
  const auto total = request.upload_progress ? multipartLength(parts, boundary) : 0;
  std::uint64_t written = 0;
  const auto progress = [&](std::size_t bytes) {
    written += bytes;
    if (request.upload_progress) request.upload_progress(written, total);
  };
  for (const auto& part : parts) {
    const auto head = partHead(part, boundary);
    co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
    progress(head.size());
    if (part.file) {
      std::ifstream in(*part.file, std::ios::binary);
      if (!in)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "upload file");
      // The size is taken before reading and the loop stops there, so a file that grows still
      // sends exactly the declared length, while one that shrinks throws rather than sending a
      // short body.
      const auto expected = std::filesystem::file_size(*part.file);
      std::uint64_t sent = 0;
      chunk.resize(kChunk);
      while (sent < expected) {
        in.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(kChunk, expected - sent)));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
          throw std::system_error(std::make_error_code(std::errc::io_error), "upload file shrank");
        co_await asio::async_write(stream, asio::buffer(chunk.data(), got), asio::use_awaitable);
        sent += got;
        progress(got);
      }
    } else {
      co_await asio::async_write(stream, asio::buffer(part.value), asio::use_awaitable);
      progress(part.value.size());
    }
    co_await asio::async_write(stream, asio::buffer("\r\n", 2), asio::use_awaitable);
    progress(2);
  }
  const auto tail = closing(boundary);
  co_await asio::async_write(stream, asio::buffer(tail), asio::use_awaitable);
  progress(tail.size());
}

template <class Stream>
asio::awaitable<HttpResponse> exchange(Stream& stream, beast::flat_buffer& buffer, const HttpRequest& request,
                                       const Target& target, std::size_t body_limit, bool& got_bytes,
                                       bool& keep_alive) {
  const auto verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "method");
  // Caller headers are set after Host and User-Agent, so a caller header with either name replaces
  // it.
  http::request<http::empty_body> head{verb, target.target, 11};
  head.set(http::field::host, target.host_header);
  head.set(http::field::user_agent, "velmora-desktop");
  for (const auto& h : request.headers) head.set(h.name, h.value);
  std::string boundary;
  if (!request.multipart.empty()) {
    boundary = randomBoundary();
    head.set(http::field::content_type, "multipart/form-data; boundary=" + boundary);
    head.content_length(multipartLength(request.multipart, boundary));
  } else if (!request.body.empty() || verb == http::verb::post || verb == http::verb::put ||
             verb == http::verb::patch) {
    head.content_length(request.body.size());
  }
  head.keep_alive(true);
  http::request_serializer<http::empty_body> serializer(head);
  co_await http::async_write_header(stream, serializer, asio::use_awaitable);
  if (!request.multipart.empty()) {
    co_await writeMultipart(stream, request.multipart, boundary, request);
  } else if (!request.body.empty()) {
    co_await asio::async_write(stream, asio::buffer(request.body), asio::use_awaitable);
  }

  http::response_parser<http::string_body> parser;
  parser.body_limit(body_limit);
  // A HEAD answer may declare a length but carries no body, so the parser must not wait for one.
  if (verb == http::verb::head) parser.skip(true);
  boost::system::error_code ec;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // Recorded before the error is thrown, so send can tell a connection that died unused from one
  // whose answer was cut off.
  got_bytes = parser.got_some();
  if (ec) throw boost::system::system_error(ec);
  auto& res = parser.get();
  HttpResponse out;
  out.status = res.result_int();
  for (const auto& field : res)
    out.headers.push_back({std::string(field.name_string()), std::string(field.value())});
  out.body = std::move(res.body());
  keep_alive = res.keep_alive();
  co_return out;
}

// What an abort has to interrupt while a request is on its way.
struct InFlight {
  tcp::resolver* resolver = nullptr;
  Connection* conn = nullptr;
  bool aborted = false;
  // Setting aborted first lets send report the abort whatever error the interrupted operation ends
  // with; closing the socket ends pending reads and writes.
  void interrupt() {
    aborted = true;
    if (resolver) resolver->cancel();
    if (conn) {
      boost::system::error_code ignored;
      conn->lowest().socket().close(ignored);
    }
  }
};

// POST and PATCH are left out, so a failure on them is never resent.
bool idempotent(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS";
}

// An idle connection the server has closed (or written to unasked) is not used again.
bool stillOpen(Connection& conn) {
  auto& socket = conn.lowest().socket();
  if (!socket.is_open()) return false;
  char byte;
  // A non-blocking peek returns -1 with EAGAIN or EWOULDBLOCK only on an open socket with nothing
  // to read; 0 (peer closed), unasked data or any other error all discard the connection.
  const auto n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

bool isLoopbackName(std::string_view host) {
  auto lower = std::string(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.ends_with('.')) lower.pop_back();
  // Case is ignored and one trailing dot dropped: "LocalHost." and "api.localhost" qualify,
  // "localhost.example" does not.
  return lower == "localhost" || lower.ends_with(".localhost");
}

std::uint64_t multipartLength(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  std::uint64_t total = 0;
  for (const auto& part : parts) {
    // The 2 counts the CRLF written after each part's body; file sizes are read now and must still
    // hold when the body is written.
    total += partHead(part, boundary).size() + 2;
    total += part.file ? std::filesystem::file_size(*part.file) : part.value.size();
  }
  return total + closing(boundary).size();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    // Names compare case-insensitively and only the first of repeated headers is returned.
    if (beast::iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(boost::asio::any_io_executor ex, HttpClientOptions options)
    : impl_(std::make_shared<Impl>(std::move(ex), std::move(options))) {}

// Aborting closing interrupts every request in flight; their frames hold their own reference to
// Impl, so it outlives the client.
HttpClient::~HttpClient() { impl_->closing.abort(); }

std::size_t HttpClient::idleConnections() const {
  std::size_t n = 0;
  for (const auto& [key, list] : impl_->idle) n += list.size();
  return n;
}

boost::asio::any_io_executor HttpClient::executor() const { return impl_->ex; }
const HttpClientOptions& HttpClient::options() const { return impl_->options; }

Task<HttpResponse> HttpClient::send(HttpRequest request, const AbortSignal* signal) {
  if (signal && signal->aborted()) throw boost::system::system_error(asio::error::operation_aborted);
  const Target target = parseTarget(request.url);
  auto ex = co_await asio::this_coro::executor;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // One deadline covers every attempt, connecting included.
  if (request.timeout) deadline = std::chrono::steady_clock::now() + *request.timeout;

  // Kept by this frame: the client may be destroyed while the request waits.
  const std::shared_ptr<Impl> impl = impl_;
  // A file going up counts as a running transfer until its answer is in.
  std::optional<TransferScope> transfer;
  if (!request.multipart.empty()) transfer.emplace();
  InFlight in_flight;
  AbortSignal::Registration registration;
  // Both registrations capture in_flight by reference and live as long as this frame, so an abort
  // reaches whichever attempt is running.
  if (signal) registration = signal->onAbort([&in_flight] { in_flight.interrupt(); });
  AbortSignal::Registration closing = impl->closing.onAbort([&in_flight] { in_flight.interrupt(); });

  // A pooled connection may have been closed by the server while idle; a request that fails on one before
  // any answer arrived is sent once more on a fresh connection.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Connection> conn;
    auto& idle = impl->idle[target.pool_key];
    // Only the first attempt takes from the pool, newest connection first, dropping each one
    // stillOpen rejects.
    while (attempt == 0 && !conn && !idle.empty()) {
      conn = std::move(idle.back());
      idle.pop_back();
      if (!stillOpen(*conn)) conn.reset();
    }
    if (!conn) {
      conn = std::make_unique<Connection>();
    }
    tcp::resolver resolver(ex);
    in_flight.conn = conn.get();
    in_flight.resolver = &resolver;
    bool got_bytes = false, keep_alive = false;
    std::optional<HttpResponse> response;
    boost::system::error_code failure;
    std::exception_ptr other;
    try {
      if (!conn->reused) {
        if (target.tls) {
          conn->secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(ex, impl->tls);
        } else {
          conn->plain = std::make_unique<beast::tcp_stream>(ex);
        }
      }
      // The expiry is set on every attempt because a pooled connection was left with
      // expires_never.
      if (deadline) {
        conn->lowest().expires_at(*deadline);
      } else {
        conn->lowest().expires_never();
      }
      if (!conn->reused) co_await connect(*conn, target, resolver, impl->tls);
      if (conn->secure) {
        response = co_await exchange(*conn->secure, conn->buffer, request, target, impl->options.body_limit,
                                     got_bytes, keep_alive);
      } else {
        response = co_await exchange(*conn->plain, conn->buffer, request, target, impl->options.body_limit,
                                     got_bytes, keep_alive);
      }
    } catch (const boost::system::system_error& e) {
      failure = e.code();
    } catch (...) {
      other = std::current_exception();
    }
    // Cleared before the resolver goes out of scope, so a later abort touches no dead object.
    in_flight.conn = nullptr;
    in_flight.resolver = nullptr;
    if (in_flight.aborted) throwTransport(asio::error::operation_aborted, true);
    if (other) std::rethrow_exception(other);
    if (failure) {
      // Only a request that may be repeated safely is sent again: the server may have acted on a POST
      // whose answer was lost.
      const bool stale = conn->reused && !got_bytes && idempotent(request.method) &&
                         failure != beast::error::timeout && failure != asio::error::operation_aborted;
      if (stale && attempt == 0) continue;
      throwTransport(failure, false);
    }
    // The connection is kept only while the pool is below max_idle_per_host; otherwise it is
    // destroyed here, which closes it.
    if (keep_alive) {
      conn->lowest().expires_never();
      conn->reused = true;
      auto& pool = impl->idle[target.pool_key];
      if (pool.size() < impl->options.max_idle_per_host) pool.push_back(std::move(conn));
    }
    co_return std::move(*response);
  }
}

}  // namespace velmora::core
