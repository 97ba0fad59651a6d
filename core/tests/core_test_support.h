#pragma once

// Helpers for tests of the core services: run a coroutine on a real core loop and wait for its result, and
// temporary directories that clean up after themselves.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <random>
#include <string>

#include "core/runtime/async.h"
#include "core/runtime/core_loop.h"

namespace velmora::core::testing {

template <typename T>
T runOn(CoreLoop& loop, Task<T> task) {
  return boost::asio::co_spawn(loop.executor(), std::move(task), boost::asio::use_future).get();
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("velmora-core-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::core::testing
