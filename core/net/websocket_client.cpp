/*
 * Opens a WebSocket through the HTTP client's connect path and TLS context, then reads and writes
 * text frames on the resulting stream. Impl is held by shared_ptr, so coroutines in flight and the
 * abort hook (through a weak_ptr) can outlive the WebSocketClient object. After a successful
 * connect, `plain` or `secure` holds the stream. The abort hook sets `aborted`, cancels a resolve
 * in progress and closes the socket, and throwTransport later uses that flag to report a failure
 * as an abort. Writes and close take write_lock in turn; read takes no lock.
 */
#include "core/net/websocket_client.h"

#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/net/net_detail.h"
#include "core/runtime/offload.h"

namespace velmora::core {

using namespace net_detail;
namespace websocket = boost::beast::websocket;

struct WebSocketClient::Impl {
  // The shared_ptr copy of the HttpClient's Impl keeps its TLS context alive, so the `tls`
  // reference stays valid even after the HttpClient itself is destroyed.
  explicit Impl(HttpClient& http) : ex(http.executor()), http_impl(http.impl_), tls(http_impl->tls), write_lock(ex) {}
  asio::any_io_executor ex;
  std::shared_ptr<HttpClient::Impl> http_impl;  // keeps the TLS context for as long as this connection lives
  ssl::context& tls;
  std::unique_ptr<websocket::stream<beast::tcp_stream>> plain;
  std::unique_ptr<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
  AsyncMutex write_lock;
  // Abort hook installed by connect; reset in the destructor and after close, so the signal no
  // longer drops this connection afterwards.
  AbortSignal::Registration registration;
  tcp::resolver* resolver = nullptr;  // set while a connect is resolving
  // Set by cancel() or the abort hook; passed to throwTransport so a failure caused by either is
  // reported as an abort rather than a transport error.
  bool aborted = false;

  // Callers must first make sure a stream exists, as drop() does with its own check.
  beast::tcp_stream& lowest() {
    return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain);
  }
  // Closing the TCP socket makes every pending read, write or handshake complete with an error;
  // the stream objects stay allocated, so later calls still find them and fail on the closed
  // socket.
  void drop() {
    if (!plain && !secure) return;
    boost::system::error_code ignored;
    lowest().socket().close(ignored);
  }
  // Read and write throw not_connected when connect never created a stream or a failed connect
  // reset both.
  void check() const {
    if (!plain && !secure)
      throw std::system_error(std::make_error_code(std::errc::not_connected), "channel closed");
  }
};

WebSocketClient::WebSocketClient(HttpClient& http) : impl_(std::make_shared<Impl>(http)) {}

WebSocketClient::~WebSocketClient() {
  // The hook is removed first, so a later abort no longer touches this Impl, which coroutines
  // still holding a copy may keep alive; those coroutines then resume with errors from the closed
  // socket.
  impl_->registration.reset();
  impl_->drop();
}

bool WebSocketClient::isOpen() const {
  // After drop() the socket is closed, so this turns false even though the stream object remains.
  if (impl_->secure) return impl_->secure->is_open();
  return impl_->plain && impl_->plain->is_open();
}

void WebSocketClient::cancel() {
  impl_->aborted = true;
  impl_->drop();
}

