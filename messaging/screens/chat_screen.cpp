/*
 * Drives one conversation: open() loads it in stages (background and username from the store, the
 * chat record, its messages, its participants, the peer link, the notifications, the realtime
 * channel and any pending uploads) and publishes state as it goes. The messages live in list_, and
 * only the window [win_begin_, win_end_) of it goes out as "messages" rows. Server answers,
 * channel frames and upload reports all pass through message(), which upserts into list_, moves
 * the window and republishes the changed rows or the whole window. The text being written lives in
 * composer_: act("send") screens it, then send() or saveEdit() seals it with the chat key and
 * hands it to the outbox, the peer channel or the server. Each await is followed by a check of
 * signal(), and callbacks hold weak pointers, so that nothing runs on after the screen is left.
 */
#include "messaging/screens/chat_screen.h"

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <set>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "core/store/secure_store.h"
#include "e2ee/encrypted_content.h"
#include "i18n/avatar_mark.h"
#include "i18n/dates.h"
#include "messaging/action_messages.h"
#include "messaging/chat_actions.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/message_menu.h"
#include "messaging/message_text.h"
#include "messaging/messages_api.h"
#include "messaging/outbox.h"
#include "messaging/p2p/p2p_chat_store.h"
#include "messaging/schedule_call.h"
#include "messaging/screening/screening_worker.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/message_rows.h"
#include "messaging/screens/screen_json.h"
#include "realtime/channel.h"
#include "realtime/openers.h"
#include "reports/report_dialog.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using namespace std::chrono_literals;

namespace {

using screen::isTrue;
using screen::textMember;
using screen::textOf;

// Catalogue group of this screen's keys, also the prefix of notice texts such as the empty-message
// notice.
constexpr const char* kGroup = "chat.chat.";
// The message menu's entries this conversation acts on.
const std::set<std::string> kOfferedMessageVerbs{
    "copy",   "quote",  "reply",        "share_message", "tags",        "history",     "edit_message",
    "delete", "report_message", "delete_poll", "edit_poll", "poll_results", "bookmark", "unbookmark",
    "forward", "reactions", "save_media"};
// How long a notice stays up, in milliseconds, sent as its "ms".
constexpr auto kNoticeTime = 5000;
// Delays in milliseconds, sent as the "delay" of a scroll request: after a message is added or
// sent, and on the first opening.
constexpr auto kScrollAfterMessage = 500;
constexpr auto kScrollOnOpen = 200;

json::string key(const char* name) { return screen::catalogueKey(kGroup, name); }

json::object button(const char* name, const std::string& action) {
  return screen::sheetButton(key(name), action);
}

}  // namespace

std::string callRoomName(std::int64_t now_ms, std::string_view username, double random_fraction) {
  // The base-36 digits of the fraction ("0." and the first digits dropped, as the room names of other
  // clients look).
  std::string digits = "0.";
  // Only the fractional part counts: 1.25 is used as 0.25, and a negative value is brought into
  // [0, 1) as well.
  double f = random_fraction - std::floor(random_fraction);
  for (int i = 0; i < 16 && f > 0; ++i) {
    f *= 36;
    // f lies in [0, 1) before it is multiplied, so d is 0 to 35 and always indexes the
    // 36-character digit string.
    const int d = static_cast<int>(f);
    digits += "0123456789abcdefghijklmnopqrstuvwxyz"[d];
    f -= d;
  }
  const std::string tail = digits.size() > 7 ? digits.substr(7) : std::string();
  return "call_" + std::to_string(now_ms) + "_" + std::string(username) + "_" + tail;
}

ChatScreen::ChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, ChatScreenDeps deps, const core::ScreenArgs& args)
    : ViewModel(ex, publisher, kChatRoute),
      cc_(cc),
      deps_(std::move(deps)),
      args_(args),
      transfers_(cc.context.workers, deps_.attachments_dir),
      screening_(ex, signal(), screeningHooks()) {
  // Without a string "chat_id" parameter chat_id_ stays empty.
  if (const auto* id = args_.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
  forward_ = std::make_unique<blogs::ForwardDialog>(dialogHost());
  // A reactions change for a message shown in list_ replaces that record's "reactions" and goes
  // through message() without scrolling; changes for anything that is not a message, or for a
  // message not in list_, are ignored.
  reactions_ = std::make_unique<blogs::ReactionsDialog>(dialogHost(), [this](const blogs::ReactionsChange& c) {
    const auto shown = list_.find(c.item.other);
    if (!c.item.isMessage() || !shown) return;
    auto record = *shown;
    record.json["reactions"] = c.reactions;
    message(std::move(record), false);
  });
}

// Closes the channel, stops the outbox listener and leaves the peer link, so none of them calls
// back into a screen that is gone.
ChatScreen::~ChatScreen() {
  if (channel_) channel_->close();
  if (deps_.outbox && outbox_listener_) deps_.outbox->unlisten(outbox_listener_);
  leavePeer();
}

// Every state key is given a value before open() runs, so the view sees the complete state shape
// from the start.
void ChatScreen::start() {
  setState("chat_id", json::string(chat_id_));
  setState("progress", 0.0);
  setState("loaded", false);
  setState("chat", nullptr);
  setState("divider", nullptr);
  setState("scroll", nullptr);
  setState("window", json::object{{"before", false}, {"after", false}});
  setState("notice", nullptr);
  setState("background", nullptr);
  setState("poll_form", nullptr);
  setState("poll_result", nullptr);
  setState("poll_edit", nullptr);
  setState("clipboard", nullptr);
  setState("history", nullptr);
  setState("tags", nullptr);
  setState("share", nullptr);
  setState("forward", nullptr);
  setState("reactions", nullptr);
  publishComposer();
  listReset("messages", {});
  // The uploads report to this screen only while it exists; they stop when it is left and resume on the
  // next opening.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  MessageUploads::Hooks hooks{
      .updated =
          [weak](const MessageRecord& updated) {
            // The upload replaced a message's content: only that content goes into the shown
            // record, everything else stays, and messages no longer in list_ are ignored.
            auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
            if (!self || self->signal().aborted() || !self->list_.find(updated.message_id)) return;
            auto shown = *self->list_.find(updated.message_id);
            shown.setContent(updated.json.at("content"));
            self->message(std::move(shown), false);
          },
      .progress =
          [weak](const UploadProgress& progress) {
            auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
            if (!self || self->signal().aborted()) return;
            // progress_ is keyed by the uploaded item, the republished row by its message;
            // publishComposer() also reads progress_ for a direct message's pending files.
            self->progress_[progress.item_id] = {progress.value, progress.buffer};
            self->publishRows({progress.message_id});
          },
  };
  uploads_ = std::make_shared<MessageUploads>(cc_.context, deps_.attachments_dir, std::move(hooks), signal());
  listenToOutbox();
  // open(false) is the first opening: it reads the store-held parts and places the window.
  run(open(false), "opening the chat failed");
}

// ---------------------------------------------------------------------------------------------------------
// Opening

Task<void> ChatScreen::open(bool full) {
  // The shared pointer keeps the screen alive for the whole staged load. open(true) is a reload,
  // used by refresh, recovery, reconnection, join, leave and mark-as-read: it fetches from the
  // server and keeps the store-read parts and the window.
  auto self = shared_from_this();
  const auto alive = signal().watch();
  auto& store = cc_.context.store;
  if (!full) {
    const json::value background = co_await store.read(chatKey(chat_id_, "background"));
    if (alive.aborted()) co_return;
    // A background is a picture when it names an https address, else a colour.
    json::value shown = nullptr;
    if (background.is_string() && !background.as_string().empty()) {
      const bool picture =
          std::string_view(background.as_string()).find("https://") != std::string_view::npos;
      shown = picture ? json::object{{"image", cc_.context.picture(background.as_string())}}
                      : json::object{{"color", background}};
    }
    setState("background", std::move(shown));
    username_ = textOf(co_await store.read("stored_account_username"));
    if (alive.aborted()) co_return;
  }
  // Each stage may set load_failed_; its value at the end decides whether a retry is scheduled.
  load_failed_ = false;
  // The progress steps from 0.2 to 1.0 are published between the stages, so the view can show how
  // far the opening got.
  setState("progress", 0.2);
  co_await loadChat(full);
  if (alive.aborted()) co_return;
  setState("progress", 0.4);
  co_await loadMessages();
  if (alive.aborted()) co_return;
  setState("progress", 0.6);
  co_await loadParticipants(full);
  if (alive.aborted()) co_return;
  setState("progress", 0.8);
  if (peerChat()) {
    co_await openPeer();
    if (alive.aborted()) co_return;
  }
  co_await clearNotifications();
  if (alive.aborted()) co_return;
  setState("progress", 1.0);
  // The channel is opened once; a reload leaves a working channel as it is, while a failed opening
  // leaves channel_ empty and the next open() tries again.
  if (!channel_) {
    co_await openChannel();
    if (alive.aborted()) co_return;
  }
  if (!full) {
    co_await resumeUploads();
    if (alive.aborted()) co_return;
    const json::value preview = co_await store.read("stored_settings_enable_preview");
    if (alive.aborted()) co_return;
    // Previews are on unless the stored setting is the boolean false; a missing or malformed value
    // keeps them on.
    previews_ = !preview.is_bool() || preview.as_bool();
  }
  loaded_ = true;
  setState("loaded", true);
  // Where the reading starts: the fragment's message, else the last one read, else the bottom. The window is
  // placed there before anything is published, so the first rows drawn are the ones read.
  std::string target = "bottom";
  if (!full) {
    std::string wanted = args_.fragment;
    if (wanted.empty() && chat_ && chat_->last_message_id) wanted = *chat_->last_message_id;
    if (!wanted.empty() && list_.indexOf(wanted)) target = wanted;
  }
  // placeWindow(nullopt) places the window at the end. A reload skips this step, since
  // loadMessages() has already restored the window around the rows it held.
  if (!full) placeWindow(target == "bottom" ? std::nullopt : indexOf(target));
  publishAll();
  publishComposer();
  // At least one stage failed: recover() runs after kChatRetryPeriod.
  if (load_failed_) armRetry();
  if (!full) {
    // Only the first opening applies the route's query and scrolls; a reload leaves the reader
    // where they were.
    applyEntryQuery();
    scrollTo(target, kScrollOnOpen);
  }
}

