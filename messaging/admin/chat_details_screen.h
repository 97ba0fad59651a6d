#pragma once

// "ChatDetails": one chat's record, participants and call participants, shown from the cache and fetched
// again every 10 seconds while the screen is shown. Its switches (favourite, muted, safe mode), its buttons
// and the menu "Actions for the chat" act through the shared chat actions.
//
// View actions: "menu", "favorite" / "muted" / "safe_mode" {value}, "join", "leave", "edit", "share",
// "share_close", "share_copied", "gallery", "polls", "participants", "creator", "refresh"; sheet and alert
// buttons come back as their verb.

#include <chrono>
#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "messaging/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

inline constexpr const char* kChatDetailsRoute = "ChatDetails";
inline constexpr std::chrono::milliseconds kChatDetailsRefresh{10000};

class ChatDetailsScreen : public core::ViewModel {
 public:
  ChatDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                    core::ClientContext& cc, const i18n::DateFormatter& dates, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool from_server);
  core::Task<void> setSafeMode(bool on);
  core::Task<void> runVerb(std::string verb);
  void publish();
  bool isCreator() const;

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string chat_id_;
  std::string username_;
  bool safe_login_ = false;
  std::optional<ChatRecord> chat_;
  bool shown_safe_mode_ = false;  // the server's value, which the switch shows
  boost::json::array participants_;
  bool polling_ = false;
};

}  // namespace velmora::messaging
