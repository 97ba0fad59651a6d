#pragma once

// A picture chosen in the view for an event (the whole file, small) uploaded to the media store.

#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::events {

// The uploaded picture's address; "" when the upload failed (logged). A file that is not a picture (SVG
// included: it is text that can carry script), is empty or larger than 10 MB is refused with a BridgeError.
core::Task<std::string> uploadPicture(core::Context& ctx, std::string name, std::string type, std::string base64,
                                      const core::AbortSignal& signal);

}  // namespace velmora::events
