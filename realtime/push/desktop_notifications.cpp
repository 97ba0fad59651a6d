/*
 * Turns the server's in-app notification records into desktop notifications. NotificationWatcher
 * follows the counters' notification count: start takes a baseline look, and each rise fetches the
 * whole list, adds every id to known_ and shows only records that arrived after the baseline, at
 * most kMostShownAtOnce per look. desktopNotificationOf maps a record by kind to a notification
 * with a translated title, a plain-text body and click data in the notification.additionalData
 * shape, filtered by the user's stored settings. check lets only one look run at a time and folds
 * later requests into one more pass.
 */
#include "realtime/push/desktop_notifications.h"

#include <boost/json.hpp>
#include <cmath>
#include <vector>

#include "core/rest/api_client.h"
#include "core/rest/reachability.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

// Prefix of every translation key used for titles, labels and buttons.
constexpr const char* kLabels = "notifications.notifications.";
// A burst (a big group chat) shows its newest few; the notification centre lists the rest.
constexpr std::size_t kMostShownAtOnce = 5;

// Null when the member is missing or is not an object, so callers can test a record's kind with
// one check.
const json::object* objectMember(const json::object& o, std::string_view name) {
  const auto* m = o.if_contains(name);
  return m && m->is_object() ? &m->as_object() : nullptr;
}

// Ids may arrive as numbers or texts.
std::string idOf(const json::value* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  // Doubles count only when integral and below 1e15 in magnitude: 42.0 gives "42", 42.5 gives "".
  if (v->is_double() && std::floor(v->as_double()) == v->as_double() && std::abs(v->as_double()) < 1e15)
    return std::to_string(static_cast<long long>(v->as_double()));
  return {};
}

