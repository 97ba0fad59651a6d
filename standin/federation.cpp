/*
 * Turns the --enterprise-of URL into a loopback host and port, then asks that main back end who
 * owns a bearer token, over one blocking HTTP connection per call. parseMainBackend must have
 * succeeded before accountOfToken can be called, since the latter takes its result. Neither
 * function keeps any state between calls.
 */
#include "standin/federation.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/json.hpp>
#include <iostream>

namespace velmora::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;

std::optional<MainBackend> parseMainBackend(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  while (url.ends_with('/')) url.remove_suffix(1);
  // The last colon splits host from port, so a URL with no port is refused.
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string host(url.substr(0, colon));
  const std::string port(url.substr(colon + 1));
  if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
  // The port must be one to five decimal digits; its numeric range is not checked here.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return MainBackend{host, port};
}

std::optional<json::object> accountOfToken(const MainBackend& main, std::string_view token) {
  try {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    asio::ip::tcp::socket socket(io);
    // asio::connect tries each resolved endpoint in turn and throws if none accepts.
    asio::connect(socket, resolver.resolve(main.host, main.port));
    // The request runs on the server's one thread: a main back end that hangs must not hang this one.
    timeval limit{3, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The 11 selects HTTP/1.1, which is why a Host header is set next.
    http::request<http::empty_body> request(http::verb::get, "/api-general/account/v1/info/", 11);
    request.set(http::field::host, main.host + ":" + main.port);
    request.set(http::field::authorization, "Bearer " + std::string(token));
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    beast::error_code ignored;
    // The response is already complete at this point, so shutdown errors do not matter.
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    if (response.result() != http::status::ok) return std::nullopt;
    boost::system::error_code ec;
    auto body = json::parse(response.body(), ec);
    if (ec || !body.is_object()) return std::nullopt;
    // An account wrapped in a "data" object is unwrapped; any other JSON object body is returned
    // whole.
    if (auto* data = body.as_object().if_contains("data"); data && data->is_object()) return data->as_object();
    return body.as_object();
  } catch (const std::exception& e) {
    std::cerr << "velmora-standin: asking the main back end about a token failed: " << e.what() << '\n';
    return std::nullopt;
  }
}

}  // namespace velmora::standin
