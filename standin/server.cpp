/*
 * Serves HTTP, or HTTPS after useTls, on one loopback socket driven by a single-threaded
 * io_context. listen binds the socket and queues the accept loop, and each accepted socket gets
 * its own coroutine session that may complete a TLS handshake before running serve. serve reads
 * one request at a time under header and body limits and lets the optional TestControl record it
 * or inject a fault. It hands WebSocket upgrades to the meeting or channel sessions, sends the
 * Router's answer for everything else, and repeats while keep-alive holds. SIGINT or SIGTERM
 * closes the acceptor and every channel, and the loop stops 100 ms later.
 */
#include "standin/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <iostream>
#include <type_traits>

#include "standin/channel_session.h"
#include "standin/meeting_session.h"
#include "standin/wire.h"

namespace velmora::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// Each expires_after on the lowest layer restarts the deadline: kIdleTimeout covers one request's
// header and body, kHandshakeTimeout covers the TLS handshake, and kCloseTimeout covers draining
// input and the TLS shutdown.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(5);

// "/ws/<topic>/" → topic; "/__standin/push/" → the push listeners; otherwise nothing.
std::optional<std::string> channelTopic(const std::string& path) {
  // Both spellings of the push path map to kPushTopic; the loopback check for it is made by the
  // caller.
  if (path == "/__standin/push/" || path == "/__standin/push") return std::string(kPushTopic);
  if (!path.starts_with("/ws/")) return std::nullopt;
  // Strips "/ws/" and one trailing slash, so "/ws/abc/" and "/ws/abc" both give "abc", which must
  // then pass isChannelTopic.
  std::string topic = path.substr(4);
  if (topic.ends_with('/')) topic.pop_back();
  if (!isChannelTopic(topic)) return std::nullopt;
  return topic;
}

// Built outside the coroutines: GCC 12 miscompiles brace-initialised JSON inside a coroutine body.
Response detailResponse(int status, std::string_view detail) {
  return Response::json(status, json::object{{"detail", detail}});
}

// A fault without its own body answers with a generic detail object at the fault's status.
Response faultResponse(const Fault& fault) {
  return Response::json(fault.status,
                        fault.body ? *fault.body : json::value(json::object{{"detail", "Injected fault."}}));
}

}  // namespace

