#include "messaging/admin/edit_chat_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/screens/screen_json.h"
#include "messaging/uploads.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

EditChatScreen::EditChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, std::filesystem::path transfers_dir,
                               const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEditChatRoute),
      cc_(cc),
      transfers_(cc.context.workers, transfers_dir) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

EditChatScreen::~EditChatScreen() {
  if (picture_) transfers_.remove(picture_->path);
}

void EditChatScreen::start() {
  setState("title", "editchat.editchat.edit_chat");
  setState("loaded", false);
  publish();
  run(load(), "loading the chat to edit failed");
}

void EditChatScreen::take(const ChatRecord& chat) {
  loaded_ = ChatEditFields{chat.chat_name, chat.chat_description, chat.chat_avatar};
  current_ = loaded_;
  if (picture_) transfers_.remove(picture_->path);
  picture_.reset();
}

Task<void> EditChatScreen::load() {
  const auto alive = signal().watch();
  try {
    auto chat = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
    if (alive.aborted()) co_return;
    if (chat) take(*chat);
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the chat to edit failed");
  }
  setState("loaded", true);
  publish();
}

void EditChatScreen::publish() {
  setState("name", json::string(current_.name));
  setState("description", json::string(current_.description));
  setState("avatar", picture_ ? json::value(json::string(picture_->name))
                              : json::value(json::string(cc_.context.picture(current_.avatar))));
  setState("avatar_is_new", picture_.has_value());
  setState("apply_enabled", !busy_ && applyEnabled(loaded_, current_));
  setState("busy", busy_);
}

Task<void> EditChatScreen::apply() {
  if (busy_ || !applyEnabled(loaded_, current_)) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  publish();
  try {
    std::string avatar = loaded_.avatar;
    if (picture_) {
      const auto picture = *picture_;
      avatar = co_await uploadOneFile(cc_.context, picture.path, picture.name, picture.type, signal());
      if (alive.aborted()) co_return;
    }
    ChatChanges changes{
        .chat_avatar = avatar, .chat_description = current_.description, .chat_name = current_.name};
    auto answer = co_await updateChat(cc_.context, chat_id_, changes, signal());
    if (alive.aborted()) co_return;
    if (answer && answer->is_object() && answer->as_object().contains("chat_id")) {
      const auto chat = ChatRecord::fromJson(*answer);
      co_await cacheChat(cc_.context, chat);
      if (alive.aborted()) co_return;
      take(chat);
    } else if (answer) {
      loaded_ = ChatEditFields{current_.name, current_.description, avatar};
      current_ = loaded_;
      if (picture_) transfers_.remove(picture_->path);
      picture_.reset();
    }
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "saving the chat failed");
  }
  busy_ = false;
  publish();
}

Task<json::value> EditChatScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "fields") {
    if (a.contains("name")) current_.name = textMember(a, "name");
    if (a.contains("description")) current_.description = textMember(a, "description");
    publish();
  } else if (action == "avatar_begin") {
    const auto type = textMember(a, "type");
    if (!type.starts_with("image/")) throw core::BridgeError("an avatar must be a picture");
    auto id = co_await transfers_.beginFile(textMember(a, "name"), type);
    co_return json::value(json::object{{"id", id}});
  } else if (action == "avatar_part") {
    co_await transfers_.filePart(textMember(a, "id"), textMember(a, "data"));
  } else if (action == "avatar_end" || action == "avatar_abort") {
    auto file = co_await transfers_.endFile(textMember(a, "id"), action == "avatar_end");
    if (file) {
      if (picture_) transfers_.remove(picture_->path);
      picture_ = std::move(*file);
      // A new picture differs from the loaded one even when its name does not.
      current_.avatar = "new:" + picture_->path.string();
      publish();
    }
  } else if (action == "apply") {
    co_await apply();
  } else {
    throw core::BridgeError("unknown edit action " + action);
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
