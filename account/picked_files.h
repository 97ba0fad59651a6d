#pragma once

// Pictures and documents the user picked in the view (an avatar, the digital-ID photo, attachments, an
// enterprise avatar): held in memory until they are uploaded through the media store's one-shot upload.

#include <boost/json/value.hpp>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::account {

inline constexpr std::size_t kMaxPickedBytes = 10 * 1024 * 1024;

struct PickedFile {
  std::string name;
  std::string mime_type;
  std::string bytes;
};

// The file the view sent as {name, type, data: Base64}. Throws std::invalid_argument for a missing or
// malformed one, std::length_error for one larger than kMaxPickedBytes.
PickedFile pickedFileFrom(const boost::json::value& args);
bool isImage(const PickedFile& file);
// "data:<type>;base64,<bytes>": the preview a view shows before the upload.
std::string previewOf(const PickedFile& file);
// The media type of the digital-ID request's files: "image", "video", "audio" or "file".
std::string attachmentType(const PickedFile& file);

// Writes the file into `dir` (on a worker), uploads it and removes the copy; the link. Failures raise.
core::Task<std::string> uploadPicked(core::Context& ctx, std::filesystem::path dir, PickedFile file,
                                     const core::AbortSignal& signal);

}  // namespace velmora::account
