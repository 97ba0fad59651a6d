/*
 * Holds one pending path between a click and the navigation it causes; each change of that path
 * notifies the listeners.
 */
#include "realtime/push/push_notification_link.h"

#include <vector>

namespace velmora::realtime {

void PushNotificationLink::setPnLink(std::string path) {
  pnLink_ = std::move(path);
  // When `replace` is set, the listeners hear twice: once for the new path and once as the
  // redirect clears it.
  changed();
  redirectToPnLink();
}

void PushNotificationLink::clearPnLink() {
  if (!pnLink_) return;
  pnLink_.reset();
  changed();
}

void PushNotificationLink::redirectToPnLink() {
  if (!pnLink_ || !replace_) return;
  // Cleared before the navigation so that a watcher reacting to the new screen does not open it twice.
  const std::string path = *pnLink_;
  clearPnLink();
  replace_(path);
}

std::size_t PushNotificationLink::listen(std::function<void()> fn) {
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(fn));
  return id;
}

void PushNotificationLink::unlisten(std::size_t id) { listeners_.erase(id); }

void PushNotificationLink::changed() {
  // The ids are copied first and each callback is copied before it runs, so a listener may
  // unlisten itself or others during the loop; a removed one is skipped.
  std::vector<std::size_t> ids;
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (auto id : ids) {
    if (auto found = listeners_.find(id); found != listeners_.end()) {
      auto fn = found->second;
      fn();
    }
  }
}

}  // namespace velmora::realtime
