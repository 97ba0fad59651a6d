/*
 * Runs the notification centre screen: start publishes default state and runs load(true), which
 * shows the stored list, fetches the server's list, stores and shows it, then starts a single
 * 10-second poll. show opens encrypted chat-message contents with chat keys cached per chat in
 * keys_, builds rows on the worker pool, then adds dates and resolved pictures on the loop and
 * publishes only the differences from rows_. act takes the view's actions; menu choices come back
 * as "<verb>:<id>" and reach runAction. records_, shown_ and rows_ describe the same
 * notifications, and dropRow removes an id from all three together, after which the stored list is
 * rewritten and the counters refreshed.
 */
#include "people/screens/notifications_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <random>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "i18n/dates.h"
#include "messaging/action_messages.h"
#include "messaging/chat_cache.h"
#include "messaging/message_text.h"
#include "messaging/screens/screen_json.h"
#include "people/invitations_api.h"
#include "people/notification_details.h"
#include "people/people_api.h"
#include "realtime/counters/counters.h"
#include "realtime/push/notification_click.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;

namespace {

// Each tick runs load(false); the timer is tied to signal(), so it stops when the screen does.
constexpr auto kPollPeriod = std::chrono::seconds(10);
// A byte count, since shortened measures bytes, not characters.
constexpr std::size_t kPreviewChars = 300;
constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

json::string key(std::string_view name) {
  return messaging::screen::catalogueKey("notifications.notifications.", name);
}

json::object cancelButton() { return json::object{{"text", key("cancel")}, {"role", "cancel"}}; }

// Reads a field as text, with numbers in decimal (42 becomes "42") and anything missing or of
// another type as "". Ids therefore compare equal whether the server sent them as numbers or
// strings.
std::string member(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// The first `limit` bytes of UTF-8 text, never cutting a character.
std::string shortened(std::string text, std::size_t limit) {
  // Text that fits comes back as it is, with no ellipsis; text that is cut gets "…" added after
  // the cut.
  if (text.size() <= limit) return text;
  // text[cut] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back to that character's lead byte. For "é" (C3 A9) with
  // limit 1, text[1] is A9, cut falls to 0 and the result is just "…".
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "…";
}

// A row as the view draws it, all but its date (which needs the loop's date formatter) and the published
// address of its picture (the loop's resolver). Pure: it runs on the worker pool.
json::object rowOf(const Notification& n, const std::string& username, const std::string& resources_host) {
  const auto& s = n.source();
  // The row is built without a date and with the picture's remote address; show adds and resolves
  // those on the loop.
  json::object row{{"key", n.id}, {"label", labelKey(n)}, {"invitation", isInvitation(n)}};
  std::string avatar;
  std::string text;
  bool text_is_key = false;
  switch (n.kind) {
    case NotificationKind::kChatInvite:
      row["kind"] = "chat_invite";
      avatar = member(s, "chat_avatar");
      // "@sender" only when a sender is present; otherwise the text stays empty.
      if (const auto sender = member(s, "sender"); !sender.empty()) text = "@" + sender;
      break;
    case NotificationKind::kBlogInvite:
      row["kind"] = "blog_invite";
      avatar = member(s, "blog_avatar");
      break;
    case NotificationKind::kEventInvite:
      row["kind"] = "event_invite";
      avatar = member(s, "event_avatar");
      break;
    case NotificationKind::kChatMessage:
    case NotificationKind::kComment: {
      row["kind"] = n.kind == NotificationKind::kChatMessage ? "chat_message" : "comment";
      avatar = member(s, n.kind == NotificationKind::kChatMessage ? "chat_avatar" : "blog_avatar");
      const auto* content = s.if_contains("content");
      // Content that still carries "encrypt_data" (no key opened it) shows a catalogue key instead
      // of the ciphertext, flagged by text_is_key so the view translates it.
      if (content != nullptr && content->is_object() && content->as_object().contains("encrypt_data")) {
        text = "chats.chats.encrypted_message";
        text_is_key = true;
      } else if (content != nullptr && content->is_object()) {
        text = shortened(messaging::plainText(textMember(content->as_object(), "text")), kPreviewChars);
      }
      break;
    }
    case NotificationKind::kEventStart:
      row["kind"] = "event";
      avatar = member(s, "event_avatar");
      break;
    case NotificationKind::kCall: {
      row["kind"] = "call";
      // The first participant who is not the current user gives the picture and "@name". If there
      // is none, the row keeps the default picture and empty text.
      if (const auto* list = s.if_contains("participants_users_data"); list && list->is_array()) {
        for (const auto& p : list->as_array()) {
          if (!p.is_object() || member(p.as_object(), "username") == username) continue;
          avatar = member(p.as_object(), "user_avatar");
          text = "@" + member(p.as_object(), "username");
          break;
        }
      }
      break;
    }
    case NotificationKind::kUnknown:
      row["kind"] = "other";
      break;
  }
  // Rows without a picture get the default one under resources_host.
  row["avatar"] = avatar.empty() ? resources_host + kDefaultAvatarPath : avatar;
  row["text"] = text;
  row["text_is_key"] = text_is_key;
  return row;
}

// Each pair is a category and the catalogue name of its label ("all" is labelled "show_all"); the
// array order is the order of the filter menu.
constexpr std::pair<std::string_view, std::string_view> kFilterEntries[] = {
    {"invitations", "invitations"},   {"replies", "replies"},
    {"quotation", "quotation"},       {"mentions", "mentions"},
    {"new_messages", "new_messages"}, {"events_start", "events_start"},
    {"missed_calls", "missed_calls"}, {"all", "show_all"}};

}  // namespace

NotificationsScreen::NotificationsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                         core::ClientContext& cc, PeopleDeps deps)
    : ViewModel(std::move(ex), publisher, kNotificationsRoute), cc_(cc), deps_(std::move(deps)) {}

