#pragma once

// "ChatStatistics" and "DeleteChat": the chat's statistics (cached, else fetched and cached) as read-only
// fields; the delete screen adds "Are you sure you want to delete this chat?" with "yes" (deletes, then
// "/chats" becomes the new root) and "no" (back).

#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

inline constexpr const char* kChatStatisticsRoute = "ChatStatistics";
inline constexpr const char* kDeleteChatRoute = "DeleteChat";

class ChatStatisticsScreen : public core::ViewModel {
 public:
  // `deleting`: the delete screen, else the statistics screen.
  ChatStatisticsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, const i18n::DateFormatter& dates,
                       const core::ScreenArgs& args, bool deleting);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> remove();

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string chat_id_;
  bool deleting_;
  bool busy_ = false;
};

}  // namespace velmora::messaging
