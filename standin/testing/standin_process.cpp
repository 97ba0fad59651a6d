#include "standin/testing/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared so the child inherits the test's environment through posix_spawn.
extern char** environ;

namespace velmora::standin::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {

// Bounds one whole HTTP exchange, and also the WebSocket handshake and each send.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
// The port digits follow this prefix on the child's first stdout line.
constexpr std::string_view kListening = "velmora-standin listening on 127.0.0.1:";

// Yields empty text when the file cannot be opened.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// api("/tags/v1/all/") gives "/api-general/tags/v1/all/".
std::string api(std::string_view path) { return "/api-general" + std::string(path); }

StandinProcess::StandinProcess(StandinOptions options) : options_(std::move(options)) {
  // mkdtemp rewrites the XXXXXX in place, which is why the writable pattern.data() buffer is
  // passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-standin-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  temp_root_ = pattern;
  data_dir_ = temp_root_ / "data";
  // Port 0 leaves the choice to the binary; readFirstLine stores the port it reports in port_.
  launch(0);
}

// Relaunches with the same port_ and data_dir_, so clients keep their address and stored data
// survives.
void StandinProcess::restart() {
  stop();
  launch(port_);
}

void StandinProcess::start() {
  // Does nothing while a child is still running.
  if (pid_ > 0) return;
  launch(port_);
}

void StandinProcess::launch(std::uint16_t port) {
  int fds[2];
  // O_CLOEXEC keeps the child from inheriting the raw pipe ends; the dup2 action still gives it
  // the write end as stdout, because the duplicate does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string log = (temp_root_ / "standin.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The child opens the log in append mode, so every launch adds to the same file.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> args{VELMORA_STANDIN_BINARY, "--port", std::to_string(port), "--data",
                                data_dir_.string()};
  if (!options_.seed.empty()) {
    args.push_back("--seed");
    args.push_back(options_.seed);
  }
  if (options_.test_control) args.push_back("--test-control");
  if (!options_.enterprise_of.empty()) {
    args.push_back("--enterprise-of");
    args.push_back(options_.enterprise_of);
  }
  if (!options_.tls_cert.empty()) {
    args.insert(args.end(), {"--tls", options_.tls_cert.string(), options_.tls_key.string()});
  }
  args.push_back("--exit-with-parent");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, VELMORA_STANDIN_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so a read sees end-of-file once the child closes stdout.
  close(fds[1]);
  stdout_fd_ = fds[0];
  if (rc != 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
    // Only the constructor's launch passes port 0. If it fails, the constructor throws, the
    // destructor never runs, and the directory must be removed here.
    if (port == 0) std::filesystem::remove_all(temp_root_);
    throw std::runtime_error("cannot start " + std::string(VELMORA_STANDIN_BINARY));
  }
  try {
    readFirstLine();
  } catch (...) {
    // stop kills the child and closes the read end before the error is rethrown.
    stop();
    if (port == 0) std::filesystem::remove_all(temp_root_);
    throw;
  }
  // Keeps reading so the child never blocks on a full pipe. The loop ends at end-of-file or on a
  // read error.
  drain_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(output_mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

void StandinProcess::readFirstLine() {
  // The child has 30 seconds to print its first line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("velmora-standin did not report its port");
    pollfd pfd{stdout_fd_, POLLIN, 0};
    // A timeout or an interrupted poll just loops back to recheck the deadline.
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    // Reading one byte at a time leaves everything after the first newline for the drain thread.
    const ssize_t n = read(stdout_fd_, &c, 1);
    if (n <= 0) throw std::runtime_error("velmora-standin exited early: " + logText());
    line.push_back(c);
  }
  // The drain thread has not started yet, so output_ is set here without the lock; it begins with
  // the first line and its newline.
  output_ = line;
  line.pop_back();
  if (!line.starts_with(kListening)) throw std::runtime_error("unexpected first line: " + line);
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(kListening.size())));
}

StandinProcess::~StandinProcess() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(temp_root_, ignored);
}