// from_server fetches the chat and caches it; otherwise the cached record is used, fetched only
// when missing. A server failure sets load_failed_ and leaves chat_ as it was.
Task<void> ChatScreen::loadChat(bool from_server) {
  std::optional<ChatRecord> chat;
  try {
    if (from_server) {
      chat = co_await getChat(cc_.context, chat_id_, signal());
      if (chat && !signal().aborted()) co_await cacheChat(cc_.context, *chat);
    } else {
      chat = co_await cachedOrFetchedChat(cc_.context, chat_id_, signal());
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    load_failed_ = true;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "loading the chat failed");
  }
  if (signal().aborted() || !chat) co_return;
  chat_ = std::move(chat);
  // The key is looked up only once, and only for a chat that has a specific key or is secure;
  // later reloads keep key_.
  if (!key_ && (!chat_->specific_key.is_null() || chat_->is_secure)) {
    key_ = co_await e2ee::chatKeyOf(cc_.context, chat_->json);
    if (signal().aborted()) co_return;
  }
  // A chat that needs a key but has none is blocked for writing: writable() refuses and the
  // composer shows kNoChatKeyNotice.
  key_missing_ = !key_ && (chat_->is_secure || !chat_->specific_key.is_null());
  publishChat();
  publishComposer();
}

// The spill directories are tried in order: the account's files directory, then XDG_RUNTIME_DIR
// when set and non-empty, otherwise the system temporary directory when it can be found.
MessageListOptions ChatScreen::listOptions() const {
  MessageListOptions options;
  options.log = &cc_.context.log;
  // A long chat's records go to a file of the account's (its temporary files' place when that one cannot
  // take it); a peer-to-peer chat's messages exist nowhere else and stay in memory.
  if (!peerChat()) {
    options.spill_dirs.push_back(core::accountFilesDirectory(cc_.context.store.directory()));
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
      options.spill_dirs.emplace_back(runtime);
    } else {
      std::error_code ec;
      auto temp = std::filesystem::temp_directory_path(ec);
      if (!ec) options.spill_dirs.push_back(std::move(temp));
    }
  }
  if (key_) {
    // The decrypt function captures a copy of the key and the log's address, so the list does not
    // depend on this screen's key_ member.
    options.decrypt = [key = *key_, log = &cc_.context.log](const json::value& content) {
      return e2ee::decryptContent(content, key, log);
    };
  }
  return options;
}

// The second emptiness check after the read is needed because a server answer may have filled
// list_ during the await; in that case the cached records are not drawn.
Task<void> ChatScreen::showCachedMessages() {
  // The newest messages as last fetched, drawn while the server answers (nothing shown yet only; what a
  // live screen shows is newer).
  if (!list_.empty()) co_return;
  const json::value cached = co_await cc_.context.store.read(chatKey(chat_id_, "messages"));
  if (signal().aborted() || !cached.is_array() || !list_.empty()) co_return;
  std::vector<MessageRecord> records;
  for (const auto& item : cached.as_array()) {
    try {
      records.push_back(MessageRecord::fromJson(item));
    } catch (const RecordError&) {
      // A cached item that cannot be read is logged and skipped, and the rest are still drawn.
      cc_.context.log(json::object{{"chat_id", chat_id_}}, "an unreadable cached message was left out");
    }
  }
  if (key_) {
    for (auto& m : records) {
      if (m.content.isEncrypted()) m.setContent(decrypt(m.json.at("content")));
    }
  }
  if (records.empty()) co_return;
  list_ = MessageList(std::move(records));
  // Marked unplaced, so the window is placed again by open() once the real list arrives.
  window_placed_ = false;
  publishAll();
}

Task<void> ChatScreen::loadMessages() {
  // Reset first, so a load that fails shows no unread divider, since publishChat() shows one only
  // when unread_ > 0.
  unread_ = 0;
  const bool first_load = list_.empty();
  // A peer-to-peer chat's list is never taken from the stored messages; every other chat draws
  // them while the server answers.
  if (first_load && !peerChat()) {
    co_await showCachedMessages();
    if (signal().aborted()) co_return;
  }
  std::optional<ChatMessageList> loaded;
  try {
    loaded = co_await allMessageList(cc_.context, chat_id_, listOptions(), kCachedMessages, signal());
  } catch (const std::exception& e) {
    // Unlike the other stages, any failure here except cancellation is absorbed: load_failed_ is
    // set and the cached messages stay.
    if (core::detail::isCancellation(std::current_exception())) throw;
    load_failed_ = true;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "loading the messages failed");
  }
  if (signal().aborted()) co_return;
  auto& store = cc_.context.store;
  const auto cache_key = chatKey(chat_id_, "messages");
  // On a reload list_ already holds messages, so showCachedMessages() keeps them untouched.
  if (!loaded) {
    // No server: the newest messages as last fetched stay, read-only until one answers.
    co_await showCachedMessages();
    co_return;
  }
  // The newest ones are kept as the server sent them (sealed in a secure chat) for a start without a server.
  json::array newest = std::move(loaded->newest);
  // The window keeps its messages (the first opening places it at its target instead).
  const auto anchor = first_load ? WindowAnchor{} : windowAnchor();
  // A peer-to-peer chat's messages exist only in this list, so the server's records are merged in
  // with upsert rather than replacing it.
  if (peerChat() && !list_.empty()) {
    // The messages of a peer-to-peer chat live only in this list: what the server holds joins them.
    for (std::size_t i = 0; i < loaded->list.size(); ++i) list_.upsert(MessageRecord(*loaded->list.at(i)));
  } else {
    list_ = std::move(loaded->list);
  }
  restoreWindow(anchor);
  unread_ = loaded->unread;
  // The cache gets the newest messages as the server sent them, after the list is set up.
  co_await store.write(cache_key, std::move(newest));
}

// Uses the same cache-or-fetch pattern as loadChat(): from_server skips the store read, and a
// fetched array is written back. When neither gives an array, participants_ is cleared.
Task<void> ChatScreen::loadParticipants(bool from_server) {
  auto& store = cc_.context.store;
  const auto participants_key = chatKey(chat_id_, "participants");
  const auto calls_key = chatKey(chat_id_, "call_participants");
  // No co_await inside a conditional expression: GCC 12 mishandles its temporaries.
  json::value participants;
  if (!from_server) participants = co_await store.read(participants_key);
  if (signal().aborted()) co_return;
  if (!participants.is_array()) {
    std::optional<json::array> fetched;
    try {
      fetched = co_await chatParticipants(cc_.context, chat_id_, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      load_failed_ = true;
      cc_.context.log(json::object{{"error", e.what()}}, "loading the participants failed");
    }
    if (signal().aborted()) co_return;
    if (fetched) {
      participants = *fetched;
      co_await store.write(participants_key, participants);
      if (signal().aborted()) co_return;
    }
  }
  if (participants.is_array()) {
    participants_ = participants.as_array();
  } else {
    participants_.clear();
  }
  // The call list is cached on its own; when it is missing it is derived from the participants'
  // "user" names without the reader's own, so [{"user":"ann"},{"user":"me"}] with username "me"
  // gives ["ann"], which is then stored.
  json::value calls;
  if (!from_server) calls = co_await store.read(calls_key);
  if (signal().aborted()) co_return;
  if (!calls.is_array()) {
    json::array others;
    for (const auto& p : participants_) {
      const auto name = p.is_object() ? textMember(p.as_object(), "user") : std::string();
      if (!name.empty() && name != username_) others.emplace_back(json::string(name));
    }
    calls = others;
    co_await store.write(calls_key, calls);
    if (signal().aborted()) co_return;
  }
  call_participants_.clear();
  // Entries that are not strings are skipped.
  for (const auto& c : calls.as_array()) {
    if (c.is_string()) call_participants_.emplace_back(c.as_string());
  }
  publishChat();
}

// A failure is only logged: it does not set load_failed_, so it never triggers a retry on its own.
Task<void> ChatScreen::clearNotifications() {
  try {
    auto api = co_await core::generalAPI(cc_.context, &signal());
    if (!api || signal().aborted()) co_return;
    co_await api->del("/notifications/v1/chat/" + chat_id_ + "/delete/");
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "clearing the chat's notifications failed");
  }
}

