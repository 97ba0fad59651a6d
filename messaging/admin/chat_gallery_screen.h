#pragma once

// "ChatGallery": the chat's media by kind (tabs "image", "video", "audio", "file", the chosen one remembered
// as "ChatGallery_selected_tab"), each from its cache key or fetched and cached, newest first and grouped by
// day in the account's zone (list "groups"). "refresh" fetches all four kinds again.

#include <array>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

inline constexpr const char* kChatGalleryRoute = "ChatGallery";
inline constexpr const char* kChatGalleryTabKey = "ChatGallery_selected_tab";

class ChatGalleryScreen : public core::ViewModel {
 public:
  ChatGalleryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                    core::ClientContext& cc, const i18n::DateFormatter& dates, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool from_server);
  void publish();

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string chat_id_;
  std::string tab_ = "image";
  std::array<boost::json::array, 4> kinds_;  // image, video, audio, file
};

}  // namespace velmora::messaging
