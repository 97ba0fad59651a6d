#pragma once

// QR codes of sign-in: drawing the code a new device shows (libqrencode, error correction level H, so the
// logo over its centre leaves it readable) and reading codes out of camera frames (zxing-cpp). The view gets
// module coordinates only, never markup, so no outside text ever reaches the page as SVG or HTML.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::auth {

// A square of dark (true) and light modules, row by row, without the quiet zone.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Throws std::runtime_error when the text does not fit a QR code at level H.
QrMatrix encodeQr(std::string_view text);

// SVG path data of the dark modules in module units (one "M x y h w v 1 h -w z" per horizontal run), offset
// by `margin` modules of quiet zone. Only digits and path letters: safe to hand to any SVG path.
std::string qrPathData(const QrMatrix& matrix, int margin = 4);

// An 8-bit grey frame, row by row.
struct LumaFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

struct FramePoint {
  int x = 0;
  int y = 0;
};

struct DecodedCode {
  std::string text;
  // Corners in frame pixels: top left, top right, bottom right, bottom left.
  std::vector<FramePoint> corners;
};

// The QR codes found in a frame, in the reader's order. CPU-heavy: run it off the loop.
std::vector<DecodedCode> decodeQr(const LumaFrame& frame);

// A frame as the view sends it: Base64 of width × height grey bytes. Throws std::invalid_argument when the
// sizes are out of range (at most 1920 on a side) or the data does not match them.
LumaFrame lumaFrameFromBase64(int width, int height, std::string_view base64);

// Draws `matrix` as a grey frame, `scale` pixels per module and `margin` light modules around it (tests and
// the benchmarks of the reader).
LumaFrame renderQr(const QrMatrix& matrix, int scale, int margin = 4);

}  // namespace velmora::auth
