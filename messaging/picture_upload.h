#pragma once

// A picture the person chose for an avatar or a cover ({name, type, data: Base64} from the view, with the
// editor's frame): checked, cut to the frame and written at the avatar width off the loop, then uploaded
// whole through the media store. Its link.

#include <optional>
#include <string>

#include "core/context.h"
#include "core/media/picture_edit.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::messaging {

// Pictures only (no SVG, which is text that could carry script), 1 byte to 10 MB, readable as JPEG, PNG, GIF,
// BMP or WebP: core::BridgeError otherwise. Upload failures raise as they come.
core::Task<std::string> uploadEditedPicture(core::Context& ctx, std::string name, std::string type,
                                            std::string base64, std::optional<core::PictureCrop> crop,
                                            const core::AbortSignal& signal);

}  // namespace velmora::messaging
