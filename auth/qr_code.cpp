/*
 * Draws sign-in QR codes and reads them back. encodeQr turns text into a row-major QrMatrix
 * through libqrencode. qrPathData turns that matrix into SVG path data, and renderQr turns it into
 * a grey LumaFrame. decodeQr scans a LumaFrame with zxing-cpp; frames from the view first pass
 * through lumaFrameFromBase64, which checks their size before and after decoding.
 */
#include "auth/qr_code.h"

// zxing-cpp 1.4 gives its text as UTF-8 only with this set.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "core/store/cipher_envelope.h"

namespace velmora::auth {

namespace {

// Caps each side of a frame from the view, so one frame holds at most 1920 × 1920 bytes.
constexpr int kMaxFrameSide = 1920;

// Used as the unique_ptr deleter, so the QRcode is freed on every path out of encodeQr, including
// the throw.
struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QrMatrix encodeQr(std::string_view text) {
  // Bytes as they are (8-bit mode): the texts are ASCII tokens and must come back unchanged.
  std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
      static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_H));
  // A null result, for example from text too long for level H, becomes a runtime_error.
  if (!code) throw std::runtime_error("the text does not fit a QR code");
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // In libqrencode, the lowest bit of each module byte marks a dark module; the other bits are
  // ignored here.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

std::string qrPathData(const QrMatrix& matrix, int margin) {
  std::string path;
  // Each run of adjacent dark modules in a row becomes one closed rectangle. For example, dark
  // modules at x = 2..4 in row 0 with margin 4 give "M6 4h3v1h-3z".
  for (int y = 0; y < matrix.size; ++y) {
    int x = 0;
    while (x < matrix.size) {
      if (!matrix.at(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < matrix.size && matrix.at(x, y)) ++x;
      const int run = x - start;
      path += "M" + std::to_string(start + margin) + " " + std::to_string(y + margin) + "h" +
              std::to_string(run) + "v1h-" + std::to_string(run) + "z";
    }
  }
  return path;
}

std::vector<DecodedCode> decodeQr(const LumaFrame& frame) {
  // The pixel count must equal width × height, so the image view never reads past the buffer.
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height) {
    throw std::invalid_argument("the frame's pixels do not match its size");
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // TryHarder and TryRotate search more thoroughly and find rotated codes, at the cost of more CPU
  // time.
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView image(frame.pixels.data(), frame.width, frame.height, ZXing::ImageFormat::Lum);
  std::vector<DecodedCode> found;
  for (const auto& result : ZXing::ReadBarcodes(image, hints)) {
    if (!result.isValid()) continue;
    DecodedCode code;
    code.text = result.text();
    for (const auto& corner : result.position()) code.corners.push_back({corner.x, corner.y});
    found.push_back(std::move(code));
  }
  return found;
}

LumaFrame lumaFrameFromBase64(int width, int height, std::string_view base64) {
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
    throw std::invalid_argument("frame size out of range");
  }
  const std::size_t expected = static_cast<std::size_t>(width) * height;
  // Checked before decoding so that an oversized text is refused without allocating for it.
  if (base64.size() > (expected + 2) / 3 * 4 + 4) throw std::invalid_argument("frame data too long");
  std::string bytes;
  try {
    bytes = core::base64Decode(base64);
  } catch (const std::exception&) {
    throw std::invalid_argument("frame data is not Base64");
  }
  if (bytes.size() != expected) throw std::invalid_argument("frame data does not match its size");
  LumaFrame frame{width, height, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  return frame;
}

LumaFrame renderQr(const QrMatrix& matrix, int scale, int margin) {
  // For example, a 21-module code with margin 4 and scale 3 gives a side of (21 + 8) × 3 = 87
  // pixels.
  const int side = (matrix.size + 2 * margin) * scale;
  // The frame starts all white (255); each dark module then fills a block of scale × scale pixels
  // with 0, offset by the margin.
  LumaFrame frame{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side, 255)};
  for (int y = 0; y < matrix.size; ++y) {
    for (int x = 0; x < matrix.size; ++x) {
      if (!matrix.at(x, y)) continue;
      for (int dy = 0; dy < scale; ++dy) {
        auto* row = frame.pixels.data() + static_cast<std::size_t>((y + margin) * scale + dy) * side;
        std::fill_n(row + (x + margin) * scale, scale, std::uint8_t{0});
      }
    }
  }
  return frame;
}

}  // namespace velmora::auth
