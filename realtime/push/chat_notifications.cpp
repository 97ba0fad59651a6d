/*
 * Shows desktop notifications of new chat messages, one per chat. notify takes the chat and
 * message ids from the click data. show records a Pending per chat and races the avatar download
 * against a kPictureWait timer; present shows whichever finishes first, once, unless the counters
 * already say the message was read. Shown chats are kept in shown_, and the counters listener
 * withdraws a chat's notification once readSince decides its message was read. lifetime_ and each
 * Pending's signal stop work that would outlive its owner or its replacement.
 */
#include "realtime/push/chat_notifications.h"

#include <boost/json.hpp>
#include <charconv>
#include <optional>

#include "core/media/media_cache.h"
#include "core/rest/reachability.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

// Accepts int64, uint64 (cast) or text that parses wholly as a decimal int64: "42" gives 42, while
// "42x", "" and doubles give nothing.
std::optional<std::int64_t> numberOf(const json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_string()) {
    const std::string_view text = v->as_string();
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) return n;
  }
  return std::nullopt;
}

// Texts are returned as they are and numeric values as decimal text, so 42 and "42" both give
// "42"; any other value gives "".
std::string textOf(const json::value* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (const auto n = numberOf(v)) return std::to_string(*n);
  return {};
}

}  // namespace

std::string chatNotificationId(std::string_view chat_id) { return "chat-" + std::string(chat_id); }

// Walks click_data.notification.additionalData, requires notificationType "new_message" and a
// non-empty chat_id; the message id may come back empty.
std::optional<std::pair<std::string, std::string>> chatMessageOf(const json::value& click_data) {
  const auto* notification = click_data.is_object() ? click_data.as_object().if_contains("notification") : nullptr;
  const auto* data = notification && notification->is_object()
                         ? notification->as_object().if_contains("additionalData")
                         : nullptr;
  if (data == nullptr || !data->is_object()) return std::nullopt;
  const auto& d = data->as_object();
  const auto* type = d.if_contains("notificationType");
  if (type == nullptr || !type->is_string() || type->as_string() != "new_message") return std::nullopt;
  auto chat = textOf(d.if_contains("chat_id"));
  if (chat.empty()) return std::nullopt;
  return std::make_pair(std::move(chat), textOf(d.if_contains("message_id")));
}

bool readSince(const ShownChatMessage& shown, const json::value* entry) {
  if (entry == nullptr || !entry->is_object()) return false;
  const auto& e = entry->as_object();
  const auto unread = numberOf(e.if_contains("messages"));
  // A non-zero, missing or non-numeric unread count always means not read.
  if (!unread || *unread != 0) return false;
  // The counters counted the chat unread after it was shown, so a zero now can only mean it was
  // read since.
  if (shown.seen_unread) return true;
  const auto* last = e.if_contains("last_message");
  if (last == nullptr || !last->is_object()) return false;
  const auto* last_id = last->as_object().if_contains("message_id");
  // Ids are numbers on the wire (as numbers or texts); any other id can only be compared for equality.
  const json::value notified_text(shown.message_id);
  const auto last_number = numberOf(last_id);
  const auto notified = numberOf(&notified_text);
  // With both ids numeric the comparison is ordered: last 120 against notified 118 is read, while
  // last 117 comes from before the message and says nothing.
  if (last_number && notified) return *last_number >= *notified;
  // The text fallback requires a non-empty notified id, so two empty ids never count as a match.
  return !shown.message_id.empty() && textOf(last_id) == shown.message_id;
}

// One per chat waiting for its picture; shared by the fetch task, the timer and pending_.
struct ChatNotifications::Pending {
  std::string chat_id;
  std::string message_id;
  core::DesktopNotification notification;
  // Set by present so that the fetch, its failure handler and the timer show the notification at
  // most once.
  bool done = false;
  core::AbortSignal signal;  // ends the picture's download when a newer message of the chat replaces it
};

ChatNotifications::ChatNotifications(core::Context& ctx, core::Platform& platform, CountersState& counters,
                                     SenderAvatar sender_avatar)
    : ctx_(ctx), platform_(platform), counters_(counters), sender_avatar_(std::move(sender_avatar)) {
  // Every counters change rechecks the shown chats; the listener is removed in the destructor.
  listener_ = counters_.listen([this] { countersChanged(); });
}

ChatNotifications::~ChatNotifications() {
  counters_.unlisten(listener_);
  // Pictures still on their way find nobody to show them to.
  for (auto& [chat, pending] : pending_) pending->signal.abort();
}

// Notifications without new-message click data skip the picture wait and go straight to the
// platform.
void ChatNotifications::notify(core::DesktopNotification notification) {
  if (auto ids = chatMessageOf(notification.click_data)) {
    show(std::move(ids->first), std::move(ids->second), std::move(notification));
  } else {
    platform_.showNotification(std::move(notification));
  }
}