Task<void> ChatScreen::openChannel() {
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // The handler holds only a weak pointer, so the channel cannot keep the screen alive; an open
  // event goes to onChannelOpen() and a message event to onFrame().
  auto handler = realtime::syncHandler([weak](const realtime::ChannelEvent& event) {
    auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
    if (!self || self->signal().aborted()) return;
    if (event.type == realtime::ChannelEventType::kOpen) self->onChannelOpen();
    if (event.type == realtime::ChannelEventType::kMessage) self->onFrame(event.text);
  });
  try {
    auto channel = co_await realtime::mainSocket(cc_.context, "messages", std::move(handler), signal());
    if (signal().aborted()) co_return;
    channel_ = std::move(channel);
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    // No server to connect to: the next try opens it.
    load_failed_ = true;
    cc_.context.log(json::object{{"error", e.what()}}, "opening the messages channel failed");
  }
}

void ChatScreen::onChannelOpen() {
  // A connection made again after a loss may have missed messages: the conversation loads once more.
  if (++channel_opens_ > 1 && loaded_)
    run(open(true), "reloading the chat after the channel came back failed");
}

// kChatRetryPeriod later, recover() runs, unless the screen has been left by then.
void ChatScreen::armRetry() {
  // A new schedule replaces the old one: destroying its signal cancels the pending try.
  retry_ = std::make_unique<core::AbortSignal>();
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::after(
      executor(), kChatRetryPeriod,
      [weak] {
        auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
        if (self && !self->signal().aborted()) self->run(self->recover(), "loading the chat again failed");
      },
      *retry_);
}

// The uploads go on only after a reload that fully succeeded; a failed reload has already
// scheduled the next retry through open().
Task<void> ChatScreen::recover() {
  auto self = shared_from_this();
  co_await open(true);
  if (signal().aborted() || load_failed_) co_return;
  // The uploads left waiting while nothing loaded go on now.
  co_await resumeUploads();
}

// Resumes the reader's own messages that list_ still reports as uploading, one after another,
// stopping once the screen is left.
Task<void> ChatScreen::resumeUploads() {
  for (const auto& id : list_.uploadingIds(username_)) {
    const auto m = list_.find(id);
    if (!m) continue;
    co_await uploads_->resumeMessage(*m, chat_id_, seal(), username_);
    if (signal().aborted()) co_return;
  }
}

// Nothing starts without files. Otherwise the uploads fill the "uploading" placeholders of the
// message that send() or saveEdit() created.
void ChatScreen::startUploads(const MessageRecord& message, std::vector<PendingAttachment> pending) {
  if (pending.empty()) return;
  auto uploads = uploads_;
  run(uploads->uploadForMessage(message, chat_id_, seal(), std::move(pending), username_),
      "starting the uploads failed");
}

