#pragma once

// "Call": one call, opened in one of three forms (outgoing, incoming, rejoin; anything else goes back to the
// history). An incoming call shows the caller with "Decline" and "Accept"; an outgoing call, an accepted one
// and a rejoined one show the meeting. The meeting runs under the meeting server's own origin, in a frame of
// the view (browsers) or in the system browser (the desktop), and talks to this screen only through its two
// events and the hang-up command. When the meeting closes, the call's duration and end are written and the
// screen returns to the history; the "call" channel closes it when the call ends elsewhere.
//
// The view forwards "accept", "decline", "meeting_event" {name} (from the frame), "hang_up" and
// "open_outside" (the system-browser meeting), "screen_menu", and the picker's "picker_text" {text},
// "picker_toggle" {username}, "picker_done", "picker_close" and "picker_find_contacts".

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/call_address.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::core {
class WebSocketClient;
}
namespace velmora::realtime {
class Channel;
}

namespace velmora::calls {

inline constexpr const char* kCallRoute = "Call";
// The chat a call was started from, written by the conversation before it opens the call screen.
inline constexpr const char* kStoredCallChatId = "stored_system_call_chat_id";

struct CallScreenDeps {
  // Catalogue texts for the native confirmation (the desktop's meeting in the system browser).
  std::function<std::string(std::string_view key)> translate;
  // The clock the duration is measured with.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class CallScreen : public core::ViewModel {
 public:
  enum class Phase { kOpening, kIncoming, kOutgoing, kMeeting, kClosed };

  CallScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             CallScreenDeps deps, const core::ScreenArgs& args);
  ~CallScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  Phase phase() const { return phase_; }
  const std::string& room() const { return room_; }

 private:
  core::Task<void> open();
  core::Task<bool> loadPanel(std::vector<std::string> usernames);
  core::Task<std::optional<boost::json::object>> profileOf(const std::string& username);
  core::Task<void> publishTitle();
  void setPhase(Phase phase);
  void showMeeting();
  core::Task<void> openOutside();
  core::Task<void> accept();
  core::Task<void> decline();
  void meetingEvent(std::string_view name);
  core::Task<void> closeMeeting();
  core::Task<void> endedElsewhere();
  void backToHistory();
  void reset();

  core::Task<void> openChannel();
  void channelMessage(const std::string& text);
  core::Task<void> runHandoff();
  core::Task<void> sendHangup();

  void showScreenMenu();
  core::Task<void> openPicker();
  void publishPicker();
  core::Task<void> pickerDone();

  core::ClientContext& cc_;
  CallScreenDeps deps_;
  core::ScreenArgs args_;
  CallAddress address_;
  Phase phase_ = Phase::kOpening;
  std::string username_;
  std::string email_;
  std::string fullname_;
  std::string room_;
  std::vector<std::string> others_;  // the other participants' usernames
  std::map<std::string, boost::json::object> profiles_;
  std::optional<std::chrono::steady_clock::time_point> joined_at_;
  bool closing_ = false;
  bool outside_ = false;
  std::string handoff_key_;
  std::shared_ptr<core::WebSocketClient> handoff_;
  std::shared_ptr<realtime::Channel> channel_;

  bool picker_open_ = false;
  boost::json::value contacts_;
  std::string picker_text_;
  std::set<std::string> picked_;
  core::Debouncer picker_debounce_;
};

}  // namespace velmora::calls
