#pragma once

// The chat list beside an open conversation, for windows wide enough to show both. The shell asks for it
// with "pane" {open}; it is a second "Chats" screen that lives while a conversation is shown and ends as
// soon as another route is shown (so there is never a chat list both here and on the route). It answers
// to the name "Chats", so the row menus, sheets and alerts the chat list raises come back to whichever
// chat list is shown: the pane's, else the route's.

#include <memory>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::messaging {

class ChatsPane : public core::ViewModel {
 public:
  // `make` builds the chat list screen (the same factory the "Chats" route uses).
  ChatsPane(boost::asio::any_io_executor ex, core::App& app, core::ViewModelFactory make);
  ~ChatsPane() override;

  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Whether the pane's chat list is alive.
  bool open() const { return pane_ != nullptr; }
  // The route shown changed to `route_name`: the pane ends unless a conversation is shown.
  void navigated(const std::string& route_name);

 private:
  void close();

  core::App& app_;
  core::ViewModelFactory make_;
  std::shared_ptr<core::ViewModel> pane_;
};

// Adds the pane to the app's shell models.
void addChatsPane(core::ClientContext& cc, core::ViewModelFactory make);

}  // namespace velmora::messaging