// Query parameters of the route: "quote" (only when subscribed) and "edit" name a message in
// list_; "reply" prefills "@name, ".
void ChatScreen::applyEntryQuery() {
  auto query = [&](const char* name) { return textMember(args_.query, name); };
  if (const auto id = query("quote"); !id.empty() && subscribed()) {
    if (const auto m = list_.find(id)) startQuote(*m);
  }
  if (const auto id = query("edit"); !id.empty()) {
    if (const auto m = list_.find(id)) startEdit(*m);
  }
  if (const auto name = query("reply"); !name.empty() && subscribed()) {
    composer_.html = "@" + name + ", ";
    ++composer_revision_;
    publishComposer();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Content

json::value ChatScreen::decrypt(const json::value& content) const {
  // Without a key the content is returned unchanged.
  if (!key_) return content;
  return e2ee::decryptContent(content, *key_, &cc_.context.log);
}

// The seal is built from the chat record and key_, and seal().seal() returns nothing when content
// may not leave, which send() and saveEdit() report as a missing key.
e2ee::ContentSeal ChatScreen::seal() const {
  // Until the record is known, so is not whether the chat takes a key: closed, like a missing key.
  if (!chat_) return e2ee::ContentSeal::closed();
  return e2ee::ContentSeal::forChat(json::value(chat_->json), key_);
}

std::optional<json::value> ChatScreen::sealed(const json::value& content) const {
  return seal().seal(content);
}

// Writing needs a finished load, a known chat, no missing key, and, for a peer-to-peer chat, an
// open peer connection.
bool ChatScreen::writable() const { return loaded_ && chat_ && !key_missing_ && (!peerChat() || p2p_open_); }

bool ChatScreen::subscribed() const { return chat_ && chat_->is_subscribed; }
// An empty username is never the creator, even against a chat with an empty creator.
bool ChatScreen::isCreator() const { return chat_ && !username_.empty() && chat_->creator == username_; }

void ChatScreen::notice(std::string text) {
  // The sequence number grows with each notice, so the same text shown twice is still a new state.
  setState("notice", json::object{{"seq", ++notice_seq_}, {"text", text}, {"ms", kNoticeTime}});
}

// "bottom" or a message id. The view gets up to 5 retries, and the sequence number makes a
// repeated target a new request.
void ChatScreen::scrollTo(std::string target, int delay_ms) {
  // A message outside the window, or the end while the window is elsewhere: the window moves there first.
  if (target == "bottom") {
    if (!windowAtEnd()) {
      placeWindow(std::nullopt);
      publishAll();
    }
  } else if (const auto at = indexOf(target); at && !inWindow(target)) {
    placeWindow(at);
    publishAll();
  }
  setState("scroll",
           json::object{{"seq", ++scroll_seq_}, {"to", target}, {"delay", delay_ms}, {"retries", 5}});
}

// ---------------------------------------------------------------------------------------------------------
// Publishing

void ChatScreen::publishChat() {
  // A saved-messages chat shows a catalogue key as its name and no avatar. The subscriber count is
  // sent only to readers who are not subscribed.
  if (!chat_) return;
  const auto& c = *chat_;
  json::object chat{
      {"name", c.isSavedMessages() ? json::value(key("saved_messages")) : json::value(c.chat_name)},
      {"name_is_key", c.isSavedMessages()},
      {"saved", c.isSavedMessages()},
      {"avatar",
       c.chat_avatar.empty() || c.isSavedMessages() ? std::string() : cc_.context.picture(c.chat_avatar)},
      {"mark", i18n::avatarMark(c.chat_name, c.chat_id, deps_.dates.language())},
      {"subscribed", c.is_subscribed},
      {"subscribers", c.is_subscribed ? json::value(nullptr) : json::value(c.subscribers_count)},
      {"secure", c.is_secure},
      {"public", c.is_public},
      {"p2p", c.is_p2p},
      {"refreshable", !c.is_p2p}};
  setState("chat", std::move(chat));
  // The divider goes before the last-read message with the unread count, and is decided only once
  // loading has finished.
  if (loaded_) {
    const bool divider = unread_ > 0 && c.last_message_id.has_value();
    setState("divider", divider
                            ? json::value(json::object{{"before", *c.last_message_id}, {"count", unread_}})
                            : json::value(nullptr));
  }
}

// "blocked" names the first obstacle: the missing key comes before a missing peer connection.
void ChatScreen::publishComposer() {
  // The view puts this text into its editor only when the revision moves (the core set the text itself):
  // cleaned, since a message being edited may come from any client.
  json::object composer{
      {"html", sanitizedHtml(composer_.html)},
      {"revision", composer_revision_},
      {"mode", composer_.editing ? "edit" : "new"},
      {"busy", composer_.busy},
      {"ready", writable()},
      {"blocked", key_missing_                          ? json::value(kNoChatKeyNotice)
                  : peerChat() && loaded_ && !p2p_open_ ? json::value(kNoPeerConnectionNotice)
                                                        : json::value(nullptr)},
      {"join", chat_ && !chat_->is_subscribed}};
  if (composer_.quote) {
    const auto& q = *composer_.quote;
    composer["quote"] = json::object{{"author", "@" + q.author}, {"text", plainText(q.content.text)}};
  } else {
    composer["quote"] = nullptr;
  }
  json::array attachments;
  for (const auto& a : composer_.attachments) {
    // A kept attachment's shown name is, in order, its file's name, its own non-empty name, then
    // its url; with none of these it is empty.
    json::object shown{{"id", a.contains("id") ? a.at("id") : json::value("")},
                       {"type", a.contains("type") ? a.at("type") : json::value("file")}};
    if (const auto* file = a.if_contains("file"); file && file->is_object()) {
      shown["name"] = file->as_object().contains("name") ? file->at("name") : json::value("");
    } else if (const auto* name = a.if_contains("name");
               name && name->is_string() && !name->as_string().empty()) {
      shown["name"] = *name;
    } else {
      shown["name"] = a.contains("url") ? a.at("url") : json::value("");
    }
    attachments.emplace_back(std::move(shown));
  }
  // Pending files come after the kept attachments, with a "progress" value while they are going
  // up.
  for (const auto& p : composer_.pending) {
    json::object shown{{"id", p.id}, {"type", p.type}, {"name", p.file_name}};
    // A direct message's file on its way up (its message waits for it).
    if (const auto at = progress_.find(p.id); at != progress_.end()) shown["progress"] = at->second.first;
    attachments.emplace_back(std::move(shown));
  }
  composer["attachments"] = std::move(attachments);
  composer["voice"] =
      composer_.voice ? json::value(composer_.voice->filename().string()) : json::value(nullptr);
  composer["recording"] = transfers_.recording();
  addScreening(composer);
  setState("composer", std::move(composer));
}

// The picture and media lambdas capture this, and progress_, poll_selections_ and poll_voting_ are
// passed by address: the context is meant for building rows right away, not for keeping.
RowContext ChatScreen::rowContext() const {
  return RowContext{.dates = deps_.dates,
                    .picture = [this](std::string_view a) { return cc_.context.picture(a); },
                    .media = [this](std::string_view a) { return cc_.context.mediaAddress(a); },
                    .username = username_,
                    .own_last = own_last_,
                    .progress = &progress_,
                    .previews = previews_,
                    .menu = subscribed(),
                    .selections = &poll_selections_,
                    .voting = &poll_voting_};
}

// Rebuilds the whole window: own_last_ and published_ are recomputed, the window is clamped to the
// list, and the outbox rows are added only while the window reaches the newest message.
void ChatScreen::publishAll() {
  own_last_ = ownLastId(list_, username_);
  clampWindow();
  const auto rc = rowContext();
  json::array rows;
  rows.reserve(win_end_ - win_begin_);
  published_.clear();
  for (std::size_t i = win_begin_; i < win_end_; ++i) {
    const auto m = list_.at(i);
    rows.emplace_back(messageRow(*m, i, rc));
    published_.insert(m->message_id);
  }
  if (windowAtEnd()) appendOutboxRows(rows, rc);
  listReset("messages", std::move(rows));
  publishWindowState();
  publishChat();
}

// When the reader's last own message changed, both the old one and the new one are republished so
// the mark moves. Ids outside the window, or never published, are skipped, and nothing is sent
// when no row is left.
void ChatScreen::publishRows(const std::vector<std::string>& ids) {
  const auto previous_last = own_last_;
  own_last_ = ownLastId(list_, username_);
  const auto rc = rowContext();
  std::vector<std::string> wanted = ids;
  if (previous_last != own_last_) {
    wanted.push_back(previous_last);
    wanted.push_back(own_last_);
  }
  json::array rows;
  for (const auto& id : wanted) {
    const auto at = indexOf(id);
    if (!at || *at < win_begin_ || *at >= win_end_ || !published_.contains(id)) continue;
    // Once: an id may be asked for twice (the changed message is also the reader's last one).
    const bool seen = std::any_of(rows.begin(), rows.end(), [&](const json::value& r) {
      return r.as_object().at("key").as_string() == id;
    });
    if (!seen) rows.emplace_back(messageRow(*list_.at(*at), *at, rc));
  }
  if (!rows.empty()) listUpsert("messages", std::move(rows));
}

// A message from the server (an answer or the channel): replaced in place, or added. A message added
// anywhere but at the end moves the others, so the whole list goes again.
void ChatScreen::message(MessageRecord record, bool scroll_if_at_bottom) {
  const auto id = record.message_id;
  // Taken before the upsert, which may move the window.
  const bool window_at_end = windowAtEnd();
  const bool inserted = upsertShown(std::move(record)) == MessageList::Change::kInserted;
  // The outbox's rows stay last, and one that went out leaves as its message comes.
  if (inserted && outboxHoldsThisChat()) {
    publishAll();
  } else {
    publishRows({id});
  }
  // Only a reader at the newest rows follows a new message down.
  if (inserted && scroll_if_at_bottom && at_bottom_ && window_at_end) {
    scrollTo("bottom", kScrollAfterMessage);
  }
}

// A new record may change the window; a replaced one never does. The window's position is read
// before the upsert for that reason.
MessageList::Change ChatScreen::upsertShown(MessageRecord record) {
  const bool window_at_end = windowAtEnd();
  const auto id = record.message_id;
  const auto change = list_.upsert(std::move(record));
  if (change == MessageList::Change::kInserted) windowTakes(id, window_at_end);
  return change;
}

// For an insertion that is not the newest, with window [10, 20): an insert at place 5 gives [11,
// 21), one at 15 gives [10, 21), and one at 25 leaves the window as it is and sends only the
// window state. Nothing happens before the window has been placed.
void ChatScreen::windowTakes(const std::string& id, bool window_was_at_end) {
  const auto at = indexOf(id);
  if (!at || !window_placed_) return;
  if (*at + 1 < list_.size()) {
    // Inserted among the others (an older message, or a peer's, whose ids do not grow): the places after it
    // moved by one, and the window follows its messages. Rows of the window whose place moved go again.
    if (*at < win_begin_) {
      ++win_begin_;
      ++win_end_;
    } else if (*at < win_end_) {
      ++win_end_;
    }
    if (*at < win_end_) {
      publishAll();
    } else {
      publishWindowState();
    }
    return;
  }
  // The newest message: a window at the end takes it (sent by the caller's publication, like a replaced row),
  // and a reader who follows the newest rows lets the oldest of the window go.
  if (window_was_at_end) {
    ++win_end_;
    // Added to published_ so the caller's publishRows() sends the row; it skips ids that were
    // never published.
    published_.insert(id);
    // A reader following the newest rows keeps the window at kWindowRows rows: the oldest one
    // leaves, so [0, kWindowRows + 1) becomes [1, kWindowRows + 1).
    if (at_bottom_ && win_end_ - win_begin_ > kWindowRows) {
      moveWindow(win_end_ - kWindowRows, win_end_);
      return;
    }
  }
  publishWindowState();
}

// ---------------------------------------------------------------------------------------------------------
// The "messages" channel

void ChatScreen::onFrame(std::string text) {
  // A frame that yields no record is dropped. Sealed content is opened with the chat key before
  // anything reads its action.
  auto record = frameForChat(text, chat_id_, &cc_.context.log);
  if (!record) return;
  if (record->content.isEncrypted()) record->setContent(decrypt(record->json.at("content")));
  const auto& action = record->content.action;
  // The chat was deleted: the chat list replaces this screen and the history is forgotten, so back
  // does not return here.
  if (action == "deleted chat") {
    cc_.app.navigate("/chats", true);
    cc_.app.forgetHistory();
    return;
  }
  // Any other action message changes the chat itself: the record and the participants are fetched
  // again instead of adding a row. The coroutine takes its own shared pointer, so the screen stays
  // alive while it runs.
  if (record->content.isAction()) {
    run(
        [](std::shared_ptr<ChatScreen> self) -> Task<void> {
          co_await self->loadChat(true);
          if (self->signal().aborted()) co_return;
          co_await self->loadParticipants(true);
        }(std::static_pointer_cast<ChatScreen>(shared_from_this())),
        "reloading the chat after an action failed");
    return;
  }
  if (!record->content.isListable() && !record->is_deleted) return;
  // A deletion of a message not in list_ is ignored, so it is never inserted as a deleted row.
  if (record->is_deleted && !list_.indexOf(record->message_id)) return;
  message(std::move(*record), true);
}

// ---------------------------------------------------------------------------------------------------------
// Read position

void ChatScreen::onVisible(std::string last, bool at_bottom) {
  at_bottom_ = at_bottom;
  if (last.empty() && !list_.empty()) last = list_.idAt(list_.size() - 1);
  if (last.empty()) return;
  read_.request(std::move(last));
  armReadTimer();
}

// A new AbortSignal replaces the old one, which ends the wait already pending, so only the latest
// request's timer fires.
void ChatScreen::armReadTimer() {
  const auto due = read_.dueAt();
  if (!due) return;
  read_timer_ = std::make_unique<core::AbortSignal>();
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // A lambda without captures: its parameters are copied into the coroutine frame, whereas
  // captures would die with the lambda object once the call returns.
  auto task = [](std::weak_ptr<ViewModel> weak, std::chrono::milliseconds wait,
                 const core::AbortSignal* timer) -> Task<void> {
    const auto timer_alive = timer->watch();
    // A wait already past due is clamped to zero.
    if (!co_await core::sleepUnlessAborted(std::max(wait, 0ms), timer) || timer_alive.aborted()) co_return;
    auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
    if (!self || self->signal().aborted()) co_return;
    // take() yields nothing when it is not yet time to send; the timer is then armed again for the
    // next due moment.
    const auto id = self->read_.take(self->subscribed());
    if (!id) {
      self->armReadTimer();
      co_return;
    }
    co_await setReadPosition(self->cc_.context, self->chat_id_, *id, self->signal());
  };
  run(task(weak, wait, read_timer_.get()), "setting the read position failed");
}

// ---------------------------------------------------------------------------------------------------------
// Composer

void ChatScreen::clearComposer() {
  // The revision moves so the view replaces its editor text, and the screening hears of the now
  // empty text.
  composer_ = Composer{};
  ++composer_revision_;
  screening_.textChanged(plainText(composer_.html));
  publishComposer();
}

// The html does not change, so the revision stays and the view keeps its editor text.
void ChatScreen::startQuote(const MessageRecord& message) {
  composer_.quote = message;
  publishComposer();
}

void ChatScreen::startReply(const MessageRecord& message) {
  composer_.html = "@" + message.author + ", ";
  ++composer_revision_;
  screening_.textChanged(plainText(composer_.html));
  publishComposer();
}

void ChatScreen::startEdit(const MessageRecord& message) {
  // Only the reader's own, undeleted, non-action messages can be edited; for any other the
  // composer is left as it is.
  if (message.author != username_ || message.is_deleted || message.content.isAction()) return;
  composer_ = Composer{};
  composer_.editing = true;
  composer_.edit_id = message.message_id;
  composer_.html = message.content.text;
  ++composer_revision_;
  screening_.textChanged(plainText(composer_.html));
  if (message.content.hasQuote()) {
    MessageRecord quoted;
    // A quote that cannot be read is left out, and the edit goes on without it.
    try {
      quoted = MessageRecord::fromJson(message.content.quote);
      composer_.quote = quoted;
    } catch (const RecordError&) {
    }
  }
  // Existing media become kept attachments with id, type and url, plus status, poster and name
  // when they are not empty; saveEdit() decides per url whether they stay as they are.
  for (const auto& item : message.content.media) {
    json::object kept{{"id", item.id}, {"type", item.type}, {"url", item.url}};
    if (!item.status.empty()) kept["status"] = item.status;
    if (!item.poster.empty()) kept["poster"] = item.poster;
    if (!item.name.empty()) kept["name"] = item.name;
    composer_.attachments.push_back(std::move(kept));
  }
  // The message as it was before the edit is stored under "old_message"; saving or cancelling
  // erases it.
  run(cc_.context.store.write(chatKey(chat_id_, "old_message"), message.json),
            "remembering the edited message failed");
  publishComposer();
}

// ---------------------------------------------------------------------------------------------------------
// Screening of the composer text

ComposerScreeningHooks ChatScreen::screeningHooks() {
  // Without a screening worker hooks.screen stays empty. The worker is captured as
  // deps_.screening, and the log by reference.
  ComposerScreeningHooks hooks;
  if (deps_.screening) {
    hooks.screen = [worker = deps_.screening, &log = cc_.context.log](std::string text) {
      return worker->screen(std::move(text), log);
    };
  }
  hooks.run = [this](Task<void> task) { run(std::move(task), "screening the composer text failed"); };
  hooks.changed = [this] { publishComposer(); };
  return hooks;
}

void ChatScreen::addScreening(json::object& composer) const {
  composer["screening"] = screening_.toJson();
  composer["refused"] = screening_.denied() ? json::value(kScreeningRefusal) : json::value(nullptr);
  // The send button waits for a send in progress; the save button of an edit does not.
  composer["send_enabled"] = screening_.buttonsMaySend() && (composer_.editing || !composer_.busy);
}

// Waits for any screening still running, then applies the rule for Enter or for the buttons; a
// refusal shows kScreeningRefusal as a notice.
Task<bool> ChatScreen::screeningAllows(bool enter) {
  const auto alive = signal().watch();
  co_await screening_.settle();
  if (alive.aborted()) co_return false;
  const bool allowed = enter ? screening_.enterMaySend() : screening_.buttonsMaySend();
  if (!allowed) notice(kScreeningRefusal);
  co_return allowed;
}

// The checks run in order: a send already in progress, the missing key, the closed peer
// connection, writability, then empty content. Every one of them returns without changing the
// composer.
Task<void> ChatScreen::send() {
  if (composer_.busy) co_return;
  if (key_missing_) {
    notice(kNoChatKeyNotice);
    co_return;
  }
  if (loaded_ && peerChat() && !p2p_open_) {
    notice(kNoPeerConnectionNotice);
    co_return;
  }
  // Before the chat is loaded nothing is known of its key: the composer is not offered yet.
  if (!writable()) co_return;
  const auto text = trimmedHtml(composer_.html);
  // Whitespace-only html with no attachment, no pending file and no voice is refused as empty.
  if (text.empty() && composer_.attachments.empty() && composer_.pending.empty() && !composer_.voice) {
    notice(std::string(kGroup) + "your_message_cannot_be_empty");
    co_return;
  }
  composer_.busy = true;
  publishComposer();
  const auto alive = signal().watch();
  const auto pending = composer_.pending;
  // Known to the server by this id too: a send whose answer is lost is not posted twice.
  const auto client_id = newClientId();
  // What may wait for a server: text and quotes. Files need one to go up to, and stay in the composer; a
  // peer-to-peer chat's messages never go to a server at all.
  const bool keepable = pending.empty() && !composer_.voice && !peerChat();
  bool requested = false;
  json::value written;
  std::exception_ptr failure;
  try {
    json::object content{{"text", sanitizedHtml(text)}, {"client_id", client_id}};
    if (composer_.voice) {
      // Sent with its address and no status: a voice message is whole once it has one.
      const auto voice = *composer_.voice;
      auto link =
          co_await uploadOneFile(cc_.context, voice, voice.filename().string(), "audio/wav", signal());
      if (alive.aborted()) co_return;
      content["media"] = json::array{json::object{{"type", "audio"}, {"url", link}}};
    }
    if (composer_.quote) {
      const auto& q = *composer_.quote;
      std::string fullname = "@" + q.author;
      // The quoted author's display name is "@author" as well.
      content["user"] =
          json::object{{"username", "@" + q.author}, {"fullname", fullname}, {"avatar", q.author_avatar}};
      content["message_id"] = q.message_id;
      content["quote"] = q.json;
    }
    // A peer chat's files are uploaded before anything is sent; a closed seal stops the send with
    // the key notice, and a failed upload leaves the composer as it was.
    if (!pending.empty() && peerChat()) {
      // A direct message carries its files' addresses, so they go up first, and only while the chat's key
      // state allows content to leave. Until every one is up nothing goes over the channel; a failure keeps
      // the composer as it is.
      if (seal().isClosed()) {
        composer_.busy = false;
        publishComposer();
        notice(kNoChatKeyNotice);
        co_return;
      }
      auto uploaded = co_await uploadForPeer(pending);
      if (alive.aborted()) co_return;
      if (!uploaded) {
        composer_.busy = false;
        publishComposer();
        co_return;
      }
      auto& media = content["media"];
      if (!media.is_array()) media = json::array{};
      for (auto& item : *uploaded) media.as_array().emplace_back(std::move(item));
    } else if (!pending.empty()) {
      json::array media;
      for (const auto& p : pending) {
        media.emplace_back(json::object{{"id", p.id}, {"type", p.type}, {"status", "uploading"}});
      }
      content["media"] = std::move(media);
    }
    const json::value plain = content;
    // The unsealed content is kept for the outbox fallback after a failure.
    written = plain;
    // Kept only when the seal is open, since the outbox would otherwise hold content that cannot
    // be sealed.
    if (keepable && deps_.outbox && !seal().isClosed()) {
      // Kept before it leaves: a message the client dies sending, or that finds no server, goes out by
      // itself later, once and after those written before it.
      // While its first try runs the text stays in the composer (busy), as any send; then it is a message,
      // or a row of the outbox that says why it waits.
      in_flight_ = client_id;
      const bool kept = co_await keepInOutbox(plain, false);
      if (alive.aborted()) co_return;
      // The composer clears only once the outbox reports this message settled; when keeping
      // failed, the direct send below is tried.
      if (kept) {
        auto outbox = deps_.outbox;
        co_await outbox->settled(chat_id_, client_id);
        if (alive.aborted()) co_return;
        in_flight_.clear();
        clearComposer();
        publishAll();
        scrollTo("bottom", kScrollAfterMessage);
        co_return;
      }
      in_flight_.clear();
    }
    auto body = sealed(plain);
    if (!body) {
      // The key is missing: nothing goes out in the clear and the composer keeps what was written.
      composer_.busy = false;
      publishComposer();
      notice(kNoChatKeyNotice);
      co_return;
    }
    if (peerChat()) {
      std::optional<MessageRecord> none;  // named: see CONVENTIONS on temporaries in co_await
      const bool sent = co_await sendToPeer(std::move(*body), plain, std::move(none));
      if (alive.aborted()) co_return;
      if (!sent) {
        composer_.busy = false;
        publishComposer();
        co_return;
      }
      // After a successful peer send the voice file, the composer and the peer copies of the sent
      // files are all dropped.
      dropVoice();
      clearComposer();
      scrollTo("bottom", kScrollAfterMessage);
      forgetPeerFiles(pending);
      co_return;
    }
    // Set just before the request, so the outbox learns whether the server may already have
    // received this message.
    requested = true;
    auto created = co_await createMessage(cc_.context, chat_id_, std::move(*body), signal());
    if (alive.aborted()) co_return;
    if (!created) {
      composer_.busy = false;
      publishComposer();
      co_return;
    }
    // The server's answer may be sealed; it is opened before it is shown.
    if (created->content.isEncrypted()) created->setContent(decrypt(created->json.at("content")));
    message(*created, false);
    startUploads(*created, pending);
    dropVoice();
    clearComposer();
    scrollTo("bottom", kScrollAfterMessage);
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "sending the message failed");
    failure = std::current_exception();
  }
  if (alive.aborted() || !failure) co_return;
  // After a failure, a message that may wait goes to the outbox, if mayWaitInOutbox() accepts the
  // failure; otherwise, or when keeping fails, the composer keeps the text and leaves busy.
  if (keepable && written.is_object() && mayWaitInOutbox(failure)) {
    // No server took it: it waits in the outbox and goes by itself once one answers.
    const bool kept = co_await keepInOutbox(written, requested);
    if (alive.aborted()) co_return;
    if (kept) {
      clearComposer();
      scrollTo("bottom", kScrollAfterMessage);
      co_return;
    }
  }
  composer_.busy = false;
  publishComposer();
}

// The edited message must still be in list_; if it is gone, the composer is simply cleared.
Task<void> ChatScreen::saveEdit() {
  if (composer_.busy) co_return;
  const auto old = list_.find(composer_.edit_id);
  if (!old) {
    clearComposer();
    co_return;
  }
  const auto text = trimmedHtml(composer_.html);
  if (text.empty() && composer_.attachments.empty() && composer_.pending.empty() && !composer_.voice) {
    notice(std::string(kGroup) + "your_message_cannot_be_empty");
    co_return;
  }
  if (key_missing_) {
    notice(kNoChatKeyNotice);
    co_return;
  }
  if (!writable()) co_return;
  composer_.busy = true;
  publishComposer();
  const auto alive = signal().watch();
  const MessageRecord before = *old;
  const auto pending = composer_.pending;
  try {
    // A direct message's new files go up before the edit goes over the channel (see send()).
    std::optional<json::array> uploaded;
    if (peerChat() && !pending.empty()) {
      if (seal().isClosed()) {
        composer_.busy = false;
        publishComposer();
        notice(kNoChatKeyNotice);
        co_return;
      }
      uploaded = co_await uploadForPeer(pending);
      if (alive.aborted()) co_return;
      if (!uploaded) {
        composer_.busy = false;
        publishComposer();
        co_return;
      }
    }
    // The edit starts from the old content, so members other than text and media stay as they
    // were.
    json::object content = before.content.json;
    content["text"] = sanitizedHtml(text);
    // Files already in the storage stay as they are; anything else goes up again as a placeholder. A
    // direct message's kept files were whole when it went, and nothing would fill a placeholder there.
    const auto files = cc_.context.settings.storage_url + "/files/";
    json::array media;
    for (const auto& a : composer_.attachments) {
      const auto url = textMember(a, "url");
      if (!url.empty() && (url.starts_with(files) || peerChat())) {
        media.emplace_back(a);
      } else {
        media.emplace_back(json::object{{"id", a.at("id")}, {"type", a.at("type")}, {"status", "uploading"}});
      }
    }
    // A peer chat's freshly uploaded files carry their addresses; a server chat's pending files go
    // as placeholders for startUploads().
    if (uploaded) {
      for (auto& item : *uploaded) media.emplace_back(std::move(item));
    } else {
      for (const auto& p : pending) {
        media.emplace_back(json::object{{"id", p.id}, {"type", p.type}, {"status", "uploading"}});
      }
    }
    // With no media left the member is removed, not sent as an empty array.
    if (media.empty()) {
      content.erase("media");
    } else {
      content["media"] = std::move(media);
    }
    const json::value plain = content;
    auto body = sealed(plain);
    if (!body) {
      composer_.busy = false;
      publishComposer();
      co_return;
    }
    if (peerChat()) {
      // No history and no server copy: the whole message goes again over the channel.
      std::optional<MessageRecord> edited = before;  // named: see CONVENTIONS
      const bool sent = co_await sendToPeer(std::move(*body), plain, std::move(edited));
      if (alive.aborted()) co_return;
      if (!sent) {
        composer_.busy = false;
        publishComposer();
        co_return;
      }
      co_await cc_.context.store.erase(chatKey(chat_id_, "old_message"));
      if (alive.aborted()) co_return;
      clearComposer();
      forgetPeerFiles(pending);
      co_return;
    }
    MessageUpdate update{.content = std::move(*body)};
    auto updated =
        co_await updateMessage(cc_.context, chat_id_, before.message_id, std::move(update), signal());
    if (alive.aborted()) co_return;
    if (updated) {
      // Shown from the old record with the server's content, opened when sealed, and marked edited
      // both in the field and in its json.
      auto shown = before;
      shown.setContent(updated->content.isEncrypted() ? decrypt(updated->json.at("content"))
                                                      : json::value(updated->json.at("content")));
      shown.is_edited = true;
      shown.json["is_edited"] = true;
      message(shown, false);
      startUploads(shown, pending);
      // The history keeps what the message said before, sealed like the message itself.
      const json::value previous = before.content.json;
      auto previous_body = sealed(previous);
      if (previous_body && !(chat_ && chat_->is_p2p)) {
        co_await addHistoryEntry(cc_.context, chat_id_, before.message_id, std::move(*previous_body),
                                 signal());
        if (alive.aborted()) co_return;
      }
    }
    // The remembered old message is erased and the composer cleared once the update request has
    // returned without failing.
    co_await cc_.context.store.erase(chatKey(chat_id_, "old_message"));
    if (alive.aborted()) co_return;
    clearComposer();
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "saving the edit failed");
    composer_.busy = false;
    publishComposer();
  }
}