// The defaults are published before anything loads, so the view has a full state at once; "all"
// matches category_'s initial value.
void NotificationsScreen::start() {
  setState("title", key("notifications"));
  setState("category", "all");
  setState("category_label", key("show_all"));
  setState("loaded", false);
  setState("info", nullptr);
  listReset("notifications", {});
  run(load(true), "loading the notifications failed");
}

Task<void> NotificationsScreen::load(bool cached_first) {
  // self keeps the screen alive across awaits, and alive is checked after each await because the
  // screen can close while one is pending.
  auto self = shared_from_this();
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = messaging::screen::textOf(username);
  if (cached_first) {
    json::value cached = co_await cc_.context.store.read(kStoredNotifications);
    if (alive.aborted()) co_return;
    // The cached list is shown before the request, so a slow or failing network still shows the
    // last known notifications.
    if (cached.is_array()) co_await show(std::move(cached.as_array()));
    if (alive.aborted()) co_return;
  }
  try {
    auto fetched = co_await notifications(cc_.context, signal());
    if (alive.aborted()) co_return;
    // An empty result leaves both the shown rows and the stored list as they were.
    if (fetched) {
      co_await cc_.context.store.write(kStoredNotifications, *fetched);
      if (alive.aborted()) co_return;
      co_await show(std::move(*fetched));
    }
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed, keeping what is shown; anything else reaches
    // run's handler.
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the notifications failed");
  }
  if (alive.aborted()) co_return;
  setState("loaded", true);
  // The poll starts once, after the first load, even if that load failed on the server. Its weak
  // pointer keeps the timer from holding the screen alive.
  if (!polling_) {
    polling_ = true;
    std::weak_ptr<ViewModel> weak = weak_from_this();
    core::every(
        executor(), kPollPeriod,
        [weak] {
          if (auto screen = std::static_pointer_cast<NotificationsScreen>(weak.lock())) {
            screen->run(screen->load(false), "polling the notifications failed");
          }
        },
        signal());
  }
}

