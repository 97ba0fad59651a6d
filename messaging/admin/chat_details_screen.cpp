/*
 * Backs the chat details screen. start runs load(false) once: it reads the account name and
 * safe-login flag, takes the chat from the cache or the server, then stores the participants and
 * the list the conversation's call button uses. It then starts a timer that repeats load(true),
 * which refetches the chat and the participants from the server. publish turns chat_ into the
 * view's "chat" object, and act maps view actions onto runVerb, setSafeMode or a reload, checking
 * the abort signal after each await.
 */
#include "messaging/admin/chat_details_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "i18n/dates.h"
#include "messaging/admin/chat_admin_rules.h"
#include "messaging/chat_actions.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"
#include "reports/report_dialog.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::isTrue;
using screen::textMember;

namespace {

json::string key(std::string_view name) { return screen::catalogueKey("chatsettings.chatsettings.", name); }

}  // namespace

ChatDetailsScreen::ChatDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const i18n::DateFormatter& dates,
                                     const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatDetailsRoute), cc_(cc), dates_(dates) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

void ChatDetailsScreen::start() {
  setState("title", key("chat_details"));
  setState("chat_id", json::string(chat_id_));
  // Placeholders give the view "loaded", "chat" and "share" before the first load finishes; "chat"
  // stays null until publish has a record.
  setState("loaded", false);
  setState("chat", nullptr);
  setState("share", nullptr);
  run(load(false), "loading the chat details failed");
}

bool ChatDetailsScreen::isCreator() const {
  // An empty username never matches, so without a stored account name nobody counts as the
  // creator.
  return chat_ && !username_.empty() && chat_->creator == username_;
}

Task<void> ChatDetailsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  auto& store = cc_.context.store;
  // The account values are read only on the first load; refreshes reuse them.
  if (!from_server) {
    username_ = screen::textOf(co_await store.read("stored_account_username"));
    if (alive.aborted()) co_return;
    safe_login_ = isTrue(co_await store.read("stored_account_is_safe_login"));
    if (alive.aborted()) co_return;
  }
  try {
    if (from_server) {
      auto fetched = co_await getChat(cc_.context, chat_id_, signal());
      if (alive.aborted()) co_return;
      // A fetch that returns nothing leaves chat_ and the cache as they were.
      if (fetched) {
        shown_safe_mode_ = fetched->is_safe_mode;
        // A safe-mode session keeps the device's own choice in the cache; the switch shows the server's.
        if (safe_login_) {
          // With no chat cached yet, the kept value is false.
          const bool kept = chat_ && chat_->is_safe_mode;
          fetched->is_safe_mode = kept;
          fetched->json["is_safe_mode"] = kept;
        }
        co_await cacheChat(cc_.context, *fetched);
        if (alive.aborted()) co_return;
        chat_ = std::move(fetched);
      }
    } else {
      auto cached = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
      if (alive.aborted()) co_return;
      if (cached) {
        shown_safe_mode_ = cached->is_safe_mode;
        chat_ = std::move(cached);
      }
    }
    const auto participants_key = chatKey(chat_id_, "participants");
    json::value participants;
    // On a refresh participants stays null, so the list is always fetched from the server; the
    // first load tries the stored copy first.
    if (!from_server) participants = co_await store.read(participants_key);
    if (alive.aborted()) co_return;
    if (!participants.is_array()) {
      auto fetched = co_await chatParticipants(cc_.context, chat_id_, signal());
      if (alive.aborted()) co_return;
      if (fetched) {
        participants = *fetched;
        co_await store.write(participants_key, participants);
        if (alive.aborted()) co_return;
      }
    }
    // If no list was stored or fetched, participants_ keeps its earlier value.
    if (participants.is_array()) participants_ = participants.as_array();
    // Everyone but the user, as the conversation's call button needs them.
    json::array others;
    for (const auto& p : participants_) {
      const auto name = p.is_object() ? textMember(p.as_object(), "user") : std::string();
      if (!name.empty() && name != username_) others.emplace_back(json::string(name));
    }
    json::value calls = std::move(others);
    // The call list is rewritten on every load, even when it is empty.
    co_await store.write(chatKey(chat_id_, "call_participants"), std::move(calls));
    if (alive.aborted()) co_return;
  } catch (const std::exception& e) {
    // Only server failures are logged, and the screen still marks itself loaded and publishes what
    // it has; other errors propagate and skip the rest.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading the chat details failed");
  }
  setState("loaded", true);
  publish();
  // The refresh timer starts once, after the first load, even when that load hit a server failure.
  if (!polling_) {
    polling_ = true;
    // The timer holds only a weak pointer, so it does not keep a closed screen alive, and it is
    // given the screen's signal.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kChatDetailsRefresh,
        [weak] {
          if (auto self = std::static_pointer_cast<ChatDetailsScreen>(weak.lock()))
            self->run(self->load(true), "refreshing the chat details failed");
        },
        signal());
  }
}