// Sends SIGTERM and polls waitpid every 50 ms up to 200 times, about 10 seconds, before sending
// SIGKILL. The exit code becomes -1 after SIGKILL or a signal death. With no child running, the
// previous exit code is returned.
int StandinProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 200 && !exited; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!exited) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exit_status_ = -1;
    } else {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_ = -1;
  }
  // Joined only after the child is reaped, since the thread ends when the pipe reaches
  // end-of-file.
  if (drain_.joinable()) drain_.join();
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  return exit_status_;
}

std::string StandinProcess::stdoutText() const {
  std::lock_guard lock(output_mutex_);
  return output_;
}

std::string StandinProcess::logText() const { return readFile(temp_root_ / "standin.log"); }

HttpResult StandinProcess::request(const std::string& method, const std::string& target,
                                   const json::value& body, const std::string& bearer) const {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;
  // A null body sends no body and no Content-Type, and an empty bearer sends no Authorization
  // header.
  if (!body.is_null()) {
    text = json::serialize(body);
    headers.emplace_back("Content-Type", "application/json");
  }
  if (!bearer.empty()) headers.emplace_back("Authorization", "Bearer " + bearer);
  return requestRaw(method, target, text, headers);
}

HttpResult StandinProcess::requestRaw(const std::string& method, const std::string& target,
                                      const std::string& body,
                                      const std::vector<std::pair<std::string, std::string>>& headers) const {
  asio::io_context io;
  beast::tcp_stream stream(io);
  // string_to_verb returns an unknown verb for nonstandard names, and method_string then puts the
  // literal method text on the wire; 11 means HTTP/1.1.
  http::request<http::string_body> message{http::string_to_verb(method), target, 11};
  message.method_string(method);
  message.set(http::field::host, "lb.test-api.localhost");
  for (const auto& [name, value] : headers) message.set(name, value);
  message.body() = body;
  message.prepare_payload();
  http::response_parser<http::string_body> parser;
  // Allows response bodies of up to 256 MiB (268435456 bytes).
  parser.body_limit(256 << 20);
  beast::flat_buffer buffer;
  beast::error_code result;
  // A single deadline covers connect, write and read together. When it expires, the pending
  // operation fails and its error lands in result.
  stream.expires_after(kRequestTimeout);
  // Each step starts the next from its handler. io.run returns when the chain ends, and result
  // holds the error that stopped it, if any.
  stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [&](beast::error_code ec) {
    if (ec) {
      result = ec;
      return;
    }
    http::async_write(stream, message, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        result = ec;
        return;
      }
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { result = ec; });
    });
  });
  io.run();
  if (result) throw std::runtime_error(method + " " + target + ": " + result.message());
  auto response = parser.release();
  HttpResult out;
  out.status = static_cast<int>(response.result_int());
  out.body = response.body();
  for (const auto& field : response) out.headers.emplace_back(field.name_string(), field.value());
  boost::system::error_code ec;
  auto parsed = json::parse(out.body, ec);
  // A body that is not JSON leaves out.json as it was and keeps the raw text in out.body.
  if (!ec) out.json = std::move(parsed);
  return out;
}

json::value StandinProcess::control(const std::string& method, const std::string& path,
                                    const json::value& body) const {
  auto result = request(method, path, body);
  // Any status outside 200 to 299 throws, with the status and body in the message.
  if (result.status < 200 || result.status > 299) {
    throw std::runtime_error(method + " " + path + " answered " + std::to_string(result.status) + ": " +
                             result.body);
  }
  return result.json;
}

std::int64_t StandinProcess::addFault(const json::object& fault) const {
  return control("POST", "/__standin/control/faults", fault).at("id").as_int64();
}

void StandinProcess::clearFaults() const { control("DELETE", "/__standin/control/faults"); }

json::array StandinProcess::requests(std::size_t limit) const {
  // A limit of 0 sends no query string.
  const std::string query = limit > 0 ? "?limit=" + std::to_string(limit) : "";
  return control("GET", "/__standin/control/requests" + query).as_array();
}

void StandinProcess::clearRequests() const { control("DELETE", "/__standin/control/requests"); }

void StandinProcess::advanceClock(std::int64_t seconds) const {
  control("POST", "/__standin/control/clock", json::object{{"advance_seconds", seconds}});
}