// Only records with a "chat_message" object whose content has "encrypt_data" are touched. Opened
// contents replace the encrypted ones in place in records.
Task<void> NotificationsScreen::decryptMessages(json::array& records) {
  const auto alive = signal().watch();
  for (auto& record : records) {
    if (!record.is_object()) continue;
    auto* source = record.as_object().if_contains("chat_message");
    if (source == nullptr || !source->is_object()) continue;
    auto* content = source->as_object().if_contains("content");
    if (content == nullptr || !content->is_object() || !content->as_object().contains("encrypt_data"))
      continue;
    const std::string chat_id = member(source->as_object(), "chat_id");
    // keys_ also remembers chats with no key (an empty optional), so each chat is fetched at most
    // once per screen and its messages are then left encrypted.
    auto found = keys_.find(chat_id);
    if (found == keys_.end()) {
      // Nothing carrying content leaves the device here: the key only opens what the server sent.
      std::optional<e2ee::ChatKey> chat_key;
      try {
        auto chat = co_await messaging::cachedOrFetchedChat(cc_.context, chat_id, signal());
        if (alive.aborted()) co_return;
        if (chat) chat_key = co_await e2ee::chatKeyOf(cc_.context, json::value(chat->json));
      } catch (const std::exception& e) {
        // Cancellation and an aborted screen propagate; any other failure is logged and recorded
        // as no key.
        if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
        cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id}}, "no key for a notification");
      }
      if (alive.aborted()) co_return;
      found = keys_.emplace(chat_id, chat_key).first;
    }
    if (found->second) *content = e2ee::decryptContent(*content, *found->second, &cc_.context.log);
  }
}

Task<void> NotificationsScreen::show(json::array records) {
  const auto alive = signal().watch();
  co_await decryptMessages(records);
  if (alive.aborted()) co_return;
  // One stored value per slot, read in the order of kNotificationSettingKeys and combined by
  // settingsFrom.
  std::array<json::value, 9> stored;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored[i] = co_await cc_.context.store.read(kNotificationSettingKeys[i]);
    if (alive.aborted()) co_return;
  }
  // Classifying and building thousands of rows is CPU work: the worker pool does it.
  struct Built {
    json::array records;
    std::vector<Notification> shown;
    std::vector<json::object> rows;
  };
  // The lambda captures copies of username, settings, category and host, so the pool never touches
  // the screen's members. records are moved in and handed back in Built.
  auto build = [records = std::move(records), username = username_, settings = settingsFrom(stored),
                category = category_, host = cc_.context.settings.resources_host]() mutable {
    Built out;
    out.shown = visibleNotifications(records, username, settings, category);
    out.rows.reserve(out.shown.size());
    for (const auto& n : out.shown) out.rows.push_back(rowOf(n, username, host));
    out.records = std::move(records);
    return out;
  };
  Built built = co_await cc_.context.workers.run(std::move(build));
  if (alive.aborted()) co_return;
  records_ = std::move(built.records);
  shown_ = std::move(built.shown);

  // next holds this round's rows by id, and changed holds those that are new or differ from what
  // was last published. With rows {a,b} before and {b,c} now, b unchanged, a is removed and c
  // upserted.
  std::map<std::string, json::object> next;
  json::array changed;
  const bool first = rows_.empty();
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    auto& row = built.rows[i];
    // Because "order" is part of the compared row, a row that only moved position still counts as
    // changed.
    row["order"] = i;
    row["date"] = dateOf(shown_[i]);
    // The resolver belongs to the loop: the pool built the row with the picture's remote address.
    if (const auto* avatar = row.if_contains("avatar"); avatar && avatar->is_string())
      row["avatar"] = cc_.context.picture(avatar->as_string());
    const auto before = rows_.find(shown_[i].id);
    if (before == rows_.end() || before->second != row) changed.push_back(row);
    next.emplace(shown_[i].id, std::move(row));
  }
  // With nothing published before, the whole list is sent at once with a reset.
  if (first) {
    listReset("notifications", std::move(changed));
  } else {
    json::array gone;
    for (const auto& [id, row] : rows_) {
      if (!next.contains(id)) gone.push_back(json::string(id));
    }
    if (!gone.empty()) listRemove("notifications", std::move(gone));
    if (!changed.empty()) listUpsert("notifications", std::move(changed));
  }
  rows_ = std::move(next);
}

