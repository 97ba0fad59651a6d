/*
 * Drives the QR scanner screen. The view sends camera frames or chosen pictures as base64 luma
 * data, which are decoded on worker threads, and it can also send pasted text. The first code
 * found pauses scanning and is examined. Text containing '$' becomes a sign-in request that is
 * approved by a POST and reported in an alert, while digital-ID text goes to the optional card
 * reader, whose result is shown until it is closed. scanning_ decides which input is accepted,
 * decoding_ keeps at most one camera frame in flight, and unknown actions go first to the card
 * reader, then to the base ViewModel.
 */
#include "auth/screens/scan_qr.h"

#include <boost/json.hpp>
#include <functional>
#include <memory>

#include "auth/qr_code.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"

namespace velmora::auth {

namespace json = boost::json;
using core::Task;

namespace {

// Catalogue keys for the header and message of the alert that reports a QR sign-in.
constexpr const char* kSuccessHeader = "scanqr.scanqr.success";
constexpr const char* kSuccessMessage = "scanqr.scanqr.login_request_was_successful";
constexpr const char* kErrorHeader = "scanqr.error.error";
constexpr const char* kErrorMessage = "scanqr.error.there_was_an_error_please_try_again_later";

// Null when args is not an object or lacks the member.
const json::value* member(const json::value& args, std::string_view name) {
  const auto* object = args.if_object();
  return object ? object->if_contains(name) : nullptr;
}

std::string textArg(const json::value& args, std::string_view name) {
  const auto* value = member(args, name);
  if (value == nullptr || !value->is_string()) {
    throw core::BridgeError("missing text argument " + std::string(name));
  }
  return std::string(value->as_string());
}

// Any JSON number passes the check; the value is then converted by to_number<int>.
int intArg(const json::value& args, std::string_view name) {
  const auto* value = member(args, name);
  if (value == nullptr || !value->is_number()) throw core::BridgeError("missing number " + std::string(name));
  return value->to_number<int>();
}

// A card itself (personal data, once decrypted) is never logged.
void logUnreadCard(core::Context& ctx) {
  // The empty object keeps the log free of any card content.
  ctx.log(json::object{}, "a digital-ID card was scanned; reading cards is not available");
}

}  // namespace

// Splits on '$' into at most three parts, and anything after a third '$' is dropped. For example,
// "a$b$c$d" gives "a", "b" and "c", while "a$b" or "a$$c" give nothing because a part is missing
// or empty. The parts fill the request in its member order.
std::optional<QrSignInRequest> parseQrSignIn(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (parts.size() < 3) {
    const auto at = text.find('$', from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) return std::nullopt;
  return QrSignInRequest{std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
}

// A plain prefix test on the scanned text.
bool isDigitalIdCard(std::string_view text) { return text.starts_with(kDigitalIdPrefix); }

// Maps a camera error name reported by the view to a catalogue key; rows with one name leave the
// second slot empty.
std::optional<std::string> cameraErrorKey(std::string_view name) {
  struct Row {
    std::string_view names[2];
    const char* key;
  };
  static constexpr Row kRows[] = {
      {{"NotAllowedError", "PermissionDeniedError"}, "you_need_to_grant_camera_access_permission"},
      {{"NotFoundError", "DevicesNotFoundError"}, "no_camera_on_this_device"},
      {{"NotSupportedError", ""}, "secure_context_required_https_localhost"},
      {{"NotReadableError", "TrackStartError"}, "is_the_camera_already_in_use"},
      {{"OverconstrainedError", "ConstraintNotSatisfiedError"}, "installed_cameras_are_not_suitable"},
      {{"StreamApiNotSupportedError", ""}, "stream_api_is_not_supported_in_this_browser"},
      {{"InsecureContextError", ""},
       "camera_access_is_only_permitted_in_secure_context_use_https_or_localhost_rather_than_http"},
  };
  // Empty input returns here, so it can never match an empty second slot.
  if (name.empty()) return std::nullopt;
  for (const auto& row : kRows) {
    // e.g. "TrackStartError" gives "scanqr.error.is_the_camera_already_in_use".
    if (row.names[0] == name || row.names[1] == name) return std::string("scanqr.error.") + row.key;
  }
  return std::nullopt;
}

// card_reader may be null; digital-ID cards are then only logged.
ScanQR::ScanQR(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
               std::unique_ptr<CardReader> card_reader)
    : ViewModel(std::move(ex), publisher, kScanQrRoute), cc_(cc), card_reader_(std::move(card_reader)) {}

// Clears every overlay and starts in scanning mode.
void ScanQR::start() {
  setState("title", "scanqr.scanqr.scan_qr");
  setState("outline", nullptr);
  setState("camera_error", nullptr);
  setState("busy", false);
  setState("card", nullptr);
  setState("picture_error", nullptr);
  setScanning(true);
}

Task<json::value> ScanQR::act(std::string action, json::value args) {
  if (action == "frame") co_return co_await frame(args);
  if (action == "paste") {
    std::string text = textArg(args, "text");
    // Pasted text is ignored while scanning is paused or when it is empty. Otherwise scanning
    // pauses, just as for a decoded code.
    if (!scanning_ || text.empty()) co_return json::object{{"ok", false}};
    setState("outline", nullptr);
    setScanning(false);
    co_await examine(std::move(text));
    co_return json::object{{"ok", true}};
  }
  // All three actions clear the card and outline and resume scanning.
  if (action == "rescan" || action == "resume" || action == "card_close") {
    closeCard();
    co_return nullptr;
  }
  if (action == "camera_error") {
    const auto* name = member(args, "name");
    const auto* message = member(args, "message");
    // A known name gives a catalogue reason; otherwise the view's own message is shown as text,
    // empty when it has none.
    const auto key = cameraErrorKey(name && name->is_string() ? std::string_view(name->as_string()) : "");
    json::object error{{"title", "scanqr.error.there_was_an_error"}, {"prefix", "scanqr.error.error"}};
    if (key) {
      error["reason"] = *key;
    } else {
      error["text"] = message && message->is_string() ? message->as_string() : json::string();
    }
    error["buttons"] = json::array{"scanqr.scanqr.cancel", "scanqr.scanqr.ok"};
    setState("camera_error", std::move(error));
    co_return nullptr;
  }
  if (action == "picture_unreadable") {
    // A file the view could not open as a picture reads as a picture without a code.
    if (scanning_) setState("picture_error", "scanqr.scanqr.no_qr_code_was_found_in_this_picture");
    co_return nullptr;
  }
  if (action == "dismiss_error") {
    setState("camera_error", nullptr);
    co_return nullptr;
  }
  // Other actions go to the card reader first. If its answer holds close: true, the card closes
  // and scanning resumes, unless the screen has ended; an empty answer falls through to the base
  // class.
  if (card_reader_) {
    auto answer = co_await card_reader_->act(action, signal());
    if (answer) {
      const auto* result = answer->if_object();
      const auto* close = result ? result->if_contains("close") : nullptr;
      if (close && close->is_bool() && close->as_bool() && !signal().aborted()) closeCard();
      co_return std::move(*answer);
    }
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> ScanQR::frame(const json::value& args) {
  // A picture the person chose is read whatever the camera is doing, and says so when it holds no code;
  // camera frames come one at a time (the view waits for this answer before it sends the next).
  const auto* picture_flag = member(args, "picture");
  const bool picture = picture_flag && picture_flag->is_bool() && picture_flag->as_bool();
  // A camera frame arriving while another is still decoding is answered found false at once; a
  // picture skips that test.
  if (!scanning_ || (decoding_ && !picture)) co_return json::object{{"found", false}};
  if (picture) setState("picture_error", nullptr);
  LumaFrame frame;
  try {
    // invalid_argument from the frame conversion is reported to the view as a BridgeError; a
    // missing argument already throws one.
    frame = lumaFrameFromBase64(intArg(args, "width"), intArg(args, "height"), textArg(args, "data"));
  } catch (const std::invalid_argument& e) {
    throw core::BridgeError(e.what());
  }
  // Only camera frames set decoding_, so a picture can be decoded alongside a camera frame.
  if (!picture) decoding_ = true;
  const int width = frame.width;
  const int height = frame.height;
  // Shared, not moved into the job: the frame must outlive the job whichever side finishes last.
  auto pixels = std::make_shared<const LumaFrame>(std::move(frame));
  std::function<std::vector<DecodedCode>()> job = [pixels] { return decodeQr(*pixels); };
  std::vector<DecodedCode> codes;
  try {
    codes = co_await cc_.context.workers.run(std::move(job));
  } catch (...) {
    // Cleared on a worker failure too; otherwise every later camera frame would be refused.
    if (!picture) decoding_ = false;
    throw;
  }
  if (!picture) decoding_ = false;
  if (signal().aborted()) co_return json::object{{"found", false}};
  if (codes.empty() && picture && scanning_) {
    setState("picture_error", "scanqr.scanqr.no_qr_code_was_found_in_this_picture");
  }
  // Scanning may have been paused while this frame decoded, by another frame, a picture or a
  // paste; the later result is then dropped.
  if (codes.empty() || !scanning_) co_return json::object{{"found", false}};

  json::array outlines;
  for (const auto& code : codes) {
    json::array points;
    for (const auto& corner : code.corners) points.push_back(json::array{corner.x, corner.y});
    outlines.push_back(std::move(points));
  }
  // Outlines are sent in the frame's pixel size, so the view can scale them. Only the first code
  // is examined.
  setState("outline", json::object{{"width", width}, {"height", height}, {"codes", outlines}});
  setScanning(false);
  co_await examine(std::move(codes.front().text));
  co_return json::object{{"found", true}};
}

// Text containing '$' is handled only as a sign-in, even if it starts with the digital-ID prefix.
// Text of neither kind leaves the scanner paused until "Rescan".
Task<void> ScanQR::examine(std::string text) {
  if (text.find('$') != std::string::npos) {
    // A text that does not name all three parts is ignored; "Rescan" starts over.
    if (auto request = parseQrSignIn(text)) co_await approveSignIn(std::move(*request));
    co_return;
  }
  if (isDigitalIdCard(text)) {
    std::optional<json::object> result;
    if (card_reader_) {
      // busy is cleared on both the normal and the throwing path.
      setState("busy", true);
      try {
        result = co_await card_reader_->read(std::move(text), signal());
      } catch (...) {
        setState("busy", false);
        throw;
      }
      setState("busy", false);
    } else {
      logUnreadCard(cc_.context);
    }
    if (signal().aborted()) co_return;
    if (result) {
      // The scanner stays paused under the result until it is closed or "Rescan" is pressed.
      setState("card", std::move(*result));
      co_return;
    }
    // A card that cannot be read: the scanner starts over.
    closeCard();
  }
}

// Also clears any picture notice, then resumes scanning.
void ScanQR::closeCard() {
  setState("picture_error", nullptr);
  setState("card", nullptr);
  setState("outline", nullptr);
  setScanning(true);
}

// answered decides whether an alert is shown. A thrown error counts as answered and reports
// failure, while no API or an empty answer shows nothing.
Task<void> ScanQR::approveSignIn(QrSignInRequest request) {
  setState("busy", true);
  bool ok = false;
  bool answered = false;
  try {
    auto api = co_await core::velmoraAPI(cc_.context, &signal());
    if (api) {
      json::object body{{"client_id", request.client_id},
                        {"device_id", request.device_id},
                        {"session_name", request.session_name}};
      auto answer = co_await api->post("/auth/v1/login-qr/", std::move(body));
      answered = answer.has_value();
      ok = answered;
    }
  } catch (const std::exception& e) {
    answered = true;
    cc_.context.log(json::object{{"error", e.what()}}, "approving a QR sign-in failed");
  }
  // busy is cleared before any alert appears.
  setState("busy", false);
  // Cancelled (the screen was left) or no token: nothing to tell.
  if (!answered) co_return;
  if (ok) {
    showResult(kSuccessHeader, kSuccessMessage);
  } else {
    showResult(kErrorHeader, kErrorMessage);
  }
}

// The flag and the published state always change together.
void ScanQR::setScanning(bool scanning) {
  scanning_ = scanning;
  setState("scanning", scanning);
}

// The alert is tied to this screen, and its "resume" actions come back through act to closeCard.
void ScanQR::showResult(const char* header, const char* message) {
  // Both buttons go back to scanning.
  cc_.app.alert(json::object{
      {"header", header},
      {"message", message},
      {"screen", kScanQrRoute},
      {"buttons",
       json::array{json::object{{"text", "scanqr.scanqr.cancel"}, {"role", "cancel"}, {"action", "resume"}},
                   json::object{{"text", "scanqr.scanqr.ok"}, {"action", "resume"}}}}});
}

}  // namespace velmora::auth
