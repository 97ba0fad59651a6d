#pragma once

// Private to core/net: Beast, Asio SSL and the pieces the HTTP and WebSocket clients share.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/runtime/abort_signal.h"

namespace velmora::core::net_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

struct Target {
  bool tls = false;
  std::string host;  // for resolving and certificate checks
  std::string port;
  std::string target;       // path and query
  std::string host_header;  // as the URL wrote it
  std::string pool_key;
};

// http/https (and ws/wss for channels); throws std::system_error(invalid_argument) otherwise.
Target parseTarget(std::string_view url);

// Resolves (or maps "*.localhost" to loopback), connects and, for TLS, handshakes with SNI and host name
// verification. `resolver` lets the caller interrupt the look-up.
asio::awaitable<tcp::resolver::results_type> resolve(const Target& target, tcp::resolver& resolver);
ssl::context makeTlsContext(const HttpClientOptions& options);

// A connection of the pool: a plain stream, or TLS over one.
struct Connection {
  std::unique_ptr<beast::tcp_stream> plain;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure;
  beast::flat_buffer buffer;
  bool reused = false;
  beast::tcp_stream& lowest() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
};

asio::awaitable<void> connect(Connection& conn, const Target& target, tcp::resolver& resolver,
                              ssl::context& tls);

// Turns a Beast/Asio failure into the error the callers see.
[[noreturn]] void throwTransport(const boost::system::error_code& ec, bool aborted);

}  // namespace velmora::core::net_detail

namespace velmora::core {

struct HttpClient::Impl {
  Impl(boost::asio::any_io_executor ex_, HttpClientOptions options_)
      : ex(std::move(ex_)), options(std::move(options_)), tls(net_detail::makeTlsContext(options)) {}
  boost::asio::any_io_executor ex;
  HttpClientOptions options;
  boost::asio::ssl::context tls;
  std::map<std::string, std::deque<std::unique_ptr<net_detail::Connection>>> idle;
  // Fired when the client is destroyed: requests still in flight are interrupted.
  AbortSignal closing;
};

}  // namespace velmora::core
