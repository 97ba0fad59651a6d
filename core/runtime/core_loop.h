#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <functional>
#include <thread>

namespace velmora::core {

// The one thread that owns all client state. Other threads hand work to it with post(); nothing else
// touches its objects.
class CoreLoop {
 public:
  CoreLoop();
  CoreLoop(const CoreLoop&) = delete;
  CoreLoop& operator=(const CoreLoop&) = delete;
  // Stops the loop and joins the thread; pending handlers are dropped.
  ~CoreLoop();

  boost::asio::io_context& context() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  void post(std::function<void()> fn);
  bool inLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  void stop();

 private:
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace velmora::core