// "created_at" is turned into Unix seconds and formatted for the list; a missing time or one that
// throws invalid_argument gives an empty date.
std::string NotificationsScreen::dateOf(const Notification& n) const {
  const auto created = member(n.record, "created_at");
  if (created.empty()) return {};
  try {
    return deps_.dates.formatListDate(deps_.dates.toUnixSeconds(created));
  } catch (const std::invalid_argument&) {
    return {};  // an unreadable time shows no date
  }
}

// Only listed rows can be found, so actions on a filtered-out or removed id do nothing.
const Notification* NotificationsScreen::find(const std::string& id) const {
  for (const auto& n : shown_) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

void NotificationsScreen::showMenu(const Notification& n) {
  const auto menu = rowMenu(n);
  json::array buttons;
  for (const auto& entry : menu.entries) {
    // Each entry's action is "<action>:<id>", which comes back through act's colon branch to
    // runAction.
    buttons.push_back(messaging::screen::sheetButton(json::string(entry.text), entry.action + ":" + n.id));
  }
  buttons.push_back(cancelButton());
  cc_.app.sheet(json::object{
      {"header", menu.header}, {"screen", kNotificationsRoute}, {"buttons", std::move(buttons)}});
}

void NotificationsScreen::showFilterMenu() {
  json::array buttons;
  for (const auto& [category, text] : kFilterEntries) {
    buttons.push_back(messaging::screen::sheetButton(key(text), "category:" + std::string(category)));
  }
  buttons.push_back(cancelButton());
  cc_.app.sheet(json::object{{"header", key("select_the_notification_type_to_be_shown")},
                             {"screen", kNotificationsRoute},
                             {"buttons", std::move(buttons)}});
}

void NotificationsScreen::showScreenMenu() {
  json::object clear = messaging::screen::sheetButton(key("clear_all_notifications"), "clear_all");
  clear["role"] = "destructive";
  cc_.app.sheet(json::object{
      {"header", key("notifications")},
      {"screen", kNotificationsRoute},
      {"buttons",
       json::array{clear, messaging::screen::sheetButton(key("manage_notification_settings"), "settings"),
                   cancelButton()}}});
}

// Non-object args are read as an empty object, so missing members give empty text.
Task<json::value> NotificationsScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "open") {
    const auto* n = find(textMember(a, "id"));
    if (!n) co_return nullptr;
    // tapEffect decides between a privacy alert, opening a path (optionally deleting the
    // notification first) and doing nothing.
    const auto effect = tapEffect(*n, username_);
    if (effect.kind == TapEffect::Kind::kPrivateAlert) {
      cc_.app.alert(
          json::object{{"header", key("the_content_you_want_to_access_is_private")},
                       {"message", key("you_must_first_accept_the_invitation")},
                       {"buttons", json::array{json::object{{"text", key("ok")}, {"role", "cancel"}}}}});
    } else if (effect.kind == TapEffect::Kind::kOpen) {
      // The id is copied because remove erases the entry in shown_ that n points to. Navigation
      // follows even if the delete failed, unless the screen was closed.
      const std::string id = n->id;
      if (effect.delete_notification) co_await remove(id);
      if (signal().aborted()) co_return nullptr;
      cc_.app.navigate(effect.path, false);
    }
    co_return nullptr;
  }
  if (action == "menu") {
    if (const auto* n = find(textMember(a, "id"))) showMenu(*n);
    co_return nullptr;
  }
  if (action == "filter_menu") {
    showFilterMenu();
    co_return nullptr;
  }
  if (action == "screen_menu") {
    showScreenMenu();
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await load(false);
    co_return nullptr;
  }
  if (action == "info_close") {
    setState("info", nullptr);
    co_return nullptr;
  }
  if (action == "clear_all") {
    co_await clearAll();
    co_return nullptr;
  }
  if (action == "settings") {
    cc_.app.navigate("/settings#inapp-notifications", false);
    co_return nullptr;
  }
  // Splits at the first colon: "accept:17" gives verb "accept" and rest "17". Actions with no
  // colon go to ViewModel::act.
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return co_await ViewModel::act(std::move(action), std::move(args));
  const std::string verb = action.substr(0, colon);
  const std::string rest = action.substr(colon + 1);
  if (verb == "category") {
    // Only names in kNotificationCategories are accepted. The label is taken from kFilterEntries,
    // and load(false) rebuilds the list under the new category.
    if (std::find(kNotificationCategories.begin(), kNotificationCategories.end(), rest) ==
        kNotificationCategories.end())
      throw core::BridgeError("unknown notification category");
    category_ = rest;
    setState("category", json::string(rest));
    for (const auto& [category, text] : kFilterEntries) {
      if (category == rest) setState("category_label", key(text));
    }
    co_await load(false);
    co_return nullptr;
  }
  co_await runAction(verb, rest);
  co_return nullptr;
}

