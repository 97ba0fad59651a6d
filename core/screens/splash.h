#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "core/screens/view_model.h"

namespace velmora::core {

inline constexpr std::chrono::milliseconds kSplashPause{100};
inline constexpr int kSplashPauses = 10;               // 1000 ms in all before the first screen
inline constexpr std::chrono::milliseconds kPushLinkDelay{1000};

struct SplashHooks {
  // Reads one stored value ("stored_account_access_token", ...).
  std::function<Task<boost::json::value>(std::string key)> read;
  std::function<std::optional<std::string>()> take_pn_link;  // the pending push link, read once
  std::function<void()> clear_pn_link;
  std::function<void(const std::string& path)> replace;
  // Clears the link and opens it after `kPushLinkDelay`; it outlives the start-up screen.
  std::function<void(const std::string& link)> open_pn_link_later;
};

// The first screen of every run: the logo and "Loading..." while start-up decides where to go: "/login"
// without a session; else the remembered screen or "/timeline"; and a pending push link after that.
class Splash : public ViewModel {
 public:
  Splash(boost::asio::any_io_executor ex, ScreenPublisher& publisher, SplashHooks hooks);
  void start() override;

 private:
  Task<void> decide();
  SplashHooks hooks_;
};

}  // namespace velmora::core
