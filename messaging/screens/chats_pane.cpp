/*
 * Keeps a second chat list screen alive beside a conversation and routes "Chats" actions to it.
 * The shell's "pane" action opens it, only while the conversation route is shown, republishes it
 * when it is already open, or closes it; navigation to any other route closes it too. Every other
 * action goes to the pane's list when there is one, otherwise to the "Chats" screen shown on the
 * route, and fails when neither is there.
 */
#include "messaging/screens/chats_pane.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/screens/chats_screen.h"

namespace velmora::messaging {

namespace json = boost::json;

ChatsPane::ChatsPane(boost::asio::any_io_executor ex, core::App& app, core::ViewModelFactory make)
    : ViewModel(std::move(ex), app, kChatsRoute), app_(app), make_(std::move(make)) {}

// The pane's list is ended before the pane itself goes.
ChatsPane::~ChatsPane() { close(); }

void ChatsPane::close() {
  if (pane_) pane_->end();
  pane_.reset();
}

void ChatsPane::navigated(const std::string& route_name) {
  if (route_name != kChatRoute) close();
}

core::Task<json::value> ChatsPane::act(std::string action, json::value args) {
  if (action == "pane") {
    const auto* object = args.if_object();
    const auto* wanted = object ? object->if_contains("open") : nullptr;
    const bool open = wanted && wanted->is_bool() && wanted->as_bool();
    if (!open) {
      close();
    } else if (!pane_ && app_.currentRouteName() == kChatRoute) {
      pane_ = make_(executor(), app_, core::ScreenArgs{.path = "/chats"});
      pane_->start();
    } else if (pane_) {
      // A page that reloaded asks again: it gets the whole list once more.
      pane_->republish();
    }
    co_return json::value(pane_ != nullptr);
  }
  std::shared_ptr<core::ViewModel> target = pane_;
  if (!target) {
    auto* shown = app_.currentScreen();
    if (shown && shown->name() == kChatsRoute) target = shown->shared_from_this();
  }
  if (!target) throw core::BridgeError(std::string("screen ") + kChatsRoute + " is not shown");
  co_return co_await target->act(std::move(action), std::move(args));
}

void addChatsPane(core::ClientContext& cc, core::ViewModelFactory make) {
  auto pane = std::make_shared<ChatsPane>(cc.context.executor, cc.app, std::move(make));
  // The handler holds the pane weakly, so it does nothing once the pane is gone.
  cc.app.onNavigated([weak = std::weak_ptr<ChatsPane>(pane)](const std::string&, const std::string& route_name) {
    if (auto alive = weak.lock()) alive->navigated(route_name);
  });
  cc.app.addShellModel(std::move(pane));
}

}  // namespace velmora::messaging