void ChatNotifications::show(std::string chat_id, std::string message_id, core::DesktopNotification notification) {
  // Every message of a chat carries the same id, which countersChanged later uses to withdraw it.
  notification.id = chatNotificationId(chat_id);
  auto pending = std::make_shared<Pending>();
  pending->chat_id = chat_id;
  pending->message_id = std::move(message_id);
  pending->notification = std::move(notification);
  // A newer message of the same chat takes the place of one still waiting for its picture.
  if (auto it = pending_.find(chat_id); it != pending_.end()) it->second->signal.abort();
  // The map now points at the newest Pending; present uses this to tell whether an entry is still
  // current.
  pending_[chat_id] = pending;
  // The fetch runs under the Pending's own signal. A failed fetch is logged and then presented
  // without a picture, and the done flag makes this a no-op if the notification has already been
  // shown.
  core::spawn(ctx_.executor, fetchPicture(pending), pending->signal, [this, pending](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ctx_.log(json::object{{"error", e.what()}}, "fetching a notification's picture failed");
    }
    present(pending, "");
  });
  // A slow server delays the notification a moment, not more.
  core::after(
      ctx_.executor, kPictureWait, [this, pending] { present(pending, ""); }, lifetime_);
}

// The watch is taken before awaiting, so an abort during the download is still seen afterwards.
core::Task<void> ChatNotifications::fetchPicture(std::shared_ptr<Pending> pending) {
  const auto alive = pending->signal.watch();
  std::string icon;
  try {
    icon = co_await picturePath(pending->chat_id, pending->message_id);
  } catch (...) {
    // Only server failures are swallowed, leaving the icon empty; an abort or any other error is
    // rethrown to the spawn's failure handler.
    if (alive.aborted() || !core::isServerFailure(std::current_exception())) throw;
    // No picture: the notification shows without one.
  }
  // Replaced by a newer message, or the owner is gone: nothing is presented.
  if (alive.aborted()) co_return;
  present(pending, std::move(icon));
}

// Resolves the sender's avatar to a local file path, or "" when there is none.
core::Task<std::string> ChatNotifications::picturePath(std::string chat_id, std::string message_id) {
  const auto alive = lifetime_.watch();
  std::string address;
  // The counters often know the chat's last message already; else the message itself is asked for.
  if (const auto counter = counters_.chat(chat_id); counter && counter->last_message.is_object()) {
    const auto& last = counter->last_message.as_object();
    if (textOf(last.if_contains("message_id")) == message_id) {
      address = textOf(last.if_contains("author_avatar"));
      // The counters know this message and it has no avatar, so sender_avatar_ is not asked.
      if (address.empty()) co_return std::string();
    }
  }
  if (address.empty() && sender_avatar_) {
    // Runs under lifetime_, so destroying the object ends the request.
    address = co_await sender_avatar_(chat_id, message_id, lifetime_);
    if (alive.aborted()) co_return std::string();
  }
  if (address.empty() || ctx_.media == nullptr) co_return std::string();
  const std::string local = ctx_.media->picture(address);
  // Only addresses the media cache maps under kMediaPathPrefix can be opened; any other gives no
  // icon.
  if (!local.starts_with(core::kMediaPathPrefix)) co_return std::string();
  const core::MediaAnswer answer = co_await ctx_.media->open(local.substr(core::kMediaPathPrefix.size()));
  // Only a file answer yields a path; any other kind means the notification shows without a
  // picture.
  if (alive.aborted() || answer.kind != core::MediaAnswer::Kind::kFile) co_return std::string();
  co_return answer.path.string();
}

void ChatNotifications::present(const std::shared_ptr<Pending>& pending, std::string icon) {
  // The first of fetch, failure and timeout wins; later calls return here.
  if (pending->done) return;
  pending->done = true;
  // Erased only if the map still holds this Pending, since a newer message of the chat may have
  // replaced it.
  if (auto it = pending_.find(pending->chat_id); it != pending_.end() && it->second == pending) pending_.erase(it);
  // A message read in the moment its picture was fetched needs no notification any more.
  ShownChatMessage shown{pending->message_id, false};
  const auto counter = counters_.chat(pending->chat_id);
  if (counter) {
    // seen_unread is seeded from the count at show time: with 2 unread it starts true, so a later
    // count of 0 withdraws the notification.
    shown.seen_unread = counter->messages > 0;
    // The entry is rebuilt in the wire shape {messages, last_message} that readSince reads.
    json::value entry = json::object{{"messages", counter->messages}, {"last_message", counter->last_message}};
    if (readSince(shown, &entry)) return;
  }
  pending->notification.icon = std::move(icon);
  // Recorded before showing, so the next counters change can withdraw this chat's notification.
  shown_[pending->chat_id] = shown;
  platform_.showNotification(std::move(pending->notification));
}

// Chats that the counters no longer list keep their notification and entry.
void ChatNotifications::countersChanged() {
  for (auto it = shown_.begin(); it != shown_.end();) {
    const auto counter = counters_.chat(it->first);
    if (!counter) {
      ++it;
      continue;
    }
    // Latched: once any unread count has been seen, a later zero withdraws the notification.
    if (counter->messages > 0) it->second.seen_unread = true;
    const json::value entry = json::object{{"messages", counter->messages}, {"last_message", counter->last_message}};
    if (readSince(it->second, &entry)) {
      platform_.withdrawNotification(chatNotificationId(it->first));
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velmora::realtime