Task<void> WebSocketClient::connect(std::string url, std::vector<HttpHeader> headers,
                                    const AbortSignal* signal,
                                    std::optional<std::chrono::milliseconds> timeout) {
  // The local copy keeps the Impl alive for the whole coroutine, even if the WebSocketClient is
  // destroyed while it is suspended.
  auto impl = impl_;
  // A signal that has already fired fails at once, before the URL is parsed or anything is
  // resolved.
  if (signal && signal->aborted()) throw boost::system::system_error(asio::error::operation_aborted);
  const Target target = parseTarget(url);
  // The resolver lives in this coroutine frame; `impl->resolver` points at it only while
  // connecting, so the abort hook can cancel the look-up.
  tcp::resolver resolver(impl->ex);
  if (signal) {
    std::weak_ptr<Impl> weak = impl;
    // The hook holds only a weak_ptr: once every owner of the Impl is gone, firing the signal
    // finds nothing to lock and does nothing.
    impl->registration = signal->onAbort([weak] {
      if (auto i = weak.lock()) {
        i->aborted = true;
        if (i->resolver) i->resolver->cancel();
        i->drop();
      }
    });
  }
  // Applied to the upgrade request: a fixed User-Agent first, then the caller's headers, which
  // replace it if one has the same name because set() overwrites same-named fields.
  auto decorate = [&headers, &target](websocket::request_type& req) {
    req.set(boost::beast::http::field::user_agent, "velmora-desktop");
    for (const auto& h : headers) req.set(h.name, h.value);
    (void)target;
  };
  try {
    Connection conn;
    if (target.tls) {
      conn.secure = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(impl->ex, impl->tls);
    } else {
      conn.plain = std::make_unique<beast::tcp_stream>(impl->ex);
    }
    if (timeout) {
      // The deadline is set on the TCP stream and applies to its operations until expires_never
      // clears it after the WebSocket handshake.
      conn.lowest().expires_after(*timeout);
    }
    impl->resolver = &resolver;
    // While connecting, an abort must reach the connection's own socket.
    auto& socket = conn.lowest().socket();
    // Until the connected stream is moved into Impl, drop() cannot see this socket, so a second
    // hook closes it directly; it is reset before the move, while the reference still names the
    // live socket.
    auto early = signal ? signal->onAbort([&socket] {
      boost::system::error_code ignored;
      socket.close(ignored);
    })
                        : AbortSignal::Registration{};
    try {
      co_await net_detail::connect(conn, target, resolver, impl->tls);
    } catch (...) {
      // Cleared on both paths so the abort hook never cancels a resolver whose frame has ended.
      impl->resolver = nullptr;
      throw;
    }
    impl->resolver = nullptr;
    early.reset();
    // The connected stream is moved into a websocket stream held by Impl; from here on drop() and
    // the abort hook reach it.
    if (conn.secure) {
      impl->secure =
          std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(std::move(*conn.secure));
      impl->secure->set_option(websocket::stream_base::decorator(decorate));
      co_await impl->secure->async_handshake(target.host_header, target.target, asio::use_awaitable);
      // The time-out covered the opening; from here on the channel's own keep-alive pings watch it.
      beast::get_lowest_layer(*impl->secure).expires_never();
      impl->secure->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    } else {
      impl->plain = std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(*conn.plain));
      impl->plain->set_option(websocket::stream_base::decorator(decorate));
      co_await impl->plain->async_handshake(target.host_header, target.target, asio::use_awaitable);
      // The time-out covered the opening; from here on the channel's own keep-alive pings watch it.
      beast::get_lowest_layer(*impl->plain).expires_never();
      impl->plain->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    }
  } catch (const boost::system::system_error& e) {
    // A failure leaves no stream behind, so check() reports not_connected and isOpen() is false;
    // throwTransport then reports the code as an abort if `aborted` was set.
    impl->plain.reset();
    impl->secure.reset();
    throwTransport(e.code(), impl->aborted);
  }
}

Task<std::string> WebSocketClient::read() {
  auto impl = impl_;
  impl->check();
  // A fresh buffer each call collects one whole message, which is returned as a string; nothing
  // carries over between reads.
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  if (impl->secure) {
    co_await impl->secure->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await impl->plain->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) throwTransport(ec, impl->aborted);
  co_return beast::buffers_to_string(buffer.data());
}

Task<void> WebSocketClient::write(std::string text) {
  auto impl = impl_;
  // Waiting on write_lock keeps a second async_write from starting on the stream while one is
  // still running.
  auto guard = co_await impl->write_lock.lock();
  impl->check();
  boost::system::error_code ec;
  if (impl->secure) {
    impl->secure->text(true);
    co_await impl->secure->async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
  } else {
    impl->plain->text(true);
    co_await impl->plain->async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) throwTransport(ec, impl->aborted);
}

Task<void> WebSocketClient::close() {
  auto impl = impl_;
  // Returns at once when no connect has succeeded.
  if (!impl->plain && !impl->secure) co_return;
  // The lock keeps the close frame from overlapping a write in progress.
  auto guard = co_await impl->write_lock.lock();
  boost::system::error_code ec;
  if (impl->secure) {
    co_await impl->secure->async_close(websocket::close_code::normal,
                                       asio::redirect_error(asio::use_awaitable, ec));
  } else if (impl->plain) {
    co_await impl->plain->async_close(websocket::close_code::normal,
                                      asio::redirect_error(asio::use_awaitable, ec));
  }
  // A failed close in ec is not reported; the abort hook is detached after either outcome.
  impl->registration.reset();
}

}  // namespace velmora::core