// Only references are stored for backend, router and hub, so they must outlive the Server; the
// io_context hint of 1 matches the single thread that calls run.
struct Server::Impl {
  Backend& backend;
  Router& router;
  ChannelHub& hub;
  TestControl* control;
  // While this is null, upgrade requests on meeting paths fall through to the channel check.
  MeetingHub* meetings = nullptr;
  std::optional<ssl::context> tls;  // set: HTTPS and WSS instead of HTTP and WS
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io, SIGINT, SIGTERM};

  // Ends when async_accept fails, as it does once the signal handler closes the acceptor; each
  // connection is spawned detached and not tracked afterwards.
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  template <class Stream>
  asio::awaitable<void> writeResponse(Stream& stream, Response response, unsigned version, bool keep_alive,
                                      bool head = false) {
    // Route headers are set after the defaults, so a route can replace content type or
    // cache-control; prepare_payload then derives Content-Length from the body.
    http::response<http::string_body> message{static_cast<http::status>(response.status), version};
    message.set(http::field::server, "velmora-standin");
    message.set(http::field::content_type, response.content_type);
    message.set(http::field::cache_control, "no-store");
    for (const auto& [name, value] : response.headers) message.set(name, value);
    message.body() = std::move(response.body);  // a long list's text is not copied again
    message.keep_alive(keep_alive);
    message.prepare_payload();
    if (head) {
      // The answer to HEAD carries the headers only: a body after them would be read as the start of the
      // next answer on a kept-alive connection.
      http::response<http::empty_body> bare{message.base()};
      co_await http::async_write(stream, bare, asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
  }

  // After refusing a request, read what the client is still sending so that it gets the answer instead of a
  // connection reset.
  template <class Stream>
  static asio::awaitable<void> discardInput(Stream& stream) {
    // Only the send side is shut, so the answer already written still reaches the peer; input is
    // then read in 64 KiB chunks until error, EOF, the close timeout or about kUploadLimit bytes.
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
    beast::get_lowest_layer(stream).expires_after(kCloseTimeout);
    std::vector<char> sink(64 * 1024);
    std::size_t total = 0;
    while (total < kUploadLimit) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      total += n;
    }
  }

  // Timing starts after the body has been read, so upload time is not included; status 0 marks a
  // connection dropped by a fault.
  void accessLog(const Request& request, int status, std::chrono::steady_clock::time_point start) {
    // Method, path and status only: tokens travel in headers and bodies, which are never written here.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const std::string line = "velmora-standin: " + request.method + ' ' + request.path + ' ' +
                             std::to_string(status) + ' ' + std::to_string(ms) + "ms\n";
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  }

  // The end of an answer that closes the connection: the send side of plain TCP, TLS's close_notify.
  static asio::awaitable<void> endOutput(beast::tcp_stream& stream) {
    // Plain TCP has nothing more to flush, so this completes at once after the half-close.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    co_return;
  }
  // Sends close_notify and waits for the peer's, bounded by kCloseTimeout; a failure is ignored.
  static asio::awaitable<void> endOutput(TlsStream& stream) {
    beast::get_lowest_layer(stream).expires_after(kCloseTimeout);
    co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
  }

  asio::awaitable<void> session(tcp::socket socket) {
    beast::error_code endpoint_ec;
    const auto endpoint = socket.remote_endpoint(endpoint_ec);
    // An empty string when the peer address cannot be read; the result feeds toRequest and the
    // loopback check for the push topic.
    const std::string remote = endpoint_ec ? std::string{} : endpoint.address().to_string();
    if (!tls) {
      beast::tcp_stream stream(std::move(socket));
      co_await serve(stream, remote);
      co_return;
    }
    TlsStream stream(std::move(socket), *tls);
    // Only the handshake runs under kHandshakeTimeout; serve replaces the deadline with
    // kIdleTimeout before each request.
    beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
    // A client that does not accept the certificate ends the connection here.
    auto [handshake_ec] =
        co_await stream.async_handshake(ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (handshake_ec) co_return;
    co_await serve(stream, remote);
  }

  // Requests of one connection, plain or TLS, until it closes or turns into a channel.
  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, const std::string& remote) {
    // The buffer outlives each parser, so bytes already read past one request, such as a pipelined
    // next request, stay available for the next pass.
    beast::flat_buffer buffer;
    for (;;) {
      // A fresh parser is made for each request, since a beast parser handles a single message.
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      // The real limit is set once the target is known; a declared length is checked right after the header.
      parser.body_limit(kUploadLimit);
      beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
      auto [header_ec, header_n] =
          co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (header_ec) {
        // An oversized header gets a 431 marked HTTP/1.1 without keep-alive; any other read error,
        // including the client closing between requests, ends the session silently.
        if (header_ec == http::error::header_limit) {
          co_await writeResponse(stream, detailResponse(431, "Request header too large."), 11, false);
        }
        co_return;
      }
      // A declared Content-Length above the per-target limit is refused before any body byte is
      // read; a chunked body that grows too large fails with body_limit in the read below.
      const std::size_t limit = bodyLimitFor(parser.get().target());
      parser.body_limit(limit);
      if (parser.content_length() && *parser.content_length() > limit) {
        co_await writeResponse(stream, detailResponse(413, "Request body too large."), parser.get().version(),
                               false);
        co_await discardInput(stream);
        co_return;
      }
      // Sent only after the length check, so a client that waits for it does not start uploading a
      // body that is about to be refused.
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        // curl and others wait for this before sending a larger body.
        http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
        co_await http::async_write(stream, go_on, asio::as_tuple(asio::use_awaitable));
      }
      auto [body_ec, body_n] =
          co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (body_ec) {
        if (body_ec == http::error::body_limit) {
          co_await writeResponse(stream, detailResponse(413, "Request body too large."),
                                 parser.get().version(), false);
          co_await discardInput(stream);
        }
        co_return;
      }
      const auto start = std::chrono::steady_clock::now();
      auto message = parser.release();
      const Request request = toRequest(message, remote);
      const bool keep_alive = message.keep_alive();

      bool drop_answer = false;
      // Requests under "/__standin/" are never recorded and never get faults.
      if (control != nullptr && !request.path.starts_with("/__standin/")) {
        control->record(request);
        // Fault kinds: kDrop closes at once and logs 0; kDropAnswer runs the route but closes
        // without answering; kStall waits stall_ms and then serves normally; any other kind
        // answers with the fault without calling the router.
        if (auto fault = control->take(request.method, request.path)) {
          drop_answer = fault->kind == Fault::Kind::kDropAnswer;
          if (fault->kind == Fault::Kind::kDrop) {
            accessLog(request, 0, start);
            beast::error_code ignored;
            beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(stream).close();
            co_return;
          }
          if (drop_answer) {
            // Handled below; only the answer is lost.
          } else if (fault->kind == Fault::Kind::kStall) {
            asio::steady_timer timer(io, std::chrono::milliseconds(fault->stall_ms));
            // The stall may be longer than the idle timeout, so the deadline is lifted; the next
            // request's pass sets kIdleTimeout again.
            beast::get_lowest_layer(stream).expires_never();
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          } else {
            accessLog(request, fault->status, start);
            co_await writeResponse(stream, faultResponse(*fault), message.version(), keep_alive,
                                   message.method() == http::verb::head);
            if (!keep_alive) co_return;
            continue;
          }
        }
      }

      // The meeting rooms are served over plain HTTP only, as the local meeting server runs.
      if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        // Checked before the channel branch and compiled only for plain TCP, so meeting upgrades
        // are never matched over TLS.
        if (websocket::is_upgrade(message) && meetings != nullptr && isMeetingSocket(request.path)) {
          accessLog(request, 101, start);
          stream.expires_never();
          // The socket moves into the WebSocket stream, leaving stream unusable, so the session
          // must return afterwards.
          co_await runMeetingSocket(websocket::stream<beast::tcp_stream>(std::move(stream)), std::move(message),
                                    request.path, *meetings);
          co_return;
        }
      }
      if (websocket::is_upgrade(message)) {
        const auto topic = channelTopic(request.path);
        // Both cases answer 404 and close the connection.
        if (!topic || (*topic == kPushTopic && !isLoopbackAddress(remote))) {
          accessLog(request, 404, start);
          co_await writeResponse(stream, detailResponse(404, "Not found."), message.version(), false);
          co_return;
        }
        accessLog(request, 101, start);
        // Without this, the HTTP idle deadline would cut a channel off 120 seconds after the
        // upgrade.
        beast::get_lowest_layer(stream).expires_never();
        co_await runChannel(websocket::stream<Stream>(std::move(stream)), std::move(message), *topic, backend,
                            hub);
        co_return;
      }

      // The route also runs for kDropAnswer, so its effects take place and the real status is
      // logged before the connection is closed unanswered.
      Response response = router.dispatch(request);
      accessLog(request, response.status, start);
      if (drop_answer) {
        beast::error_code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream).close();
        co_return;
      }
      co_await writeResponse(stream, std::move(response), message.version(), keep_alive,
                             message.method() == http::verb::head);
      if (!keep_alive) {
        // The output is ended with a TCP half-close or a TLS close_notify before the stream is
        // destroyed.
        co_await endOutput(stream);
        co_return;
      }
    }
  }
};