void ChatDetailsScreen::publish() {
  // Until a record arrives, the "chat" state stays as start set it.
  if (!chat_) return;
  const auto& c = *chat_;
  const bool saved = c.isSavedMessages();
  const bool creator = isCreator();
  // For saved messages, the name and description are catalogue keys and the *_is_key flags tell
  // the view to translate them; "created" is empty when creation_datetime is 0.
  setState("chat", json::object{
                       {"name", saved ? json::value(key("saved_messages")) : json::value(c.chat_name)},
                       {"name_is_key", saved},
                       {"description", saved ? json::value(key("this_chat_is_for_saving_messages"))
                                             : json::value(c.chat_description)},
                       {"description_is_key", saved},
                       {"avatar", cc_.context.picture(chatAvatarUrl(c, cc_.context.settings))},
                       {"saved", saved},
                       {"created", c.creation_datetime ? dates_.formatFullDateTime(c.creation_datetime) : ""},
                       {"creator", c.creator},
                       {"participants", c.subscribers_count},
                       {"type", c.is_public ? key("public") : key("private")},
                       {"event_related", c.is_event ? key("yes") : key("no")},
                       {"favorite", c.is_favorite},
                       {"muted", c.is_muted},
                       {"safe_mode", shown_safe_mode_},
                       {"subscribed", c.is_subscribed},
                       {"edit", creator && !saved},
                       {"share", !saved},
                       {"polls", offersPollsManagement(c, creator)}});
}

Task<void> ChatDetailsScreen::setSafeMode(bool on) {
  if (!chat_) co_return;
  const auto alive = signal().watch();
  std::optional<json::value> done;
  if (on) {
    done = co_await showInSafeMode(cc_.context, chat_id_, signal());
  } else {
    done = co_await hideFromSafeMode(cc_.context, chat_id_, signal());
  }
  // Local state and the cache change only when the server call returned a value and the screen is
  // still open.
  if (alive.aborted() || !done || !chat_) co_return;
  chat_->is_safe_mode = on;
  chat_->json["is_safe_mode"] = on;
  shown_safe_mode_ = on;
  co_await cacheChat(cc_.context, *chat_);
  if (alive.aborted()) co_return;
  publish();
}

