#include "web/web_server.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <deque>
#include <fstream>
#include <iostream>

#include "assets/asset_resolver.h"
#include "client/csp.h"

namespace velmora::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One page's bridge connection. Replies and events come from the core loop and are queued here.
class BridgeSocket : public std::enable_shared_from_this<BridgeSocket> {
 public:
  BridgeSocket(websocket::stream<beast::tcp_stream> ws, core::Bridge& bridge)
      : ws_(std::move(ws)), bridge_(bridge) {}

  // Sets server timeouts and a 16 MiB message limit, then completes the handshake with the upgrade
  // request HttpSession already read. The bridge gets this socket as its event sink only after a
  // successful accept.
  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(16 * 1024 * 1024);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->bridge_.setEventSink(self->sink());
      self->read();
    });
  }

 private:
  // Holds only a weak pointer, so a sink kept by the bridge does not keep a closed socket alive;
  // once the socket is gone, the text is dropped. Posting moves the send onto the socket's
  // executor.
  core::Bridge::Sink sink() {
    return [weak = weak_from_this()](std::string text) {
      if (auto self = weak.lock()) {
        asio::post(self->ws_.get_executor(), [self, text = std::move(text)]() mutable { self->send(std::move(text)); });
      }
    };
  }

  // Reads one whole message, then empties the buffer so the next message starts clean. It passes
  // the text to the bridge with a sink for replies and reads again. Any error, such as a close or
  // timeout, ends the loop, and the socket is freed when its last handler releases it.
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->bridge_.receive(std::move(text), self->sink());
      self->read();
    });
  }

  // Keeps at most one async_write in flight: a write starts only when the queue goes from empty to
  // one entry. Later messages wait and are written from the completion handler.
  void send(std::string text) {
    queue_.push_back(std::move(text));
    if (queue_.size() == 1) write();
  }

  void write() {
    ws_.text(true);
    // The front string stays in the deque until its write completes, and push_back on a deque does
    // not move existing elements, so the buffer stays valid.
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  core::Bridge& bridge_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
};