Server::Server(Backend& backend, Router& router, ChannelHub& hub, TestControl* control)
    : impl_(new Impl{backend, router, hub, control}) {}

Server::~Server() = default;

// Read on each upgrade, so it applies to requests served after the call.
void Server::setMeetings(MeetingHub* meetings) { impl_->meetings = meetings; }
void Server::useTls(const std::string& cert_file, const std::string& key_file) {
  // emplace replaces any earlier context; the options refuse SSLv2, SSLv3, TLS 1.0 and TLS 1.1.
  auto& ctx = impl_->tls.emplace(ssl::context::tls_server);
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  ctx.use_certificate_chain_file(cert_file);
  ctx.use_private_key_file(key_file, ssl::context::pem);
}

std::uint16_t Server::listen(std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  // Lets a restarted server bind the port again while old connections are still in TIME_WAIT.
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept loop and the signal wait are only queued here; nothing runs until run() drives the
  // io_context.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->signals.async_wait([this](const beast::error_code& ec, int) {
    if (ec) return;
    std::cerr << "velmora-standin: stopping\n";
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->hub.closeAll();
    // Give close frames a moment to leave, then end the loop.
    auto timer = std::make_shared<asio::steady_timer>(impl_->io, std::chrono::milliseconds(100));
    timer->async_wait([this, timer](const beast::error_code&) { impl_->io.stop(); });
  });
  return impl_->acceptor.local_endpoint().port();
}

// Blocks the calling thread until the signal handler stops the loop or no work remains.
void Server::run() { impl_->io.run(); }

}  // namespace velmora::standin
