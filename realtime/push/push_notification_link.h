#pragma once

// The screen a notification click asked for, between the click and the navigation it causes. Loop thread.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmora::realtime {

class PushNotificationLink {
 public:
  // `replace` shows a path in place of the current screen. Without it (a client still starting) the path
  // waits in `pnLink` until redirectToPnLink() runs with one set.
  explicit PushNotificationLink(std::function<void(const std::string&)> replace = {})
      : replace_(std::move(replace)) {}
  PushNotificationLink(const PushNotificationLink&) = delete;
  PushNotificationLink& operator=(const PushNotificationLink&) = delete;

  void setReplace(std::function<void(const std::string&)> replace) { replace_ = std::move(replace); }

  // Stores the path and opens it at once.
  void setPnLink(std::string path);
  void clearPnLink();
  // Opens the stored path, if any, and clears it.
  void redirectToPnLink();

  const std::optional<std::string>& pnLink() const { return pnLink_; }

  // Listeners run after every change of `pnLink`; remove them with the returned id.
  std::size_t listen(std::function<void()> fn);
  void unlisten(std::size_t id);

 private:
  void changed();

  std::optional<std::string> pnLink_;
  std::function<void(const std::string&)> replace_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t next_listener_ = 1;
};

}  // namespace velmora::realtime