// The shown record changes only after the server confirms: its content is emptied and it is marked
// deleted, then its uploads are dropped.
Task<void> ChatScreen::deleteMessage(std::string message_id) {
  const auto alive = signal().watch();
  auto done = co_await messaging::deleteMessage(cc_.context, chat_id_, message_id, signal());
  if (alive.aborted() || !done) co_return;
  auto m = list_.find(message_id);
  if (!m) co_return;
  auto record = *m;
  record.setContent(json::object{});
  record.is_deleted = true;
  record.json["is_deleted"] = true;
  message(std::move(record), false);
  co_await uploads_->forgetMessage(message_id);
}

// The file is prepared by the uploads and joins composer_.pending; it goes up only when the
// message is sent.
Task<void> ChatScreen::attach(std::filesystem::path path, std::string name, std::string type) {
  const auto alive = signal().watch();
  auto prepared = co_await uploads_->prepare(std::move(path), std::move(name), std::move(type));
  if (alive.aborted()) co_return;
  composer_.pending.push_back(std::move(prepared));
  publishComposer();
}

// The recorded file is removed from the transfers as well as from the composer.
void ChatScreen::dropVoice() {
  if (!composer_.voice) return;
  transfers_.remove(*composer_.voice);
  composer_.voice.reset();
}

