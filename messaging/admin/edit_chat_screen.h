#pragma once

// "EditChat": the chat's name, description and avatar. A picture taken or chosen passes through the picture
// editor in the view and comes here with its frame; it is cut, scaled and uploaded at once, and shown as the
// new avatar. "Apply" is enabled once one of the three differs from what was loaded (and no picture is on
// its way up); applying sends all three (the current avatar when it did not change) and shows the answer.
//
// View actions: "fields" {name?, description?}, "avatar" {name, type, data (Base64), crop?}, "apply".

#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "messaging/admin/chat_admin_rules.h"

namespace velmora::messaging {

inline constexpr const char* kEditChatRoute = "EditChat";

class EditChatScreen : public core::ViewModel {
 public:
  EditChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> apply();
  core::Task<void> uploadAvatar(boost::json::object picture);
  void take(const ChatRecord& chat);
  void publish();

  core::ClientContext& cc_;
  std::string chat_id_;
  ChatEditFields loaded_, current_;
  bool busy_ = false;
  bool avatar_busy_ = false;  // a new picture is being uploaded
};

}  // namespace velmora::messaging