Task<void> ChatDetailsScreen::runVerb(std::string verb) {
  const auto base = "/chats/chat/" + chat_id_;
  const auto alive = signal().watch();
  // These verbs become sub-routes of the chat, for example "edit" opens "/chats/chat/<id>/edit";
  // statistics uses "/statistic" instead.
  if (verb == "customization" || verb == "search" || verb == "edit" || verb == "delete" ||
      verb == "gallery" || verb == "polls" || verb == "participants") {
    cc_.app.navigate(base + "/" + verb, false);
  } else if (verb == "statistics") {
    cc_.app.navigate(base + "/statistic", false);
  } else if (verb == "call") {
    // The conversation makes the call (its room name, the action message and the participants).
    cc_.app.navigate(base, false);
  } else if (verb == "favorite" && chat_) {
    // The toggle inverts the record's current flag, and the record and the cache change only after
    // the server confirms.
    const bool add = !chat_->is_favorite;
    const bool done = co_await setFavorite(cc_.context, chat_id_, add, signal());
    if (alive.aborted() || !done || !chat_) co_return;
    markFavorite(*chat_, add);
    co_await cacheChat(cc_.context, *chat_);
  } else if (verb == "mute" && chat_) {
    const bool mute = !chat_->is_muted;
    const bool done = co_await setMuted(cc_.context, chat_id_, mute, signal());
    if (alive.aborted() || !done || !chat_) co_return;
    markMuted(*chat_, mute);
    co_await cacheChat(cc_.context, *chat_);
  } else if (verb == "join") {
    auto joined = co_await joinAndAnnounce(cc_.context, chat_id_, signal());
    if (alive.aborted() || !joined) co_return;
    chat_ = std::move(*joined);
  } else if (verb == "leave") {
    // This only asks; the confirm button carries the verb "leave_confirmed", handled next.
    cc_.app.alert(json::object{
        {"message", "chat.chat.are_you_sure_you_want_to_leave_this_chat"},
        {"screen", kChatDetailsRoute},
        {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                screen::sheetButton(screen::catalogueKey("chat.chat.", "confirm"),
                                                    "leave_confirmed")}}});
  } else if (verb == "leave_confirmed") {
    // Whether the chat is public is read before leaving, since chat_ is then replaced by the
    // returned record.
    const bool is_public = chat_ && chat_->is_public;
    auto left = co_await announceAndLeave(cc_.context, chat_id_, signal());
    if (alive.aborted() || !left) co_return;
    chat_ = std::move(*left);
    // Leaving a private chat replaces the route with the chat list and clears history, returning
    // before publish.
    if (!is_public) {
      cc_.app.navigate("/chats", true);
      cc_.app.forgetHistory();
      co_return;
    }
  } else if (verb == "report" && chat_) {
    reports::reportContent(cc_, chat_->json, reports::ReportKind::kChat);
  } else if (verb == "share" && chat_) {
    // Without a description the share text is a catalogue key, flagged by text_is_key.
    const bool described = !chat_->chat_description.empty();
    setState("share",
             json::object{{"url", cc_.context.settings.share_host + "/chat/" + chat_id_},
                          {"title", chat_->chat_name},
                          {"text", described ? chat_->chat_description
                                             : std::string("components.share_data.join_chat_in_velmora_app")},
                          {"text_is_key", !described},
                          {"header", "components.share_data.share_it_with_your_friends"}});
  } else if (verb == "share_close" || verb == "share_copied") {
    setState("share", nullptr);
    if (verb == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (verb == "creator" && chat_ && !chat_->creator.empty()) {
    // The creator link opens the account page for the signed-in user, else that user's page.
    cc_.app.navigate(chat_->creator == username_ ? std::string("/account") : "/user/" + chat_->creator,
                     false);
  } else {
    // Verbs that need chat_ fall through to this error when no chat is loaded.
    throw core::BridgeError("unknown chat details action " + verb);
  }
  publish();
}

Task<json::value> ChatDetailsScreen::act(std::string action, json::value args) {
  // Keeps the screen alive while actions await.
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "refresh") {
    co_await load(true);
  } else if (action == "menu") {
    if (chat_) {
      json::array buttons;
      // Entries with an empty verb become cancel-role buttons; the participant count from the last
      // load decides whether calling is offered.
      for (const auto& [name, verb] : detailsMenu(*chat_, isCreator(), participants_.size())) {
        if (verb.empty()) {
          buttons.emplace_back(json::object{{"text", key(name)}, {"role", "cancel"}});
        } else {
          buttons.emplace_back(screen::sheetButton(key(name), verb));
        }
      }
      cc_.app.sheet(json::object{{"header", key("actions_for_the_chat")},
                                 {"screen", kChatDetailsRoute},
                                 {"buttons", std::move(buttons)}});
    }
  } else if (action == "favorite" || action == "muted") {
    // A switch asks for a value; the toggle happens only when it differs.
    const bool wanted = a.contains("value") && isTrue(a.at("value"));
    const bool now = chat_ && (action == "favorite" ? chat_->is_favorite : chat_->is_muted);
    // A missing "value" counts as false, "muted" maps to the "mute" verb, and with no chat loaded
    // nothing happens.
    if (chat_ && wanted != now) co_await runVerb(action == "favorite" ? "favorite" : "mute");
  } else if (action == "safe_mode") {
    // A missing value switches safe mode off.
    co_await setSafeMode(a.contains("value") && isTrue(a.at("value")));
  } else {
    // Anything else goes to runVerb, which throws for names it does not know.
    co_await runVerb(action);
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
