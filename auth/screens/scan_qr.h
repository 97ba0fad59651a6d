#pragma once

// "ScanQR": a signed-in device reads QR codes with its camera and approves the sign-in of another device, or
// reads a digital-ID card. The view runs the camera and sends grey frames ("frame" {width, height, data:
// Base64}, one at a time); decoding runs on a worker. A picture file the person opens goes the same way as
// one frame with "picture": true, and "picture_error" tells when it holds no code ("picture_unreadable" when
// the view could not open the file as a picture). A desktop without a camera
// also has "paste" {text}, which goes through the same rules. Other actions: "rescan", "resume", "camera_error" {name, message},
// "dismiss_error", "card_close"; a card's result buttons and their follow-ups go to the card reader.

#include <functional>
#include <memory>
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

// Reading digital-ID cards belongs to the digital-ID part of the client, which lends the scanner a reader.
class CardReader {
 public:
  virtual ~CardReader() = default;
  // What the result shows ({header, names, buttons: [{text, action}], ...}), or nothing when the text is not a
  // card this client can read (the reader logs why; the scanner starts over).
  virtual core::Task<std::optional<boost::json::object>> read(std::string text, const core::AbortSignal& signal) = 0;
  // A result button or a follow-up of one; nothing when the action is not the reader's. An answer with
  // "close": true ends the result and the scanner starts over.
  virtual core::Task<std::optional<boost::json::value>> act(const std::string& action,
                                                            const core::AbortSignal& signal) = 0;
};
using CardReaderFactory = std::function<std::unique_ptr<CardReader>()>;

class ScanQR : public core::ViewModel {
 public:
  // Without a reader, cards are logged and the scanner starts over.
  ScanQR(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
         std::unique_ptr<CardReader> card_reader = {});

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<boost::json::value> frame(const boost::json::value& args);
  core::Task<void> examine(std::string text);
  core::Task<void> approveSignIn(QrSignInRequest request);
  void setScanning(bool scanning);
  void showResult(const char* header, const char* message);

  void closeCard();

  core::ClientContext& cc_;
  std::unique_ptr<CardReader> card_reader_;
  bool scanning_ = true;
  bool decoding_ = false;
};

}  // namespace velmora::auth
