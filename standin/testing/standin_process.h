#pragma once

// Integration-test fixture: runs the real velmora-standin binary on a free loopback port with a fresh temp
// data directory, and offers a small blocking HTTP and WebSocket client plus the test-control calls.

#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::standin::testing {

struct StandinOptions {
  std::string seed;  // "" or "demo"
  bool test_control = true;
  // Runs as an enterprise back end of the main back end at this address ("http://127.0.0.1:PORT").
  std::string enterprise_of;
  // Both set: the stand-in speaks HTTPS and WSS with this PEM certificate chain and key (--tls). The
  // fixture's own blocking HTTP and WebSocket helpers speak plain HTTP and then do not apply.
  std::filesystem::path tls_cert;
  std::filesystem::path tls_key;
};

struct HttpResult {
  int status = 0;
  boost::json::value json;  // null when the body is not JSON
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// "/auth/v1/..." → "/api-general/auth/v1/...".
std::string api(std::string_view path);

class StandinProcess {
 public:
  explicit StandinProcess(StandinOptions options = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  std::uint16_t port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& dataDir() const { return data_dir_; }
  pid_t pid() const { return pid_; }
  // Everything the process wrote to stdout so far (the listening line, mailbox lines, the demo note).
  std::string stdoutText() const;
  // The process's stderr (access log).
  std::string logText() const;

  // Blocking HTTP/1.1 on a fresh connection. A JSON body (anything but null) is sent with its content type;
  // a non-empty bearer adds "Authorization: Bearer ...". Throws std::runtime_error when the connection fails
  // or closes without an answer.
  HttpResult request(const std::string& method, const std::string& target,
                     const boost::json::value& body = nullptr, const std::string& bearer = "") const;
  HttpResult requestRaw(const std::string& method, const std::string& target, const std::string& body,
                        const std::vector<std::pair<std::string, std::string>>& headers) const;

  // Test control; each throws std::runtime_error on an answer other than 2xx.
  boost::json::value control(const std::string& method, const std::string& path,
                             const boost::json::value& body = nullptr) const;
  // {"method", "path" (ECMAScript regex over the whole path), "count", and "status" [+ "body"] | "stall_ms" |
  // "drop": true | "drop_answer": true (handled, then the answer is lost)}. Returns the fault id.
  std::int64_t addFault(const boost::json::object& fault) const;
  void clearFaults() const;
  // Oldest first; limit 0 means all.
  boost::json::array requests(std::size_t limit = 0) const;
  void clearRequests() const;
  void advanceClock(std::int64_t seconds) const;
  // Any of access_lifetime_s, refresh_lifetime_s, code_lifetime_s, server_version.
  void configure(const boost::json::object& config) const;
  // Creates a user directly and returns {access, refresh, enterprise_token, user_id, session_id, username}.
  boost::json::object createUser(const std::string& username, const std::string& email,
                                 const std::string& phone = "") const;
  // Mailbox entries {to, code, purpose, sent_at}, optionally only those sent to `to`.
  boost::json::array mailbox(const std::string& to = "") const;
  // The newest code sent to `to`; throws when there is none.
  std::string latestCode(const std::string& to) const;

  // SIGTERM, then waits for the exit; returns the exit status (-1 when it had to be killed). Idempotent.
  int stop();
  // Starts a stopped process again on the same port with the same data directory (a server that was down
  // comes back). Nothing when it runs.
  void start();
  // Stops the process and starts a new one on the same port with the same data directory (a server restart
  // as clients see it: live connections end, stored state stays).
  void restart();

 private:
  void launch(std::uint16_t port);
  void readFirstLine();

  StandinOptions options_;

  std::filesystem::path temp_root_;
  std::filesystem::path data_dir_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int exit_status_ = 0;
  std::uint16_t port_ = 0;
  mutable std::mutex output_mutex_;
  std::string output_;
  std::thread drain_;
};

// A minimal blocking WebSocket client for channel tests.
class WebSocketClient {
 public:
  WebSocketClient(std::uint16_t port, const std::string& target);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  void send(const std::string& text);
  // The next text message, or nothing when none arrived in time or the connection ended.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True once the server closed the connection (noticed by receive()).
  bool closed() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::standin::testing