// "voice_begin" drops any earlier recording and starts one at the given sample rate, 0 when it is
// missing. "voice_discard" outside a recording removes the finished one, and "voice_part" appends
// data. "voice_end" and a discard during a recording end it, and only "voice_end" keeps the file.
Task<json::value> ChatScreen::receiveVoice(std::string step, json::object args) {
  const auto alive = signal().watch();
  if (step == "voice_begin") {
    const auto* rate = args.if_contains("sample_rate");
    const auto sample_rate = rate && rate->is_number() ? rate->to_number<std::int64_t>() : 0;
    dropVoice();
    co_await transfers_.beginVoice(sample_rate);
    if (alive.aborted()) co_return nullptr;
    publishComposer();
    co_return nullptr;
  }
  if (!transfers_.recording() && step == "voice_discard") {
    dropVoice();  // the finished recording, removed from the composer
    publishComposer();
    co_return nullptr;
  }
  if (step == "voice_part") {
    co_await transfers_.voicePart(textMember(args, "data"));
    co_return nullptr;
  }
  // The recording is named after the moment it ended.
  const bool keep = step == "voice_end";
  auto wav = co_await transfers_.endVoice(keep, voiceFileName(deps_.dates.shiftToCustomZone()));
  if (alive.aborted()) co_return nullptr;
  if (wav) {
    dropVoice();
    composer_.voice = std::move(*wav);
  } else if (step == "voice_discard") {
    dropVoice();
  }
  publishComposer();
  co_return nullptr;
}

