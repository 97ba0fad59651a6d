#pragma once

// "ScanQR": a signed-in device reads QR codes with its camera and approves the sign-in of another device, or
// reads a digital-ID card. The view runs the camera and sends grey frames ("frame" {width, height, data:
// Base64}, one at a time); decoding runs on a worker. A desktop without a camera uses "paste" {text}, which
// goes through the same rules. Other actions: "rescan", "resume", "camera_error" {name, message},
// "dismiss_error".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

inline constexpr const char* kScanQrRoute = "ScanQR";

// The three members of a sign-in request read from a scanned text.
struct QrSignInRequest {
  std::string client_id;
  std::string device_id;
  std::string session_name;
  bool operator==(const QrSignInRequest&) const = default;
};

// A text with "$" split at "$": the first three parts, when all three are there and non-empty.
std::optional<QrSignInRequest> parseQrSignIn(std::string_view text);

// Digital-ID cards are encrypted JSON in OpenSSL's salted format.
inline constexpr std::string_view kDigitalIdPrefix = "U2FsdGVkX1";
bool isDigitalIdCard(std::string_view text);

// The catalogue key of the reason a camera failed, by the failure's name as the page reports it
// (DOMException names, plus "InsecureContextError" and "StreamApiNotSupportedError" for pages that cannot
// ask at all). Nothing for an unknown name: the failure's own message is shown.
std::optional<std::string> cameraErrorKey(std::string_view name);

class ScanQR : public core::ViewModel {
 public:
  // Reading a digital-ID card belongs to the digital-ID screens; until they hand one in, cards are logged.
  using DigitalIdCardReader = std::function<core::Task<void>(std::string card_text)>;

  ScanQR(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
         DigitalIdCardReader read_card = {});

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<boost::json::value> frame(const boost::json::value& args);
  core::Task<void> examine(std::string text);
  core::Task<void> approveSignIn(QrSignInRequest request);
  void setScanning(bool scanning);
  void showResult(const char* header, const char* message);

  core::ClientContext& cc_;
  DigitalIdCardReader read_card_;
  bool scanning_ = true;
  bool decoding_ = false;
};

}  // namespace velmora::auth
