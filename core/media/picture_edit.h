#pragma once

// The picture editor's work on the core's side: a picture the person chose (an avatar, a cover) is turned the
// right way up (its camera orientation), cut to the frame chosen in the editor and written at a set width,
// as JPEG, or as PNG when it has transparency. CPU-heavy: run it on the worker pool.

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// A frame in the pixels of the picture as it is shown (after its orientation is applied).
struct PictureCrop {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const PictureCrop&) const = default;
};

struct EditedPicture {
  std::string bytes;
  std::string type;       // "image/jpeg" or "image/png"
  std::string extension;  // "jpg" or "png"
  int width = 0;
  int height = 0;
};

// The frame moved and cut to lie inside a picture of the given size, at least one pixel each way; a frame
// that misses the picture entirely becomes the whole picture.
PictureCrop clampCrop(PictureCrop crop, int picture_width, int picture_height);

// Avatars and covers are written this wide.
inline constexpr int kEditedPictureWidth = 400;

// The frame a view sent as {x, y, width, height} (whole pixels); nothing when `value` is absent or null.
// Throws std::invalid_argument when it is anything else.
std::optional<PictureCrop> pictureCropFrom(const boost::json::value* value);

// The picture in `bytes` (JPEG, PNG, GIF, BMP or WebP, at most 100 megapixels), turned, cut to `crop` (the
// whole picture when none) and scaled to `width` pixels wide keeping its proportions. Throws
// std::invalid_argument when the bytes are no such picture.
EditedPicture editPicture(std::string_view bytes, std::optional<PictureCrop> crop, int width);

}  // namespace velmora::core