Task<void> NotificationsScreen::runAction(std::string verb, std::string id) {
  auto self = shared_from_this();
  const auto* found = find(id);
  if (!found) co_return;
  // A copy, because dropRow and polling can change shown_ while the server answers.
  const Notification n = *found;  // the list may change while the server answers
  if (verb == "jump") {
    const auto path = jumpPath(n);
    // The notification is deleted before the jump; an empty path deletes without navigating.
    co_await remove(id);
    if (!signal().aborted() && !path.empty()) cc_.app.navigate(path, false);
  } else if (verb == "accept") {
    co_await accept(n);
  } else if (verb == "reject") {
    co_await reject(n);
  } else if (verb == "call_back") {
    // The room name combines the username, the current time in milliseconds and a random value in
    // [0, 1); navigation happens before the delete.
    std::random_device device;
    std::mt19937_64 random(device());
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto path = callBackPath(
        n,
        realtime::newCallRoomName(username_, now_ms, std::uniform_real_distribution<double>(0, 1)(random)));
    if (path.empty()) co_return;
    cc_.app.navigate(path, false);
    co_await remove(id);
  } else if (verb == "more_info") {
    co_await moreInfo(n);
  } else if (verb == "delete") {
    co_await remove(id);
  } else {
    throw core::BridgeError("unknown notification action");
  }
}

// Returns true only when the server confirmed the delete and the screen is still open; a refusal,
// an abort or a server failure returns false and keeps the row.
Task<bool> NotificationsScreen::remove(const std::string& id) {
  auto self = shared_from_this();
  try {
    const auto done = co_await deleteNotification(cc_.context, id, signal());
    if (!done || signal().aborted()) co_return false;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    // A failed delete keeps the row.
    cc_.context.log(json::object{{"error", e.what()}}, "deleting a notification failed");
    co_return false;
  }
  dropRow(id);
  // The stored list is rewritten from records_, so the next visit starts without the deleted row.
  co_await cc_.context.store.write(kStoredNotifications, records_);
  if (signal().aborted()) co_return true;
  co_await refreshCounters();
  co_return true;
}

// Only the first record with the id is erased, and the view is told only if that row had been
// published.
void NotificationsScreen::dropRow(const std::string& id) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->is_object() && member(it->as_object(), "id") == id) {
      records_.erase(it);
      break;
    }
  }
  std::erase_if(shown_, [&](const Notification& n) { return n.id == id; });
  if (rows_.erase(id) != 0) listRemove("notifications", json::array{json::string(id)});
}