// One TCP connection: it reads a request, answers it, and reads the next request only when both
// sides keep the connection alive. An error or 60 s without a complete request ends the session.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, const assets::AssetTable& table, core::Bridge& bridge, std::string origin,
              std::string csp, const WebServer::MediaSource* media)
      : stream_(std::move(socket)),
        table_(table),
        bridge_(bridge),
        origin_(std::move(origin)),
        csp_(std::move(csp)),
        media_(media) {}

  void read() {
    request_ = {};
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->handle();
    });
  }

 private:
  void handle() {
    const std::string target(request_.target());
    if (websocket::is_upgrade(request_)) {
      // A page from any other origin (a web site the user opened) must not drive the client.
      if (target != "/bridge" || request_[http::field::origin] != origin_) return reply(http::status::forbidden, "");
      // The WebSocket has its own timeouts, so the HTTP deadline is cleared before the stream is
      // moved out. This session then issues no more reads and ends.
      stream_.expires_never();
      std::make_shared<BridgeSocket>(websocket::stream<beast::tcp_stream>(std::move(stream_)), bridge_)
          ->start(std::move(request_));
      return;
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      return reply(http::status::method_not_allowed, "");
    }
    // The rest of the path after the media prefix is the media key.
    if (target.starts_with(core::kMediaPathPrefix)) return serveMedia(target.substr(core::kMediaPathPrefix.size()));
    std::optional<assets::ResolvedAsset> asset;
    try {
      // A resolver exception is logged and answered with 500 instead of escaping into the io loop.
      asset = assets::resolveAsset(table_, target);
    } catch (const std::exception& e) {
      std::cerr << "velmora-web: " << e.what() << '\n';
      return reply(http::status::internal_server_error, "");
    }
    if (!asset) return reply(http::status::not_found, "");
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request_.version());
    response->set(http::field::content_type, asset->content_type);
    response->set(http::field::access_control_allow_origin, origin_);
    response->set(http::field::cache_control, "no-cache");
    if (asset->content_type == "text/html") response->set("Content-Security-Policy", csp_);
    response->set("X-Content-Type-Options", "nosniff");
    // For HEAD the body is never filled in, so only headers go out.
    if (request_.method() == http::verb::get) response->body() = std::move(asset->bytes);
    response->prepare_payload();
    if (request_.method() == http::verb::head) response->body().clear();
    send(response);
  }

  // A picture of the client's cache; the core downloads it first when it is not there yet.
  void serveMedia(std::string key) {
    // Drops any query or fragment, so "a/b.png?v=2" becomes the key "a/b.png".
    key = key.substr(0, key.find_first_of("?#"));
    if (!media_ || !*media_) return reply(http::status::not_found, "");
    (*media_)(std::move(key), [self = shared_from_this()](core::MediaAnswer answer) {
      // The answer is posted back to the session's executor before a response is written. The
      // captured self keeps the session alive while the source works.
      asio::post(self->stream_.get_executor(),
                 [self, answer = std::move(answer)]() mutable { self->sendMedia(std::move(answer)); });
    });
  }

  void sendMedia(core::MediaAnswer answer) {
    std::string type;
    std::string body;
    // Found files may be cached privately for an hour; the placeholder is sent no-store so a later
    // request fetches again.
    const char* cache_control = "private, max-age=3600";
    if (answer.kind == core::MediaAnswer::Kind::kFile) {
      std::ifstream in(answer.path, std::ios::binary);
      if (!in) return reply(http::status::not_found, "");  // evicted meanwhile
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      type = answer.content_type;
    } else if (answer.kind == core::MediaAnswer::Kind::kPlaceholder) {
      auto asset = assets::resolveAsset(table_, core::kMediaPlaceholder);
      // The resolved path must end with the placeholder's name; any other asset the resolver
      // returns for it gets 404.
      if (!asset || !asset->found_path.ends_with(core::kMediaPlaceholder)) return reply(http::status::not_found, "");
      body = std::move(asset->bytes);
      type = asset->content_type;
      cache_control = "no-store";
    } else {
      return reply(http::status::not_found, "");
    }
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request_.version());
    response->set(http::field::content_type, type);
    response->set(http::field::access_control_allow_origin, origin_);
    response->set(http::field::cache_control, cache_control);
    // Someone else's bytes: never sniffed into something else, and an SVG opened on its own runs no script.
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    if (request_.method() == http::verb::get) response->body() = std::move(body);
    response->prepare_payload();
    if (request_.method() == http::verb::head) response->body().clear();
    send(response);
  }

  void reply(http::status status, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
    response->set(http::field::content_type, "text/plain");
    response->body() = std::move(body);
    response->prepare_payload();
    send(response);
  }

  // Keep-alive follows the request. The captured shared_ptr keeps the response alive until the
  // write finishes, and a new read starts only after a successful keep-alive write.
  void send(std::shared_ptr<http::response<http::string_body>> response) {
    response->keep_alive(request_.keep_alive());
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (!ec && response->keep_alive()) self->read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  const assets::AssetTable& table_;
  core::Bridge& bridge_;
  std::string origin_;
  std::string csp_;
  // Points at Impl::media, which belongs to the WebServer, so a source set by setMediaSource is
  // seen by every session that calls it later.
  const WebServer::MediaSource* media_;
};

}  // namespace

struct WebServer::Impl {
  const assets::AssetTable& table;
  core::Bridge& bridge;
  const core::BuildSettings& settings;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io, SIGINT, SIGTERM};
  std::string origin;
  std::string csp;
  WebServer::MediaSource media;

  // Re-arms after each connection; an error, including the acceptor being closed by stop, ends the
  // chain.
  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      // origin and csp are copied into each session; listen sets both before the first accept is
      // started.
      std::make_shared<HttpSession>(std::move(socket), table, bridge, origin, csp, &media)->read();
      accept();
    });
  }
};

WebServer::WebServer(const assets::AssetTable& table, core::Bridge& bridge, const core::BuildSettings& settings)
    : impl_(new Impl{table, bridge, settings}) {}

WebServer::~WebServer() = default;

void WebServer::setMediaSource(MediaSource source) { impl_->media = std::move(source); }

std::uint16_t WebServer::listen(std::uint16_t port) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  const auto bound = impl_->acceptor.local_endpoint().port();
  impl_->origin = "http://127.0.0.1:" + std::to_string(bound);
  impl_->csp = client::contentSecurityPolicy(impl_->settings,
                                             "ws://127.0.0.1:" + std::to_string(bound) + "/bridge");
  impl_->accept();
  impl_->signals.async_wait([this](beast::error_code, int) { stop(); });
  return bound;
}

// Blocks until stop, or until no work remains on the io_context.
void WebServer::run() { impl_->io.run(); }

// Posted so the acceptor and signal set are touched only on the io thread. io.stop makes run
// return even while sessions are still open.
void WebServer::stop() {
  asio::post(impl_->io, [this] {
    impl_->acceptor.close();
    impl_->signals.cancel();
    impl_->io.stop();
  });
}

}  // namespace velmora::web