// Only text members count; a number or any other value gives "".
std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Message texts are HTML: the desktop shows plain text.
std::string plain(std::string_view html) {
  std::string out;
  bool in_tag = false;
  // Drops tags and decodes six entities: "<b>a &amp; b</b>" gives "a & b". Other entities stay as
  // written, and an unclosed '<' drops the rest of the text.
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (in_tag) {
      if (c == '>') in_tag = false;
      continue;
    }
    if (c == '<') {
      in_tag = true;
      continue;
    }
    if (c == '&') {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
      bool replaced = false;
      for (const auto& [entity, ch] : kEntities) {
        if (html.substr(i, entity.size()) == entity) {
          out += ch;
          // One less than the entity's length, because the loop's ++i steps past its last
          // character.
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out += c;
  }
  return out;
}

enum class Mention { kQuote, kReply, kMention, kNone };

// Quote, reply ("@user,"), mention ("@user" without the comma) or none, as the notification centre tells
// them.
Mention mentionOf(const json::object& content, std::string_view username) {
  // A quote outranks any @mention; a quote that is null or an empty string does not count.
  const auto* quote = content.if_contains("quote");
  if (quote && !quote->is_null() && !(quote->is_string() && quote->as_string().empty()))
    return Mention::kQuote;
  const std::string text = textOf(content, "text");
  const std::string at = "@" + std::string(username);
  // An empty username never matches, so a lone "@" in the text is not taken as a mention.
  if (username.empty() || text.find(at) == std::string::npos) return Mention::kNone;
  // "@ann, hi" is a reply; "hi @ann" is a mention.
  return text.find(at + ",") != std::string::npos ? Mention::kReply : Mention::kMention;
}

const char* mentionLabel(Mention m) {
  switch (m) {
    case Mention::kQuote:
      return "quoted_you";
    case Mention::kReply:
      return "replied_to_you";
    case Mention::kMention:
      return "mentioned_you";
    case Mention::kNone:
      break;
  }
  // kNone, and any value not listed above, get the plain new-message title.
  return "new_chat_message";
}

// `chat` restricts the quoted and new-message settings to chat messages; the reply and mention
// settings apply to comments too.
bool hiddenBySettings(Mention m, bool chat, const InappNotificationSettings& s) {
  switch (m) {
    case Mention::kQuote:
      return chat && !s.when_quoted;
    case Mention::kReply:
      return !s.when_reply;
    case Mention::kMention:
      return !s.when_mentioned;
    case Mention::kNone:
      return chat && !s.new_messages;
  }
  return false;
}

// What a message body shows: its plain text, "media file(s)" for media alone; nothing for sealed content
// (a secure chat's text is never put on the desktop).
std::string preview(const json::object& content, const Translate& translate) {
  // The presence of encrypt_data alone empties the body, whatever text sits next to it.
  if (content.contains("encrypt_data")) return {};
  auto text = plain(textOf(content, "text"));
  if (text.empty()) {
    const auto* media = content.if_contains("media");
    // Text only in tags, or an empty text, with a non-empty media array gives the media label.
    if (media && media->is_array() && !media->as_array().empty())
      return translate(std::string(kLabels) + "media_file_s");
  }
  return text;
}

core::DesktopNotification made(const json::object& record, const Translate& translate, const char* label,
                               std::string body, json::object data) {
  core::DesktopNotification out;
  // The in-app record id makes the notification id.
  out.id = "inapp-" + idOf(record.if_contains("id"));
  out.title = translate(std::string(kLabels) + label);
  out.body = std::move(body);
  // The click data has the same shape chatMessageOf reads to recognise chat messages.
  out.click_data = json::object{{"notification", json::object{{"additionalData", std::move(data)}}}};
  return out;
}

// A missing or non-boolean stored value counts as on; only a stored false turns a setting off.
bool isTrueOrUnset(const json::value& v) { return !v.is_bool() || v.as_bool(); }

}  // namespace

core::Task<InappNotificationSettings> readInappNotificationSettings(core::Context& ctx) {
  InappNotificationSettings s;
  // Each stored key is paired with the setting member it fills.
  const std::pair<const char*, bool InappNotificationSettings::*> kKeys[] = {
      {"stored_settings_chatInvitationNotifications", &InappNotificationSettings::chat_invitations},
      {"stored_settings_blogInvitationNotifications", &InappNotificationSettings::blog_invitations},
      {"stored_settings_eventInvitationNotifications", &InappNotificationSettings::event_invitations},
      {"stored_settings_notificationsWhenReply", &InappNotificationSettings::when_reply},
      {"stored_settings_notificationsWhenQuoted", &InappNotificationSettings::when_quoted},
      {"stored_settings_notificationsWhenMentioned", &InappNotificationSettings::when_mentioned},
      {"stored_settings_notificationsOfNewMessages", &InappNotificationSettings::new_messages},
      {"stored_settings_notificationsOnEventStart", &InappNotificationSettings::event_start},
      {"stored_settings_missedCallNotifications", &InappNotificationSettings::missed_calls},
  };
  // The keys are read one after another, each await finishing before the next read.
  for (const auto& [key, member] : kKeys) {
    const json::value stored = co_await ctx.store.read(key);
    s.*member = isTrueOrUnset(stored);
  }
  co_return s;
}

std::optional<core::DesktopNotification> desktopNotificationOf(const json::object& record,
                                                               std::string_view username,
                                                               const InappNotificationSettings& settings,
                                                               const Translate& translate) {
  // Records without a usable id are dropped, as the watcher cannot track them.
  if (idOf(record.if_contains("id")).empty()) return std::nullopt;
  // The first kind present wins, in this order: chat, blog and event invites, then chat message,
  // comment, event and call.
  if (const auto* invite = objectMember(record, "chat_invite")) {
    if (!settings.chat_invitations) return std::nullopt;
    json::object data{{"notificationType", "new_invite_chat"},
                      {"chat_id", idOf(invite->if_contains("chat_id"))},
                      {"sender", textOf(*invite, "sender")}};
    // The offer is copied only when present and not null.
    if (const auto* offer = invite->if_contains("offer"); offer && !offer->is_null()) data["offer"] = *offer;
    return made(record, translate, "invitation_to_chat", {}, std::move(data));
  }
  if (const auto* invite = objectMember(record, "blog_invite")) {
    if (!settings.blog_invitations) return std::nullopt;
    return made(record, translate, "invitation_to_blog", {},
                json::object{{"notificationType", "new_invite_blog"},
                             {"blog_id", idOf(invite->if_contains("blog_id"))}});
  }
  if (const auto* invite = objectMember(record, "event_invite")) {
    if (!settings.event_invitations) return std::nullopt;
    return made(record, translate, "invitation_to_event", {},
                json::object{{"notificationType", "new_invite_event"},
                             {"event_id", idOf(invite->if_contains("event_id"))}});
  }
  if (const auto* message = objectMember(record, "chat_message")) {
    const auto* content = objectMember(*message, "content");
    // Empty content, actions and forwarded messages never notify.
    if (content == nullptr || content->empty() || content->contains("action") ||
        (content->contains("forward") && !content->at("forward").is_null()))
      return std::nullopt;
    const Mention mention = mentionOf(*content, username);
    if (hiddenBySettings(mention, true, settings)) return std::nullopt;
    auto out = made(record, translate, mentionLabel(mention), preview(*content, translate),
                    json::object{{"notificationType", "new_message"},
                                 {"chat_id", idOf(message->if_contains("chat_id"))},
                                 {"message_id", idOf(message->if_contains("message_id"))}});
    // Answered from the desktop as in any messenger: reply opens the chat (its composer takes the focus), mark
    // as read reads it where it is.
    out.buttons = {{"new_chat_message_reply", translate(std::string(kLabels) + "reply")},
                   {"new_chat_message_mark_as_read", translate(std::string(kLabels) + "mark_as_read")}};
    return out;
  }
  if (const auto* comment = objectMember(record, "comment")) {
    const auto* content = objectMember(*comment, "content");
    const json::object empty;
    // A comment without content is read as an empty object, which gives kNone and is dropped.
    const Mention mention = mentionOf(content ? *content : empty, username);
    // Comments notify only when they quote, reply to or mention the user.
    if (mention == Mention::kNone || hiddenBySettings(mention, false, settings)) return std::nullopt;
    return made(record, translate, mentionLabel(mention), preview(content ? *content : empty, translate),
                json::object{{"notificationType", "new_comment"},
                             {"blog_id", idOf(comment->if_contains("blog_id"))},
                             {"post_id", idOf(comment->if_contains("post"))}});
  }
  if (const auto* event = objectMember(record, "event")) {
    if (!settings.event_start) return std::nullopt;
    return made(record, translate, "event_starts_in_45_minutes", {},
                json::object{{"notificationType", "event_will_begin"},
                             {"event_id", idOf(event->if_contains("event_id"))}});
  }
  if (const auto* call = objectMember(record, "call")) {
    const auto* accepted = call->if_contains("is_accepted");
    // A call known to be accepted is not missed; an absent or non-boolean is_accepted still
    // notifies.
    if (!settings.missed_calls || (accepted && accepted->is_bool() && accepted->as_bool()))
      return std::nullopt;
    return made(record, translate, "missed_call", {}, json::object{{"notificationType", "missed_call"}});
  }
  // Records of any other kind give no notification.
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------

NotificationWatcher::NotificationWatcher(core::Context& ctx, core::Platform& platform,
                                         CountersState& counters, Translate translate)
    : ctx_(ctx), platform_(platform), counters_(counters), translate_(std::move(translate)) {}

// Removes the listener and fires the signal, so no look outlives the watcher.
NotificationWatcher::~NotificationWatcher() { stop(); }

void NotificationWatcher::start() {
  // A second start while running does nothing.
  if (signal_) return;
  signal_ = std::make_unique<core::AbortSignal>();
  baseline_ = false;
  known_.clear();
  // Seeded with the current count, so only a later rise triggers a look.
  last_count_ = counters_.notifications;
  listener_ = counters_.listen([this] { countersChanged(); });
  // The first look at what the server holds makes the baseline.
  core::spawn(ctx_.executor, check(), *signal_);
}

void NotificationWatcher::stop() {
  // A listener id of 0 means no listener is registered.
  if (listener_) counters_.unlisten(listener_);
  listener_ = 0;
  signal_.reset();  // fires: a check under way stops
  // Reset so that a later start can look again, since the cancelled look no longer touches these
  // flags.
  checking_ = false;
  check_again_ = false;
}

// Once baselined, only rises look again: 3→4 looks, 4→2 does not. Before that, any change retries
// the baseline.
void NotificationWatcher::countersChanged() {
  const auto count = counters_.notifications;
  const bool rose = count > last_count_;
  last_count_ = count;
  if (!signal_ || (!rose && baseline_)) return;
  core::spawn(ctx_.executor, check(), *signal_);
}

core::Task<void> NotificationWatcher::check() {
  // One look at a time: a rise while one is under way looks again when it is done.
  if (checking_) {
    check_again_ = true;
    co_return;
  }
  // Once the watch fires, `this` may be gone.
  const auto alive = signal_->watch();
  checking_ = true;
  try {
    do {
      check_again_ = false;
      co_await look();
    } while (!alive.aborted() && check_again_);
  } catch (...) {
    // checking_ is touched only while the watch is alive, because after stop a new start may own
    // it.
    if (!alive.aborted()) checking_ = false;
    throw;
  }
  if (!alive.aborted()) checking_ = false;
}

core::Task<void> NotificationWatcher::look() {
  // Taken once, since stop may reset signal_ while this look is suspended.
  const core::AbortSignal& signal = *signal_;
  const auto alive = signal.watch();
  json::array list;
  try {
    auto api = co_await core::generalAPI(ctx_, &signal);
    if (alive.aborted() || !api) co_return;
    auto answer = co_await api->get("/notifications/v1/all/");
    if (alive.aborted() || !answer) co_return;
    if (const auto* body = answer->body.if_object()) {
      // The array is copied out of the answer before the next awaits.
      if (const auto* data = body->if_contains("data"); data && data->is_array()) list = data->as_array();
    }
  } catch (const std::exception& e) {
    // Server failures are logged and end the look; aborts and other errors are rethrown.
    if (alive.aborted() || !core::isServerFailure(std::current_exception())) throw;
    // The next rise looks again; the baseline waits for a look that succeeds.
    ctx_.log(json::object{{"error", e.what()}}, "fetching the notifications failed");
    co_return;
  }
  // The username feeds mention detection; a missing or non-text value makes every mention kNone.
  const json::value username = co_await ctx_.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  const auto settings = co_await readInappNotificationSettings(ctx_);
  if (alive.aborted()) co_return;
  const std::string_view user = username.is_string() ? std::string_view(username.as_string()) : "";
  // Captured before this look: the first successful look only fills known_.
  const bool show = baseline_;
  std::vector<core::DesktopNotification> shown;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    const auto id = idOf(item.as_object().if_contains("id"));
    // The id is inserted even when nothing will be shown, so records present at the baseline never
    // show later, and ids already known are skipped.
    if (id.empty() || !known_.insert(id).second || !show) continue;
    auto notification = desktopNotificationOf(item.as_object(), user, settings, translate_);
    // The list is newest first.
    if (notification && shown.size() < kMostShownAtOnce) shown.push_back(std::move(*notification));
  }
  // Set only after a successful fetch, so a failed first look leaves the next counters change to
  // retry.
  baseline_ = true;
  // Oldest first, so that the newest ends on top.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    // When show_ is set, notifications go to it instead of straight to the platform.
    if (show_) {
      show_(std::move(*it));
    } else {
      platform_.showNotification(std::move(*it));
    }
  }
}

}  // namespace velmora::realtime
