/*
 * Decodes picture bytes with gdk-pixbuf and applies the picture's embedded camera orientation. It
 * refuses bytes it cannot decode, pictures over 100 million pixels, and any format outside five
 * named ones. editPicture then clamps the asked frame to the turned picture with clampCrop and
 * cuts that region out. It scales the region to the asked width, keeping its proportions, and
 * encodes it as PNG when it has alpha, else as JPEG at quality 90. pictureCropFrom builds the
 * frame from a view's JSON. GObjects and GErrors are held by unique_ptr deleters, so every throw
 * releases them.
 */
#include "core/media/picture_edit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace velmora::core {

namespace {

// Compared against width × height computed in 64 bits, so a large header size cannot overflow int
// before the test.
constexpr long long kMaxPixels = 100LL * 1000 * 1000;
// Names as gdk_pixbuf_format_get_name reports them; a picture in any other format gdk-pixbuf can
// read is refused after decoding.
constexpr std::array<std::string_view, 5> kFormats = {"jpeg", "png", "gif", "bmp", "webp"};

// Deleter that lets unique_ptr drop one GObject reference.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// Decodes the bytes; a picture too large is stopped when its size is known, before its pixels are made.
Owned<GdkPixbuf> decode(std::string_view bytes) {
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool too_large = false;
  // "size-prepared" fires once the header has given the size, before the pixel buffer is made.
  // Asking for 1×1 there keeps that buffer tiny while the flag records the refusal, which is
  // checked after decoding ends.
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* self, int width, int height, gpointer flag) {
                     // Example: 20000 × 6000 = 120 000 000 is refused; 10000 × 10000 is exactly
                     // the limit and passes.
                     if (static_cast<long long>(width) * height > kMaxPixels) {
                       *static_cast<bool*>(flag) = true;
                       gdk_pixbuf_loader_set_size(self, 1, 1);
                     }
                   }),
                   &too_large);
  GError* raw_error = nullptr;
  // close runs only when write succeeded; both report into raw_error, so it holds the error of
  // whichever step failed.
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                               bytes.size(), &raw_error) &&
                       gdk_pixbuf_loader_close(loader.get(), &raw_error);
  // Owned from here on, so each throw below frees it.
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!written) {
    // A write that failed without an error leaves the loader open; it is closed here, its own
    // error ignored, before throwing.
    if (!raw_error) gdk_pixbuf_loader_close(loader.get(), nullptr);
    throw std::invalid_argument("the file is no picture that can be read");
  }
  // The 1×1 size request lets decoding finish normally, so this refusal is only visible through
  // the flag.
  if (too_large) throw std::invalid_argument("the picture is too large");
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader.get());
  // The name is a fresh allocation released with g_free; a null format leaves it null, which the
  // next check refuses.
  std::unique_ptr<gchar, decltype(&g_free)> name(format ? gdk_pixbuf_format_get_name(format) : nullptr, &g_free);
  if (!name || std::find(kFormats.begin(), kFormats.end(), std::string_view(name.get())) == kFormats.end()) {
    throw std::invalid_argument("the picture's format is not one of JPEG, PNG, GIF, BMP or WebP");
  }
  // The loader keeps its reference to this pixbuf; the orientation call below returns a new
  // reference that is owned.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) throw std::invalid_argument("the file is no picture that can be read");
  // The camera's orientation; a picture without one comes back as it is.
  return Owned<GdkPixbuf>(gdk_pixbuf_apply_embedded_orientation(pixbuf));
}

}  // namespace

