/*
 * Turns the platform's callback dialogs into coroutines. Each public function builds a start
 * lambda that owns its arguments and hands them to the platform. awaitPlatform suspends until the
 * platform's callback answers, then resumes the caller on the context's executor.
 */
#include "e2ee/screens/platform_calls.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace velmora::e2ee {

namespace {

// `start(done)` hands `done` to the platform; its value is posted back to the loop.
template <typename T, typename Start>
core::Task<T> awaitPlatform(boost::asio::any_io_executor ex, Start start) {
  // The completion handler moves into a shared_ptr, so the callback handed to the platform can be
  // copied and still reach the one handler.
  auto initiation = [ex](auto handler, Start start) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    start([ex, shared](T value) mutable {
      // Posting, rather than calling the handler directly, resumes the coroutine on ex whatever
      // thread the platform answers on.
      boost::asio::post(
          ex, [shared, value = std::move(value)]() mutable { std::move (*shared)(std::move(value)); });
    });
  };
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(T)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(start));
}

}  // namespace

core::Task<bool> saveFileWith(core::Context& ctx, core::Platform& platform, std::string suggested_name,
                              std::string bytes) {
  // Mutable so the captured name and bytes can be moved into the platform call; platform is held
  // by reference and must outlive the dialog.
  auto start = [&platform, name = std::move(suggested_name), bytes = std::move(bytes)](auto done) mutable {
    platform.saveFile(std::move(name), std::move(bytes), std::move(done));
  };
  co_return co_await awaitPlatform<bool>(ctx.executor, std::move(start));
}

core::Task<std::optional<std::string>> openFileWith(core::Context& ctx, core::Platform& platform,
                                                    std::string title) {
  auto start = [&platform, title = std::move(title)](auto done) mutable {
    platform.openFile(std::move(title), std::move(done));
  };
  co_return co_await awaitPlatform<std::optional<std::string>>(ctx.executor, std::move(start));
}

core::Task<bool> confirmUserWith(core::Context& ctx, core::Platform& platform, std::string title,
                                 std::string message) {
  auto start = [&platform, title = std::move(title), message = std::move(message)](auto done) mutable {
    platform.confirmUser(std::move(title), std::move(message), std::move(done));
  };
  co_return co_await awaitPlatform<bool>(ctx.executor, std::move(start));
}

}  // namespace velmora::e2ee
