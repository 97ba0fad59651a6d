// QR codes of sign-in: what the new device draws must come back unchanged through the reader, also with the
// logo over its centre; and the scanner's rules for the texts it reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "auth/qr_code.h"
#include "auth/screens/login.h"
#include "auth/screens/scan_qr.h"
#include "core/store/cipher_envelope.h"

namespace velmora::auth {
namespace {

// A text shaped like the sign-in code: a 43-character token, the device id and the session name.
const std::string kSignInText =
    qrLoginText("p6Jk3uE1s0aQw2Yt9RzLmNbVcXfGhTyUiOpAsDfGhJk", "9c1f0e2a_linux_debian_12",
                "1765800000000_9c1f0e2a_linux_debian_12");

// Paints a light square over the centre covering `fraction` of the side, as the logo does on screen.
void coverCentre(LumaFrame& frame, double fraction) {
  const int side = static_cast<int>(frame.width * fraction);
  const int from = (frame.width - side) / 2;
  for (int y = from; y < from + side; ++y) {
    std::fill_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame.width + from, side, 255);
  }
}

TEST(QrCode, DrawnCodesReadBackUnchanged) {
  for (const std::string& text :
       {kSignInText, std::string("a$b$c"), std::string(300, 'x'), std::string("U2FsdGVkX19sYWx0ZWQ=")}) {
    const QrMatrix matrix = encodeQr(text);
    ASSERT_GT(matrix.size, 20);
    const auto codes = decodeQr(renderQr(matrix, 4));
    ASSERT_EQ(codes.size(), 1u) << text;
    EXPECT_EQ(codes.front().text, text);
    EXPECT_EQ(codes.front().corners.size(), 4u);
  }
}

TEST(QrCode, TheLogoOverTheCentreLeavesTheCodeReadable) {
  // The view draws the code 345 px wide with a 72 px logo box: about a fifth of the side.
  const QrMatrix matrix = encodeQr(kSignInText);
  LumaFrame frame = renderQr(matrix, 5);
  coverCentre(frame, 72.0 / 345.0);
  const auto codes = decodeQr(frame);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes.front().text, kSignInText);
}

TEST(QrCode, PathDataCoversExactlyTheDarkModules) {
  const QrMatrix matrix = encodeQr("a$b$c");
  const std::string path = qrPathData(matrix, 4);
  EXPECT_EQ(path.find_first_not_of("0123456789 Mhvz-"), std::string::npos);
  // Every run "M x y h n v1h-n z" paints n modules of row y starting at x.
  std::vector<bool> painted(matrix.dark.size(), false);
  std::size_t at = 0;
  while ((at = path.find('M', at)) != std::string::npos) {
    int x = 0, y = 0, run = 0;
    ASSERT_EQ(std::sscanf(path.c_str() + at, "M%d %dh%d", &x, &y, &run), 3);
    for (int i = 0; i < run; ++i) painted[static_cast<std::size_t>(y - 4) * matrix.size + x - 4 + i] = true;
    ++at;
  }
  EXPECT_EQ(painted, matrix.dark);
}

TEST(QrCode, FramesFromTheViewAreCheckedBeforeDecoding) {
  const std::vector<std::uint8_t> pixels(6, 128);
  const std::string data = core::base64Encode(pixels);
  EXPECT_EQ(lumaFrameFromBase64(3, 2, data).pixels, pixels);
  EXPECT_THROW(lumaFrameFromBase64(2, 2, data), std::invalid_argument);     // size mismatch
  EXPECT_THROW(lumaFrameFromBase64(0, 2, data), std::invalid_argument);     // empty
  EXPECT_THROW(lumaFrameFromBase64(4000, 1, data), std::invalid_argument);  // too wide
  EXPECT_THROW(lumaFrameFromBase64(3, 2, "!!!notbase64"), std::invalid_argument);
  EXPECT_THROW(lumaFrameFromBase64(3, 2, std::string(4096, 'A')), std::invalid_argument);
  // A frame without a code is simply empty.
  EXPECT_TRUE(decodeQr(LumaFrame{64, 48, std::vector<std::uint8_t>(64 * 48, 200)}).empty());
}

TEST(ScanQrRules, SignInTextsSplitIntoThreeNonEmptyParts) {
  struct Case {
    const char* text;
    std::optional<QrSignInRequest> expected;
  };
  const Case cases[] = {
      {"a$b$c", QrSignInRequest{"a", "b", "c"}},
      {"a$b$", std::nullopt},
      {"$b$c", std::nullopt},
      {"a$$c", std::nullopt},
      {"a$b", std::nullopt},
      {"$", std::nullopt},
      {"token$device_1$1700000000000_device_1",
       QrSignInRequest{"token", "device_1", "1700000000000_device_1"}},
      // Parts after the third are not part of a sign-in request.
      {"a$b$c$d", QrSignInRequest{"a", "b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseQrSignIn(c.text), c.expected) << c.text;
  EXPECT_EQ(parseQrSignIn(kSignInText)->session_name, "1765800000000_9c1f0e2a_linux_debian_12");
}

TEST(ScanQrRules, CardsAndCameraFailures) {
  EXPECT_TRUE(isDigitalIdCard("U2FsdGVkX19abc"));
  EXPECT_FALSE(isDigitalIdCard("u2fsdGVkX19abc"));
  EXPECT_FALSE(isDigitalIdCard("xU2FsdGVkX1"));

  const std::pair<const char*, const char*> rows[] = {
      {"NotAllowedError", "scanqr.error.you_need_to_grant_camera_access_permission"},
      {"PermissionDeniedError", "scanqr.error.you_need_to_grant_camera_access_permission"},
      {"NotFoundError", "scanqr.error.no_camera_on_this_device"},
      {"NotSupportedError", "scanqr.error.secure_context_required_https_localhost"},
      {"NotReadableError", "scanqr.error.is_the_camera_already_in_use"},
      {"OverconstrainedError", "scanqr.error.installed_cameras_are_not_suitable"},
      {"StreamApiNotSupportedError", "scanqr.error.stream_api_is_not_supported_in_this_browser"},
      {"InsecureContextError",
       "scanqr.error.camera_access_is_only_permitted_in_secure_context_use_https_or_localhost_rather_than_"
       "http"},
  };
  for (const auto& [name, key] : rows) EXPECT_EQ(cameraErrorKey(name), key) << name;
  EXPECT_EQ(cameraErrorKey("AbortError"), std::nullopt);
  EXPECT_EQ(cameraErrorKey(""), std::nullopt);
}

}  // namespace
}  // namespace velmora::auth