Task<json::value> ChatScreen::receiveFile(std::string step, json::object args) {
  const auto alive = signal().watch();
  // Returns the transfer id that the later parts and the end name.
  if (step == "attach_begin") {
    const auto type = textMember(args, "type");
    auto id = co_await transfers_.beginFile(sentFileName(textMember(args, "name"), type), type);
    co_return json::value(json::object{{"id", id}});
  }
  const auto id = textMember(args, "id");
  if (step == "attach_part") {
    co_await transfers_.filePart(id, textMember(args, "data"));
    co_return nullptr;
  }
  // "attach_end" keeps the file and "attach_abort" drops it. The received file is attached when
  // the screen is still there, and is removed from the transfers in either case.
  auto file = co_await transfers_.endFile(id, step == "attach_end");
  if (!file) co_return nullptr;
  if (!alive.aborted()) co_await attach(file->path, file->name, file->type);
  transfers_.remove(file->path);
  co_return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Chat actions

Task<void> ChatScreen::join() {
  const auto alive = signal().watch();
  auto joined = co_await joinAndAnnounce(cc_.context, chat_id_, signal());
  if (alive.aborted() || !joined) co_return;
  chat_ = std::move(*joined);
  publishChat();
  publishComposer();
  co_await open(true);
}

Task<void> ChatScreen::leave() {
  const auto alive = signal().watch();
  // Read before the call, which replaces chat_.
  const bool is_public = chat_ && chat_->is_public;
  auto left = co_await announceAndLeave(cc_.context, chat_id_, signal());
  if (alive.aborted() || !left) co_return;
  if (peerChat() && p2p_) {
    // A member who left needs a new offer to connect again; the connection goes now.
    p2p_->removeOffer(chat_id_);
    p2p_->removeChat(chat_id_);
  }
  chat_ = std::move(*left);
  // Leaving a non-public chat returns to the chat list and forgets the history; a public chat
  // stays open and reloads.
  if (!is_public) {
    cc_.app.navigate("/chats", true);
    cc_.app.forgetHistory();
    co_return;
  }
  publishChat();
  publishComposer();
  co_await open(true);
}

Task<void> ChatScreen::makeCall() {
  const auto alive = signal().watch();
  // A generator per thread, seeded once from random_device.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto room = callRoomName(now_ms, username_, std::uniform_real_distribution<double>(0, 1)(random));
  co_await cc_.context.store.write("stored_system_call_chat_id", json::string(chat_id_));
  if (alive.aborted()) co_return;
  co_await announce(cc_.context, chat_id_, "start_call", signal());
  if (alive.aborted()) co_return;
  std::string to;
  // The call's participants are joined with commas: ["ann", "bob"] gives "ann,bob".
  for (const auto& name : call_participants_) to += (to.empty() ? "" : ",") + name;
  cc_.app.navigate("/calls/call?to=" + to + "&crn=" + room, false);
}

Task<void> ChatScreen::toggleFavorite() {
  if (!chat_) co_return;
  const auto alive = signal().watch();
  const bool add = !chat_->is_favorite;
  const bool done = co_await setFavorite(cc_.context, chat_id_, add, signal());
  // chat_ is checked again because it may have been cleared during the await.
  if (alive.aborted() || !done || !chat_) co_return;
  markFavorite(*chat_, add);
  co_await cacheChat(cc_.context, *chat_);
}

Task<void> ChatScreen::toggleMute() {
  if (!chat_) co_return;
  const auto alive = signal().watch();
  const bool mute = !chat_->is_muted;
  const bool done = co_await setMuted(cc_.context, chat_id_, mute, signal());
  if (alive.aborted() || !done || !chat_) co_return;
  markMuted(*chat_, mute);
  co_await cacheChat(cc_.context, *chat_);
}

// A successful mark-as-read is followed by a full reload, so the divider and counts are fetched
// again.
Task<void> ChatScreen::markRead() {
  if (!chat_) co_return;
  const auto alive = signal().watch();
  const bool done = co_await markReadAndDropLists(cc_.context, *chat_, signal());
  if (alive.aborted() || !done) co_return;
  co_await open(true);
}

// The server answers with the message's remaining reactions, which replace those of the shown
// record.
Task<void> ChatScreen::removeOwnReaction(std::string message_id) {
  const auto alive = signal().watch();
  auto reactions = co_await deleteOwnReaction(cc_.context, chat_id_, message_id, signal());
  if (alive.aborted() || !reactions) co_return;
  auto m = list_.find(message_id);
  if (!m) co_return;
  auto record = *m;
  record.json["reactions"] = *reactions;
  message(std::move(record), false);
}

// The entries depend on the reader's role and on the chat's flags. A subscribed non-creator in a
// private, non-secure, non-peer chat of 2 participants gets cancel, details, customization, share,
// search, mark as read, schedule a call, make a call, favorites, mute, participants and leave.
void ChatScreen::showChatMenu() {
  if (!chat_) return;
  const auto& c = *chat_;
  const bool creator = isCreator();
  const bool sub = c.is_subscribed;
  const auto n = participants_.size();
  json::array buttons{json::object{{"text", key("cancel")}, {"role", "cancel"}}};
  auto add = [&](const char* name, const char* verb) { buttons.emplace_back(button(name, verb)); };
  if (creator && !c.is_p2p) {
    add("statistics", "statistics");
    add("edit_chat", "edit");
  }
  if (!c.is_p2p) {
    add("chat_details", "details");
    add("chat_customization", "customization");
    add("share", "share");
  }
  if (!c.is_p2p && !c.is_secure) add("search", "search");
  if (sub && !c.is_p2p) add("mark_as_read", "mark_read");
  if (sub && !c.is_public && n > 1 && !c.is_p2p) add("schedule_a_call", "schedule_call");
  if (n > 2 && creator) add("create_a_poll", "poll");
  if (n == 2 && !c.is_public && !c.is_p2p) add("make_a_call", "call");
  if (!c.is_p2p)
    c.is_favorite ? add("remove_from_favorites", "favorite") : add("add_to_favorites", "favorite");
  if (sub && !c.is_p2p) c.is_muted ? add("unmute", "mute") : add("mute", "mute");
  if (c.is_public) add("report_chat", "report");
  if (c.is_p2p) add("leave", "leave");
  if (sub) {
    creator ? add("invite", "participants") : add("chat_participants", "participants");
    add("leave", "leave");
  }
  if (!sub) add("join", "join");
  cc_.app.sheet(json::object{
      {"header", key("actions_for_the_chat")}, {"screen", kChatRoute}, {"buttons", std::move(buttons)}});
}

// Nothing is shown to readers who are not subscribed, or for action and deleted messages. An entry
// without a verb becomes the cancel button, and only verbs in kOfferedMessageVerbs are offered,
// each as "<verb>:<message_id>".
void ChatScreen::showMessageMenu(const MessageRecord& m) {
  if (!subscribed() || m.content.isAction() || m.is_deleted) return;
  const auto facts = MessageMenuFacts::of(m, username_, chat_ && chat_->is_p2p, chat_ && chat_->is_public,
                                          isCreator(), participants_.size());
  json::array buttons;
  for (const auto& entry : messageMenu(facts)) {
    if (entry.verb.empty()) {
      buttons.emplace_back(json::object{{"text", entry.key}, {"role", "cancel"}});
    } else if (kOfferedMessageVerbs.contains(entry.verb)) {
      buttons.emplace_back(screen::sheetButton(json::string(entry.key), entry.verb + ":" + m.message_id));
    }
  }
  cc_.app.sheet(json::object{
      {"header", key("actions_for_the_message")}, {"screen", kChatRoute}, {"buttons", std::move(buttons)}});
}

// Verbs that come from the sheets, or from act()'s fallback. The navigation verbs open pages under
// the chat's path, "statistics" going to "statistic". An unknown verb throws BridgeError.
Task<void> ChatScreen::runVerb(std::string verb, std::string id) {
  const auto base = "/chats/chat/" + chat_id_;
  if (verb == "statistics" || verb == "edit" || verb == "details" || verb == "customization" ||
      verb == "search" || verb == "participants") {
    cc_.app.navigate(base + "/" + (verb == "statistics" ? std::string("statistic") : verb), false);
  } else if (verb == "share") {
    if (chat_) {
      // Without a description the share text is a catalogue key, and "text_is_key" says so.
      const bool described = !chat_->chat_description.empty();
      setState(
          "share",
          json::object{{"url", cc_.context.settings.share_host + "/chat/" + chat_id_},
                       {"title", chat_->chat_name},
                       {"text", described ? chat_->chat_description
                                          : std::string("components.share_data.join_chat_in_velmora_app")},
                       {"text_is_key", !described},
                       {"header", "components.share_data.share_it_with_your_friends"}});
    }
  } else if (verb == "share_close" || verb == "share_copied") {
    setState("share", nullptr);
    if (verb == "share_copied") cc_.app.toast("components.toast-share.the_link_was_copied", 5000);
  } else if (verb == "mark_read") {
    co_await markRead();
  } else if (verb == "schedule_call") {
    co_await setScheduleCallData(cc_.context, chat_id_, participants_);
    if (signal().aborted()) co_return;
    cc_.app.navigate("/events/event/create/schedule_call", false);
  } else if (verb == "poll") {
    openPollForm();
  } else if (verb == "delete_poll") {
    co_await deletePollOf(id);
  } else if (verb == "edit_poll") {
    showPollEditor(id);
  } else if (verb == "poll_results") {
    co_await showPollResults(id);
  } else if (verb == "call") {
    co_await makeCall();
  } else if (verb == "favorite") {
    co_await toggleFavorite();
  } else if (verb == "mute") {
    co_await toggleMute();
  } else if (verb == "report") {
    if (chat_) reports::reportContent(cc_, chat_->json, reports::ReportKind::kChat);
  } else if (verb == "report_message") {
    // The message as the conversation holds it: in a secure chat that is the text the user chose to show the
    // reviewers by reporting it.
    if (const auto m = list_.find(id)) reports::reportContent(cc_, m->json);
  } else if (verb == "leave") {
    cc_.app.alert(
        json::object{{"message", key("are_you_sure_you_want_to_leave_this_chat")},
                     {"screen", kChatRoute},
                     {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                             button("confirm", "leave_confirmed")}}});
  } else if (verb == "leave_confirmed") {
    co_await leave();
  } else if (verb == "join") {
    co_await join();
  } else if (verb == "quote" || verb == "reply" || verb == "edit_message" || verb == "delete") {
    const auto m = list_.find(id);
    if (!m) co_return;
    if (verb == "quote" && subscribed()) startQuote(*m);
    if (verb == "reply" && subscribed()) startReply(*m);
    if (verb == "edit_message") startEdit(*m);
    // Only the author can delete a message, and only after a confirmation, which comes back as
    // "delete_confirmed:<id>".
    if (verb == "delete" && m->author == username_) {
      cc_.app.alert(
          json::object{{"message", key("are_you_sure_you_want_to_delete_this_message")},
                       {"screen", kChatRoute},
                       {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                               button("confirm", "delete_confirmed:" + id)}}});
    }
  } else if (verb == "copy" || verb == "share_message" || verb == "history" || verb == "tags" ||
             verb == "bookmark" || verb == "unbookmark" || verb == "forward" || verb == "reactions" ||
             verb == "save_media") {
    co_await messageAction(verb, id);
  } else if (verb == "delete_confirmed") {
    co_await deleteMessage(id);
  } else {
    throw core::BridgeError("unknown chat action " + verb);
  }
}

