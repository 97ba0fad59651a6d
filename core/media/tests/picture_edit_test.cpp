// The picture editor's cut and scale on real pictures made here.

#include "core/media/picture_edit.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace velmora::core {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A picture of four coloured quarters: red, green / blue, white.
std::string quarters(int width, int height, bool alpha, const char* format) {
  // Builds an 8-bit RGB pixbuf, with an alpha channel only when asked, and picks each pixel's
  // colour by comparing it with half the width and height; for 800x600 the red quarter is x < 400
  // and y < 300.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const Rgba colour = !bottom ? (right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255})
                                  : (right ? Rgba{255, 255, 255, 128} : Rgba{0, 0, 255, 255});
      // Only as many values as the pixbuf has channels are written, so without alpha the fourth
      // value (255, or 128 for the white quarter) is dropped; rows are addressed through the
      // rowstride, which may be wider than width times channels.
      for (int c = 0; c < channels; ++c) pixels[y * stride + x * channels + c] = colour[c];
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  // The encoded buffer is allocated by GdkPixbuf and must be released with g_free once it has been
  // copied into the string.
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Decodes bytes of any format the loader knows and returns the colour at (x, y); alpha is always
// reported as 255 because the tests compare colour only.
Rgba pixelAt(const std::string& bytes, int x, int y) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  Rgba out{p[0], p[1], p[2], 255};
  g_object_unref(loader);
  return out;
}

// Red, green and blue may each differ by up to 24, so JPEG loss and resampling do not fail a test;
// alpha is not compared.
bool near(const Rgba& a, const Rgba& b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(a[c]) - int(b[c])) > 24) return false;
  }
  return true;
}

// Each frame is clamped against an 800x600 picture: one over an edge keeps only the overlap
// (-30,-40 sized 100x100 keeps 70x60 from the origin), while one with no overlap, no width or a
// negative size falls back to the whole picture.
TEST(PictureEdit, AFrameIsKeptInsideThePicture) {
  struct Case {
    PictureCrop crop;
    PictureCrop kept;
  };
  const Case cases[] = {
      {{10, 20, 100, 50}, {10, 20, 100, 50}},     // inside
      {{-30, -40, 100, 100}, {0, 0, 70, 60}},     // over the top left corner
      {{700, 500, 300, 300}, {700, 500, 100, 100}},  // over the bottom right corner
      {{900, 0, 50, 50}, {0, 0, 800, 600}},       // beside the picture
      {{0, 0, 0, 10}, {0, 0, 800, 600}},          // no width: the whole picture
      {{-10, -10, -5, 20}, {0, 0, 800, 600}},     // negative size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampCrop(c.crop, 800, 600), c.kept) << c.crop.x << "," << c.crop.y;
  }
}

// A fractional x of 10.7 comes out as 10, a JSON null or a null pointer means no frame, and a
// string, a missing height, a quoted number or a value as large as 1e300 is refused.
TEST(PictureEdit, AFrameFromTheViewIsFourNumbers) {
  const boost::json::value good = boost::json::parse(R"({"x": 10.7, "y": 0, "width": 300, "height": 200})");
  EXPECT_EQ(pictureCropFrom(&good), (PictureCrop{10, 0, 300, 200}));
  const boost::json::value none = nullptr;
  EXPECT_EQ(pictureCropFrom(&none), std::nullopt);
  EXPECT_EQ(pictureCropFrom(nullptr), std::nullopt);
  for (const char* bad : {R"("10,0,300,200")", R"({"x": 1, "y": 2, "width": 3})", R"({"x": "1", "y": 2, "width": 3, "height": 4})",
                          R"({"x": 1e300, "y": 2, "width": 3, "height": 4})"}) {
    const auto value = boost::json::parse(bad);
    EXPECT_THROW(pictureCropFrom(&value), std::invalid_argument) << bad;
  }
}

// The source is an opaque 800x600 PNG, so every output here is JPEG; heights follow the frame's
// proportions, e.g. a 400x300 frame written at 1000 wide gets 1000 * 300 / 400 = 750.
TEST(PictureEdit, CutsTheChosenFrameAndWritesItAtTheWidthAsked) {
  const auto png = quarters(800, 600, false, "png");
  // The whole picture at 400 wide keeps its proportions and its quarters.
  const auto whole = editPicture(png, std::nullopt, 400);
  EXPECT_EQ(whole.type, "image/jpeg");
  EXPECT_EQ(whole.extension, "jpg");
  EXPECT_EQ(std::pair(whole.width, whole.height), std::pair(400, 300));
  // At half scale (50,50) lies in the red quarter and (350,250) in the bottom right one, which is
  // plain white because this PNG has no alpha.
  EXPECT_TRUE(near(pixelAt(whole.bytes, 50, 50), Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(whole.bytes, 350, 250), Rgba{255, 255, 255, 255}));

  // The green quarter alone, made larger: a small picture is written at the width too.
  const auto green = editPicture(png, PictureCrop{400, 0, 400, 300}, 1000);
  EXPECT_EQ(std::pair(green.width, green.height), std::pair(1000, 750));
  EXPECT_TRUE(near(pixelAt(green.bytes, 500, 375), Rgba{0, 255, 0, 255}));

  // A square cut of the blue quarter.
  const auto blue = editPicture(png, PictureCrop{0, 300, 300, 300}, 400);
  EXPECT_EQ(std::pair(blue.width, blue.height), std::pair(400, 400));
  EXPECT_TRUE(near(pixelAt(blue.bytes, 200, 200), Rgba{0, 0, 255, 255}));
}

// A picture with an alpha channel is written as PNG, whose signature carries "PNG" in bytes 1 to
// 3; the 32x16 BMP written at 400 wide gets 400 * 16 / 32 = 200.
TEST(PictureEdit, KeepsTransparencyAsPngAndRefusesWhatIsNoPicture) {
  const auto edited = editPicture(quarters(64, 64, true, "png"), std::nullopt, 400);
  EXPECT_EQ(edited.type, "image/png");
  EXPECT_EQ(edited.bytes.substr(1, 3), "PNG");
  // A BMP is read too.
  EXPECT_EQ(editPicture(quarters(32, 16, false, "bmp"), std::nullopt, 400).height, 200);

  const auto png = quarters(64, 64, false, "png");
  // Empty input, plain text, a PNG cut after 40 bytes and SVG markup must all be refused, as must
  // a width of zero.
  const std::string refused[] = {
      "",
      "not a picture at all",
      png.substr(0, 40),  // cut short
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
  };
  for (const auto& bytes : refused) {
    EXPECT_THROW(editPicture(bytes, std::nullopt, 400), std::invalid_argument) << bytes.size();
  }
  EXPECT_THROW(editPicture(png, std::nullopt, 0), std::invalid_argument);
}

}  // namespace
}  // namespace velmora::core
