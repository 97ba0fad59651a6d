#pragma once

// "EditChat": the chat's name, description and avatar. "Apply" is enabled once one of the three differs from
// what was loaded; applying uploads a new avatar first, then sends all three (the current avatar when it
// did not change) and shows the answer.
//
// View actions: "fields" {name?, description?}, "avatar_begin" {name, type}, "avatar_part" {id, data},
// "avatar_end" {id}, "avatar_abort" {id} (a picture handed over in parts), "apply".

#include <filesystem>
#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "messaging/admin/chat_admin_rules.h"
#include "messaging/screens/view_transfers.h"

namespace velmora::messaging {

inline constexpr const char* kEditChatRoute = "EditChat";

class EditChatScreen : public core::ViewModel {
 public:
  EditChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 std::filesystem::path transfers_dir, const core::ScreenArgs& args);
  ~EditChatScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> apply();
  void take(const ChatRecord& chat);
  void publish();

  core::ClientContext& cc_;
  std::string chat_id_;
  ChatEditFields loaded_, current_;
  std::optional<ViewTransfers::File> picture_;  // a new avatar, not uploaded yet
  ViewTransfers transfers_;
  bool busy_ = false;
};

}  // namespace velmora::messaging