// An absent value and JSON null both mean no frame; anything else that is not an object throws.
std::optional<PictureCrop> pictureCropFrom(const boost::json::value* value) {
  if (!value || value->is_null()) return std::nullopt;
  const auto* object = value->if_object();
  if (!object) throw std::invalid_argument("a picture frame must be {x, y, width, height}");
  auto whole = [object](const char* name) {
    const auto* member = object->if_contains(name);
    if (!member || !member->is_number()) throw std::invalid_argument(std::string("a picture frame needs ") + name);
    const double number = member->to_number<double>();
    // Written as a negated range test so NaN fails too. Bounding to ±1e6 keeps the int cast
    // defined; fractions are truncated toward zero, e.g. 12.9 gives 12 and -0.5 gives 0.
    if (!(number >= -1e6 && number <= 1e6)) throw std::invalid_argument(std::string("out of range: ") + name);
    return static_cast<int>(number);
  };
  return PictureCrop{whole("x"), whole("y"), whole("width"), whole("height")};
}

PictureCrop clampCrop(PictureCrop crop, int picture_width, int picture_height) {
  // A zero or negative picture size counts as 1, so the result always has at least one pixel each
  // way.
  const PictureCrop whole{0, 0, std::max(picture_width, 1), std::max(picture_height, 1)};
  // A frame with no area, or lying wholly right of, below, left of or above the picture, falls
  // back to the whole picture. The default PictureCrop, which has zero size, takes this path.
  if (crop.width <= 0 || crop.height <= 0 || crop.x >= whole.width || crop.y >= whole.height ||
      crop.x + crop.width <= 0 || crop.y + crop.height <= 0) {
    return whole;
  }
  const int left = std::max(crop.x, 0);
  const int top = std::max(crop.y, 0);
  const int right = std::min(crop.x + crop.width, whole.width);
  const int bottom = std::min(crop.y + crop.height, whole.height);
  // Example: frame {-10, 5, 50, 20} on a 30×10 picture gives left 0, top 5, right 30, bottom 10,
  // so the result is {0, 5, 30, 5}.
  return {left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
}

EditedPicture editPicture(std::string_view bytes, std::optional<PictureCrop> crop, int width) {
  if (width <= 0) throw std::invalid_argument("the width must be positive");
  const auto picture = decode(bytes);
  const int picture_width = gdk_pixbuf_get_width(picture.get());
  const int picture_height = gdk_pixbuf_get_height(picture.get());
  // No crop becomes a zero-sized frame, which clampCrop turns into the whole picture.
  const PictureCrop frame = clampCrop(crop.value_or(PictureCrop{}), picture_width, picture_height);
  // The sub-pixbuf shares pixels with `picture`, which stays alive until the function returns.
  Owned<GdkPixbuf> cut(gdk_pixbuf_new_subpixbuf(picture.get(), frame.x, frame.y, frame.width, frame.height));
  // Keeps the frame's aspect, rounded to nearest by adding half the width before dividing.
  // Example: a 300×200 frame at width 400 gives (80000 + 150) / 300 = 267. The product is taken in
  // 64 bits.
  const int height = std::max(1, static_cast<int>((static_cast<long long>(frame.height) * width + frame.width / 2) /
                                                  frame.width));
  Owned<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(cut.get(), width, height, GDK_INTERP_BILINEAR));
  if (!scaled) throw std::invalid_argument("the picture could not be scaled");

  // Transparency survives only as PNG, since JPEG cannot store alpha.
  const bool alpha = gdk_pixbuf_get_has_alpha(scaled.get());
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* raw_error = nullptr;
  const bool saved =
      alpha ? gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "png", &raw_error, nullptr)
            : gdk_pixbuf_save_to_buffer(scaled.get(), &buffer, &size, "jpeg", &raw_error, "quality", "90", nullptr);
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  // Freed on every path, including the throw; the returned string holds its own copy of the bytes.
  std::unique_ptr<gchar, decltype(&g_free)> owned(buffer, &g_free);
  if (!saved) throw std::runtime_error("writing the edited picture failed");
  return EditedPicture{std::string(buffer, size), alpha ? "image/png" : "image/jpeg", alpha ? "png" : "jpg", width,
                       height};
}

}  // namespace velmora::core
