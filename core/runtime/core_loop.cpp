#include "core/runtime/core_loop.h"

#include <boost/asio/post.hpp>
#include <iostream>

namespace velmora::core {

CoreLoop::CoreLoop() : work_(io_.get_executor()) {
  thread_ = std::thread([this] {
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        // A handler that throws must not take the whole client down; report it and keep serving.
        std::cerr << "velmora: unhandled error on the core loop: " << e.what() << '\n';
      }
    }
  });
}

CoreLoop::~CoreLoop() { stop(); }

void CoreLoop::post(std::function<void()> fn) { boost::asio::post(io_, std::move(fn)); }

void CoreLoop::stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) {
    if (inLoopThread()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

}  // namespace velmora::core
