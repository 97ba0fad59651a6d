// velmora-standin --port N --data DIR [--seed demo] [--test-control] [--exit-with-parent] [--enterprise-of URL]
//                 [--tls CERT KEY]
// The stand-in back end: REST, channels and the push stand-in on one loopback port, state in DIR. With --tls
// the port speaks HTTPS and WSS with the PEM certificate chain CERT and private key KEY.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "standin/backend.h"
#include "standin/channels.h"
#include "standin/control.h"
#include "standin/federation.h"
#include "standin/meeting.h"
#include "standin/router.h"
#include "standin/routes.h"
#include "standin/server.h"
#include "standin/store.h"

namespace {

int usage() {
// velmora-standin --port N --data DIR [--seed demo] [--test-control] [--exit-with-parent] [--enterprise-of URL]
//                 [--tls CERT KEY]
// The stand-in back end: REST, channels and the push stand-in on one loopback port, state in DIR. With --tls
// the port speaks HTTPS and WSS with the PEM certificate chain CERT and private key KEY.
  return 2;
}

}  // namespace

// A test that crashes never stops the server it started: end with the process that started us. Polling the
// parent id also covers parents that spawned us from a thread that has since ended (where a parent-death
// signal would fire too early).
static void watchParent() {
  const pid_t parent = getppid();
  std::thread([parent] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::_Exit(0);
  }).detach();
}

int main(int argc, char** argv) {
  long port = -1;
  std::string data_dir;
  std::string seed;
  bool test_control = false;
  bool exit_with_parent = false;
  // An enterprise back end: the main back end at this address vouches for the tokens it does not know.
  std::optional<velmora::standin::MainBackend> main_backend;
  std::string tls_cert, tls_key;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
    } else if (arg == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = argv[++i];
      if (seed != "demo") return usage();
    } else if (arg == "--test-control") {
      test_control = true;
    } else if (arg == "--exit-with-parent") {
      exit_with_parent = true;
    } else if (arg == "--enterprise-of" && i + 1 < argc) {
      main_backend = velmora::standin::parseMainBackend(argv[++i]);
      if (!main_backend) return usage();
    } else if (arg == "--tls" && i + 2 < argc) {
      tls_cert = argv[++i];
      tls_key = argv[++i];
    } else {
      return usage();
    }
  }
  if (port < 0 || data_dir.empty()) return usage();
  // A reader of stdout that went away must not end the server in the middle of a mailbox line.
  std::signal(SIGPIPE, SIG_IGN);
  if (exit_with_parent) watchParent();
  try {
    using namespace velmora::standin;
    std::filesystem::create_directories(data_dir);
    Database db((std::filesystem::path(data_dir) / "standin.sqlite3").string());
    ChannelHub hub;
    Backend backend(db, hub);
    if (main_backend) {
      backend.setTokenAuthority(
          [upstream = *main_backend](std::string_view token) { return accountOfToken(upstream, token); });
    }
    Router router(backend);
    addAllRoutes(router, backend, data_dir);
    MeetingHub meetings;
    addCallRoutes(router, backend, meetings);
    addMeetingRoutes(router, meetings, test_control);
    std::unique_ptr<TestControl> control;
    if (test_control) {
      control = std::make_unique<TestControl>(backend);
      control->addRoutes(router);
    }
    Server server(backend, router, hub, control.get());
    server.setMeetings(&meetings);
    if (!tls_cert.empty()) server.useTls(tls_cert, tls_key);
    const auto bound = server.listen(static_cast<std::uint16_t>(port));
    std::cout << "velmora-standin listening on 127.0.0.1:" << bound << std::endl;
    if (seed == "demo") {
      seedDemo(backend, bound);
      seedDemoBlogs(backend, bound, data_dir);
      seedDemoTimelines(backend);
      seedDemoFiles(backend, data_dir);
    }
    server.run();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmora-standin: " << e.what() << '\n';
    return 1;
  }
}