Task<void> NotificationsScreen::accept(Notification n) {
  auto self = shared_from_this();
  // Without a known invitation kind and an "invite_id" nothing is sent.
  const auto kind = inviteKindFrom(invitationKind(n));
  const std::string invite_id = member(n.source(), "invite_id");
  if (!kind || invite_id.empty()) co_return;
  try {
    const bool accepted = co_await acceptInvite(cc_.context, *kind, invite_id, signal());
    if (!accepted || signal().aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "accepting an invitation failed");
    co_return;
  }
  dropRow(n.id);
  co_await cc_.context.store.write(kStoredNotifications, records_);
  if (signal().aborted()) co_return;
  // For a chat, an "offer" is handed off when the dependency is set, then a "join_chat" message is
  // posted; a failure to post is logged so the chat still opens.
  if (*kind == InviteKind::kChat) {
    const std::string chat_id = member(n.source(), "chat_id");
    if (const auto* offer = n.source().if_contains("offer");
        offer && offer->is_string() && deps_.hand_off_offer) {
      // The peer-to-peer chats take the offer over; the chat opens either way.
      deps_.hand_off_offer(chat_id, std::string(offer->as_string()), member(n.source(), "sender"));
    }
    try {
      auto user = co_await messaging::currentActionUser(cc_.context);
      if (signal().aborted()) co_return;
      co_await messaging::postActionMessage(cc_.context, chat_id, std::string("join_chat"), std::move(user),
                                            signal());
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception()) || signal().aborted()) throw;
      // Membership is what the user asked for; the note in the chat is secondary.
      cc_.context.log(json::object{{"error", e.what()}}, "posting the join message failed");
    }
    if (signal().aborted()) co_return;
  }
  co_await refreshCounters();
  if (signal().aborted()) co_return;
  // The user is taken to what they joined only after the row is gone and the counters are
  // refreshed.
  cc_.app.navigate(acceptedPath(n), false);
}

Task<void> NotificationsScreen::reject(Notification n) {
  auto self = shared_from_this();
  const auto kind = inviteKindFrom(invitationKind(n));
  const std::string invite_id = member(n.source(), "invite_id");
  // Like accept but without the chat steps or navigation.
  if (!kind || invite_id.empty()) co_return;
  try {
    const bool rejected = co_await rejectInvite(cc_.context, *kind, invite_id, signal());
    if (!rejected || signal().aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "rejecting an invitation failed");
    co_return;
  }
  dropRow(n.id);
  co_await cc_.context.store.write(kStoredNotifications, records_);
  if (signal().aborted()) co_return;
  co_await refreshCounters();
}

// The details land in the "info" state, which "info_close" clears; a server failure leaves it
// unchanged.
Task<void> NotificationsScreen::moreInfo(Notification n) {
  auto self = shared_from_this();
  std::optional<json::object> info;
  try {
    info = co_await notificationDetails(cc_.context, deps_.dates, n, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the details failed");
  }
  if (signal().aborted() || !info) co_return;
  setState("info", std::move(*info));
}

// Local lists are emptied only after the server confirms, and the stored list is replaced by an
// empty array.
Task<void> NotificationsScreen::clearAll() {
  auto self = shared_from_this();
  try {
    const auto done = co_await deleteAllNotifications(cc_.context, signal());
    if (!done || signal().aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "clearing the notifications failed");
    co_return;
  }
  records_.clear();
  shown_.clear();
  rows_.clear();
  listReset("notifications", {});
  json::value nothing = json::array{};
  co_await cc_.context.store.write(kStoredNotifications, std::move(nothing));
  if (signal().aborted()) co_return;
  co_await refreshCounters();
}

// Server failures are logged so a finished delete or accept still counts as done; other errors
// propagate.
Task<void> NotificationsScreen::refreshCounters() {
  try {
    co_await realtime::refreshCounters(cc_.context, deps_.counters, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "refreshing the counters failed");
  }
}

}  // namespace velmora::people
