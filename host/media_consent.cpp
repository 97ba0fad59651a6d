/*
 * Turns a page's device request into allow, deny or ask using two per-device flags that only
 * agreed() sets, so a grant grows device by device and never shrinks.
 */
#include "host/media_consent.h"

namespace velmora::host {

MediaConsent::Decision MediaConsent::decide(const Request& request) const {
  if (!request.own_page || !request.user_media || request.display) return Decision::kDeny;
  if (!request.audio && !request.video) return Decision::kDeny;
  const bool granted = (!request.audio || audio_) && (!request.video || video_);
  return granted ? Decision::kAllow : Decision::kAsk;
}

void MediaConsent::agreed(const Request& request) {
  // Checking decide() first keeps an agreement to a refused request, such as one from another
  // origin, from granting anything.
  if (decide(request) == Decision::kDeny) return;
  audio_ = audio_ || request.audio;
  video_ = video_ || request.video;
}

std::string_view MediaConsent::questionKey(const Request& request) {
  if (request.audio && request.video) return "app.window.allow_velmora_to_use_your_camera_and_microphone";
  if (request.video) return "app.window.allow_velmora_to_use_your_camera";
  return "app.window.allow_velmora_to_use_your_microphone";
}

}  // namespace velmora::host
