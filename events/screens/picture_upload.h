#pragma once

// A picture chosen in the view for an event ({name, type, data: Base64, crop}) cut, written at the avatar
// width and uploaded to the media store.

#include <boost/json/object.hpp>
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

// The uploaded picture's address; "" when the file is no readable picture (SVG included: it is text that
// can carry script), is empty or larger than 10 MB, or the upload failed (each logged).
core::Task<std::string> uploadPicture(core::Context& ctx, const boost::json::object& args,
                                      const core::AbortSignal& signal);

}  // namespace velmora::events
