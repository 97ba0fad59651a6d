#pragma once

#include <string_view>

namespace velmora::host {

// Who may use the camera and the microphone through the window's web view. Only the client's own page, and
// only after the person agreed; an agreement holds for the devices it named until the program ends. A refusal
// is not remembered: the next scan or voice message asks again.
class MediaConsent {
 public:
  enum class Decision { kAllow, kDeny, kAsk };

  struct Request {
    bool own_page = false;    // the request comes from the client's own origin
    bool user_media = false;  // a camera/microphone request (everything else the page asks for is refused)
    bool audio = false;
    bool video = false;
    bool display = false;  // screen sharing: the client offers none
  };

  Decision decide(const Request& request) const;
  void agreed(const Request& request);

  // The catalogue key of the question for this request.
  static std::string_view questionKey(const Request& request);

 private:
  bool audio_ = false;
  bool video_ = false;
};

}  // namespace velmora::host
