/*
 * Keeps an edit form for one chat's name, description and avatar. The record from the cache or the
 * server is held twice: as loaded_, and as current_, which the view's actions change. publish()
 * pushes current_, the avatar difference and the busy flags into the screen state. Saving and
 * uploading each set their own busy flag, and neither starts while either flag is set, so a save
 * never goes out while a new picture is still uploading. After an accepted save, the server's
 * record or the sent fields become loaded_, which turns "apply" off again. Server failures are
 * logged, and other errors reach the caller.
 */
#include "messaging/admin/edit_chat_screen.h"

#include <boost/json.hpp>
#include <stdexcept>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/picture_upload.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

EditChatScreen::EditChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEditChatRoute), cc_(cc) {
  // Only a string chat_id is taken; any other shape leaves chat_id_ default-constructed.
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

void EditChatScreen::start() {
  setState("title", "editchat.editchat.edit_chat");
  setState("loaded", false);
  // The first state goes out before load() awaits anything, so the view can draw the form as not
  // yet loaded.
  publish();
  run(load(), "loading the chat to edit failed");
}

// Both field sets take the record, so any pending edits are replaced and applyEnabled sees no
// difference until the next change.
void EditChatScreen::take(const ChatRecord& chat) {
  loaded_ = ChatEditFields{chat.chat_name, chat.chat_description, chat.chat_avatar};
  current_ = loaded_;
}

Task<void> EditChatScreen::load() {
  // The watch is checked after each await; once aborted, the coroutine returns without touching
  // the state.
  const auto alive = signal().watch();
  try {
    auto chat = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
    if (alive.aborted()) co_return;
    // When no record comes back, both field sets stay as they were, yet "loaded" still turns true
    // below.
    if (chat) take(*chat);
  } catch (const std::exception& e) {
    // Only failures that isServerFailure recognises are swallowed and logged; everything else is
    // rethrown to run().
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the chat to edit failed");
  }
  // Reached both after success and after a logged failure, so the view leaves its loading state
  // either way.
  setState("loaded", true);
  publish();
}

void EditChatScreen::publish() {
  setState("name", json::string(current_.name));
  setState("description", json::string(current_.description));
  // The view gets what context.picture makes of the stored avatar, while the comparisons use the
  // stored values themselves.
  setState("avatar", json::string(cc_.context.picture(current_.avatar)));
  // True after an upload produced a link that differs from the loaded one; false again once take()
  // or a save makes the two equal.
  setState("avatar_is_new", current_.avatar != loaded_.avatar);
  // Uses the same three conditions that apply() checks first, so a press on a button that was
  // already disabled does nothing.
  setState("apply_enabled", !busy_ && !avatar_busy_ && applyEnabled(loaded_, current_));
  setState("busy", busy_);
  setState("avatar_busy", avatar_busy_);
}

Task<void> EditChatScreen::apply() {
  if (busy_ || avatar_busy_ || !applyEnabled(loaded_, current_)) co_return;
  const auto alive = signal().watch();
  // Published before the request, so the view disables "apply" while the save runs.
  busy_ = true;
  publish();
  try {
    // The new picture went up when it was chosen: its link is the avatar now.
    const std::string avatar = current_.avatar;
    ChatChanges changes{
        .chat_avatar = avatar, .chat_description = current_.description, .chat_name = current_.name};
    auto answer = co_await updateChat(cc_.context, chat_id_, changes, signal());
    if (alive.aborted()) co_return;
    // An object carrying chat_id is taken as the full updated record: it is cached first and then
    // becomes both field sets.
    if (answer && answer->is_object() && answer->as_object().contains("chat_id")) {
      const auto chat = ChatRecord::fromJson(*answer);
      co_await cacheChat(cc_.context, chat);
      if (alive.aborted()) co_return;
      take(chat);
    } else if (answer) {
      loaded_ = ChatEditFields{current_.name, current_.description, avatar};
      current_ = loaded_;
    }
  } catch (const std::exception& e) {
    // Cancellation is rethrown; unlike in load(), every other exception is logged rather than only
    // server failures.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "saving the chat failed");
  }
  busy_ = false;
  publish();
}

Task<void> EditChatScreen::uploadAvatar(json::object picture) {
  if (avatar_busy_ || busy_) co_return;
  std::optional<core::PictureCrop> crop;
  try {
    // A malformed crop becomes a BridgeError before any flag is set, so the view hears of it and
    // the state is unchanged.
    crop = core::pictureCropFrom(picture.if_contains("crop"));
  } catch (const std::invalid_argument& e) {
    throw core::BridgeError(e.what());
  }
  const auto alive = signal().watch();
  avatar_busy_ = true;
  publish();
  std::string link;
  try {
    link = co_await uploadEditedPicture(cc_.context, textMember(picture, "name"), textMember(picture, "type"),
                                        textMember(picture, "data"), crop, signal());
  } catch (const std::exception& e) {
    // Unless aborted, the flag is cleared and published before the error is rethrown or logged, so
    // the view is not left showing a running upload.
    if (alive.aborted()) co_return;
    avatar_busy_ = false;
    publish();
    // A picture that is no picture is the view's to hear about; a server that did not take it is logged.
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "uploading the chat avatar failed");
    co_return;
  }
  if (alive.aborted()) co_return;
  avatar_busy_ = false;
  // An empty link keeps the current avatar; a new one makes avatar_is_new true and, through
  // applyEnabled, can enable "apply".
  if (!link.empty()) current_.avatar = link;
  publish();
}

Task<json::value> EditChatScreen::act(std::string action, json::value args) {
  // Holding this shared pointer keeps the screen alive across the awaits below even if its owner
  // lets it go.
  auto self = shared_from_this();
  const json::object empty;
  // Arguments that are not an object count as an empty object, so "fields" then only republishes.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "fields") {
    // Only the members present change; for example, {"name":"Team"} leaves the description as it
    // was.
    if (a.contains("name")) current_.name = textMember(a, "name");
    if (a.contains("description")) current_.description = textMember(a, "description");
    publish();
  } else if (action == "avatar") {
    co_await uploadAvatar(a);
  } else if (action == "apply") {
    co_await apply();
  } else {
    throw core::BridgeError("unknown edit action " + action);
  }
  // Every known action answers null; its effect reaches the view through the published state.
  co_return nullptr;
}

}  // namespace velmora::messaging
