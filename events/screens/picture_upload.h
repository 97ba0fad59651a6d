#pragma once

// A picture chosen in the view for an event (the whole file, small) uploaded to the media store.

#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::events {

// The picture an event gets when its creator chose none (under the resources host).
inline constexpr const char* kDefaultEventAvatar = "/avatars/default-event-avatar.webp";

// The picture a create or edit form shows: the chosen one, else the default the event would get, as the
// screen publishes it.
inline std::string formPicture(const core::Context& ctx, const std::string& avatar) {
  return ctx.picture(avatar.empty() ? ctx.settings.resources_host + kDefaultEventAvatar : avatar);
}

// The uploaded picture's address; "" when the upload failed (logged). A file that is not a picture (SVG
// included: it is text that can carry script), is empty or larger than 10 MB is refused with a BridgeError.
core::Task<std::string> uploadPicture(core::Context& ctx, std::string name, std::string type, std::string base64,
                                      const core::AbortSignal& signal);

}  // namespace velmora::events