void StandinProcess::configure(const json::object& config) const {
  control("POST", "/__standin/control/config", config);
}

json::object StandinProcess::createUser(const std::string& username, const std::string& email,
                                        const std::string& phone) const {
  json::object body{{"username", username}, {"email", email}};
  if (!phone.empty()) body["phone"] = phone;
  return control("POST", "/__standin/control/users", body).as_object();
}

json::array StandinProcess::mailbox(const std::string& to) const {
  std::string target = "/__standin/mailbox";
  if (!to.empty()) {
    target += "?to=";
    for (unsigned char c : to) {
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        target.push_back(static_cast<char>(c));
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        target += '%';
        target += kHex[c >> 4];
        target += kHex[c & 15];
      }
    }
  }
  return control("GET", target).as_array();
}

std::string StandinProcess::latestCode(const std::string& to) const {
  const auto entries = mailbox(to);
  if (entries.empty()) throw std::runtime_error("no code was sent to " + to);
  // Takes the last entry of the mailbox list for that address.
  return std::string(entries.back().at("code").as_string());
}

struct WebSocketClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  bool reading = false;
  bool read_done = false;
  bool closed = false;
  beast::error_code read_ec;

  template <class Pred>
  void runUntil(Pred done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      if (io.stopped()) io.restart();
      io.run_one_for(left);
    }
  }
};

WebSocketClient::WebSocketClient(std::uint16_t port, const std::string& target) : impl_(new Impl) {
  const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
  bool done = false;
  beast::error_code result;
  beast::get_lowest_layer(impl_->ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) {
          result = ec;
          done = true;
          return;
        }
        impl_->ws.async_handshake("lb.test-api.localhost", target, [&](beast::error_code ec) {
          result = ec;
          done = true;
        });
      });
  impl_->runUntil([&] { return done; }, deadline);
  // A handshake with no result by the deadline is reported apart from one that failed.
  if (!done) throw std::runtime_error("WebSocket handshake timed out");
  if (result) throw std::runtime_error("WebSocket " + target + ": " + result.message());
}

WebSocketClient::~WebSocketClient() {
  try {
    close();
  } catch (...) {
  }
}

void WebSocketClient::send(const std::string& text) {
  bool done = false;
  beast::error_code result;
  // Outgoing messages are sent as text frames.
  impl_->ws.text(true);
  impl_->ws.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
    result = ec;
    done = true;
  });
  impl_->runUntil([&] { return done; }, std::chrono::steady_clock::now() + kRequestTimeout);
  if (!done || result) throw std::runtime_error("WebSocket send failed");
}

// A read left pending by an earlier timed-out call is kept and waited on again, so only one read
// is ever outstanding and no message is lost between calls. Any read error, a normal close
// included, marks the client closed, and every later call returns nullopt.
std::optional<std::string> WebSocketClient::receive(std::chrono::milliseconds timeout) {
  if (impl_->closed) return std::nullopt;
  if (!impl_->reading) {
    impl_->reading = true;
    impl_->read_done = false;
    impl_->ws.async_read(impl_->buffer, [this](beast::error_code ec, std::size_t) {
      impl_->read_ec = ec;
      impl_->read_done = true;
    });
  }
  impl_->runUntil([&] { return impl_->read_done; }, std::chrono::steady_clock::now() + timeout);
  if (!impl_->read_done) return std::nullopt;
  impl_->reading = false;
  if (impl_->read_ec) {
    impl_->closed = true;
    return std::nullopt;
  }
  std::string text = beast::buffers_to_string(impl_->buffer.data());
  // The whole buffer is consumed so the next message starts from an empty buffer.
  impl_->buffer.consume(impl_->buffer.size());
  return text;
}

bool WebSocketClient::closed() const { return impl_->closed; }

// Shuts the TCP socket down directly without sending a WebSocket close frame. poll then runs any
// handlers made ready, such as a pending read that completes with an error, without blocking.
void WebSocketClient::close() {
  if (impl_->closed) return;
  impl_->closed = true;
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(impl_->ws).socket().close(ignored);
  impl_->io.poll();
}

}  // namespace velmora::standin::testing