Task<json::value> ChatScreen::act(std::string action, json::value args) {
  // The shared pointer keeps the screen alive across the awaits below. Arguments that are not an
  // object are read as an empty object.
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "composer") {
    auto html = textMember(a, "html");
    // Line breaks are removed, and the screening hears only of a real change; nothing is
    // published, because the view already shows what it typed.
    std::erase(html, '\n');
    if (html != composer_.html) {
      composer_.html = std::move(html);
      screening_.textChanged(plainText(composer_.html));
    }
    co_return nullptr;
  }
  if (action == "send") {
    // The screening decides first, with Enter and the buttons under separate rules; the send or
    // save runs only when it allows.
    const bool allowed = co_await screeningAllows(a.contains("enter") && isTrue(a.at("enter")));
    if (!allowed) co_return nullptr;
    if (composer_.editing) {
      co_await saveEdit();
    } else {
      co_await send();
    }
    co_return nullptr;
  }
  if (action == "cancel") {
    const bool editing = composer_.editing;
    dropVoice();
    clearComposer();
    if (editing) co_await cc_.context.store.erase(chatKey(chat_id_, "old_message"));
    co_return nullptr;
  }
  if (action == "window") {
    stepWindow(textMember(a, "edge"));
    co_return nullptr;
  }
  if (action == "jump") {
    // A quoted message: the window moves to it when it is in the chat.
    const auto id = textMember(a, "message_id");
    if (!id.empty() && list_.indexOf(id)) scrollTo(id, 0);
    co_return nullptr;
  }
  if (action == "visible") {
    onVisible(textMember(a, "last"), a.contains("at_bottom") && isTrue(a.at("at_bottom")));
    co_return nullptr;
  }
  if (action == "menu") {
    showChatMenu();
    co_return nullptr;
  }
  if (action == "message_menu") {
    if (const auto m = list_.find(textMember(a, "message_id"))) showMessageMenu(*m);
    co_return nullptr;
  }
  if (action == "join") {
    co_await join();
    co_return nullptr;
  }
  if (action == "step_chat") {
    // Ctrl+Tab and its kin: the next or previous chat of the list, in place of this one.
    const auto* by = a.if_contains("by");
    // A negative "by" steps back; anything else, including a missing value, steps forward.
    const int step = by && by->is_number() && by->to_number<double>() < 0 ? -1 : 1;
    const auto alive = signal().watch();
    auto next = co_await neighbourCachedChat(cc_.context, chat_id_, step);
    if (!alive.aborted() && next) cc_.app.navigate("/chats/chat/" + *next, true);
    co_return nullptr;
  }
  if (action == "refresh") {
    // A peer-to-peer chat is not reloaded by refresh.
    if (chat_ && chat_->is_p2p) co_return nullptr;
    co_await open(true);
    co_return nullptr;
  }
  if (action == "title") {
    cc_.app.navigate("/chats/chat/" + chat_id_ + "/details", false);
    co_return nullptr;
  }
  if (action == "author") {
    const auto name = textMember(a, "username");
    if (name.empty()) co_return nullptr;
    cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
    co_return nullptr;
  }
  if (action == "quote" || action == "reply" || action == "edit" || action == "delete") {
    // Named first: GCC 12 destroys a conditional's temporary in a co_await expression twice.
    std::string verb = action == "edit" ? std::string("edit_message") : action;
    std::string id = textMember(a, "message_id");
    co_await runVerb(std::move(verb), std::move(id));
    co_return nullptr;
  }
  if (action == "reaction") {
    co_await removeOwnReaction(textMember(a, "message_id"));
    co_return nullptr;
  }
  if (action == "attach") {
    std::filesystem::path path = textMember(a, "path");
    std::string name = textMember(a, "name");
    std::string type = textMember(a, "type");
    co_await attach(std::move(path), std::move(name), std::move(type));
    co_return nullptr;
  }
  if (action == "detach") {
    // A send in progress owns the files it took (a direct message's may be going up right now).
    if (composer_.busy) co_return nullptr;
    const auto id = textMember(a, "id");
    std::erase_if(composer_.attachments, [&](const json::object& o) { return textMember(o, "id") == id; });
    const auto found = std::find_if(composer_.pending.begin(), composer_.pending.end(),
                                    [&](const PendingAttachment& p) { return p.id == id; });
    if (found != composer_.pending.end()) {
      auto removed = *found;
      composer_.pending.erase(found);
      composer_.peer_uploaded.erase(id);
      publishComposer();
      co_await uploads_->removeAttachment(std::move(removed));
    }
    publishComposer();
    co_return nullptr;
  }
  if (action == "attach_begin" || action == "attach_part" || action == "attach_end" ||
      action == "attach_abort") {
    co_return co_await receiveFile(action, a);
  }
  if (action == "voice_begin" || action == "voice_part" || action == "voice_end" ||
      action == "voice_discard") {
    co_return co_await receiveVoice(action, a);
  }
  // Each prefix handler may decline an action. A declined one falls through to runVerb(), so an
  // unhandled "poll_x" ends as verb "poll_x" with an empty id and throws there.
  if (action.starts_with("poll_")) {
    const bool handled = co_await pollAct(action, a);
    if (handled) co_return nullptr;
  }
  if (action.starts_with("forward_")) {
    const bool handled = co_await forward_->act(action, a);
    if (handled) co_return nullptr;
  }
  if (action.starts_with("reactions_")) {
    const bool handled = co_await reactions_->act(action, a);
    if (handled) co_return nullptr;
  }
  if (action.starts_with("tags_") || action == "history_close") {
    const bool handled = co_await tagAct(action, a);
    if (handled) co_return nullptr;
  }
  if (action.starts_with("outbox_")) {
    const bool handled = co_await outboxAct(action, a);
    if (handled) co_return nullptr;
  }
  // "delete_confirmed:42" gives verb "delete_confirmed" and id "42"; without a colon the whole
  // action is the verb and the id is empty.
  const auto colon = action.find(':');
  std::string verb = action.substr(0, colon);
  std::string id = colon == std::string::npos ? std::string() : action.substr(colon + 1);
  co_await runVerb(std::move(verb), std::move(id));
  co_return nullptr;
}

}  // namespace velmora::messaging
