/*
 * Turns the data of a notification click into one ClickEffect. resolveNotificationClick parses the
 * data and finds notification.additionalData. It takes the button action from the argument or from
 * result.actionId, then matches the pair of notificationType and action against a fixed table.
 * Most rows build a path with PathBuilder, which percent-encodes each id read through memberText.
 * An accepted chat invitation may also carry a peer offer. A missed-call call-back makes a new
 * room name from the environment's user, clock and randomness.
 */
#include "realtime/push/notification_click.h"

#include <boost/json.hpp>
#include <cctype>
#include <cmath>

#include "core/rest/percent_encode.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

using Kind = ClickEffect::Kind;

// Ids may arrive as numbers or texts.
std::optional<std::string> memberText(const json::object& data, std::string_view name) {
  const auto* v = data.if_contains(name);
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  // A whole double below 1e15 in size becomes integer text, so 42.0 gives "42"; 42.5 and every
  // other type, such as a boolean or null, falls through to nothing.
  if (v->is_double() && std::floor(v->as_double()) == v->as_double() && std::abs(v->as_double()) < 1e15)
    return std::to_string(static_cast<long long>(v->as_double()));
  return std::nullopt;
}

ClickEffect open(std::string path) { return ClickEffect{Kind::kOpen, std::move(path), {}, std::nullopt}; }

// `open(prefix + id + suffix...)` when every named member is present; nothing when one is missing, rather
// than a path to a screen of no chat, blog or event.
struct PathBuilder {
  const json::object& data;
  std::string path;
  bool complete = true;
  PathBuilder& text(std::string_view literal) {
    path += literal;
    return *this;
  }
  PathBuilder& id(std::string_view member) {
    auto value = memberText(data, member);
    // A missing or empty id only marks the builder incomplete; the path keeps growing so the chain
    // of calls need not stop, and effect() then discards it.
    if (!value || value->empty()) complete = false;
    path += core::percentEncode(value.value_or(""));
    return *this;
  }
  ClickEffect effect() const { return complete ? open(path) : ClickEffect{}; }
};

std::optional<json::value> parsed(const json::value& event) {
  // Click data may come as an object or as its JSON text; only a text is parsed, and one that
  // fails to parse yields nothing.
  if (!event.is_string()) return event;
  boost::system::error_code ec;
  auto value = json::parse(event.as_string(), ec);
  if (ec) return std::nullopt;
  return value;
}

const json::object* objectMember(const json::object& o, std::string_view name) {
  const auto* m = o.if_contains(name);
  return m && m->is_object() ? &m->as_object() : nullptr;
}

const json::object* objectMember(const json::value& v, std::string_view name) {
  return v.is_object() ? objectMember(v.as_object(), name) : nullptr;
}

ClickEffect chatInviteAccepted(const json::object& data, const ClickEnvironment& env) {
  PathBuilder builder{data};
  ClickEffect effect = builder.text("/chats/chat/").id("chat_id").effect();
  if (effect.kind == Kind::kNothing) return effect;
  // The chat_id is present here, since the effect above is kNothing whenever it is missing or
  // empty.
  const auto chat_id = *memberText(data, "chat_id");
  const auto* offer_text = data.if_contains("offer");
  // A null or absent offer, or one the peer-to-peer chats already know, leaves a plain kOpen of
  // the chat.
  if (offer_text == nullptr || offer_text->is_null() || (env.offer_known && env.offer_known(chat_id)))
    return effect;
  // An offer that cannot be read is left out; the chat still opens.
  auto offer = parsed(*offer_text);
  if (!offer || !offer->is_object()) return effect;
  const auto& o = offer->as_object();
  PeerOfferHandoff handoff;
  handoff.chat_id = chat_id;
  // Members missing from the offer become JSON null; a missing sender becomes an empty text.
  handoff.offer = o.contains("offer") ? o.at("offer") : json::value();
  handoff.participants = o.contains("participants") ? o.at("participants") : json::value();
  handoff.sender = memberText(data, "sender").value_or("");
  effect.kind = Kind::kHandOffAndOpen;
  effect.offer = std::move(handoff);
  return effect;
}

}  // namespace

std::string base36Fraction(double fraction) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Zero, negatives, NaN and values of 1 or more all give "0".
  if (!(fraction > 0) || fraction >= 1) return "0";
  std::string out = "0.";
  // Each round multiplies by 36 and takes the integer part as the next digit, stopping early when
  // the remainder reaches zero: 0.5 gives 18, 'i', and the text "0.i".
  for (int i = 0; i < 11 && fraction > 0; ++i) {
    fraction *= 36;
    const int digit = static_cast<int>(fraction);
    out.push_back(kDigits[digit]);
    fraction -= digit;
  }
  return out;
}

std::string newCallRoomName(const std::string& user, std::int64_t now_ms, double random_fraction) {
  const std::string random = base36Fraction(random_fraction);
  // Drops "0." and the first five digits: "0.abcdefghijk" leaves "fghijk", while a text of seven
  // characters or fewer, such as "0.i", leaves an empty suffix and "call_<ms>_<user>_".
  const std::string suffix = random.size() > 7 ? random.substr(7) : std::string();
  return "call_" + std::to_string(now_ms) + "_" + user + "_" + suffix;
}

ClickEffect resolveNotificationClick(const json::value& event, const std::optional<std::string>& action_id,
                                     const ClickEnvironment& env) {
  auto value = parsed(event);
  if (!value) return {};
  const auto* notification = objectMember(*value, "notification");
  const auto* data = notification ? objectMember(*notification, "additionalData") : nullptr;
  if (data == nullptr) return {};

  // The explicit action wins; otherwise a button id may ride in the click data's result.actionId.
  std::optional<std::string> action = action_id;
  if (!action) {
    if (const auto* result = objectMember(*value, "result")) action = memberText(*result, "actionId");
  }
  if (action && action->empty()) action.reset();
  const std::string type = memberText(*data, "notificationType").value_or("");
  // A row matches only the exact type and, when it names an action, that exact action, or no
  // action when it names none; so "new_message" with an unlisted action matches no row and does
  // nothing.
  const auto is = [&](std::string_view t, std::optional<std::string_view> a) {
    return type == t && (a ? action == std::string(*a) : !action);
  };
  PathBuilder path{*data};

  if (is("new_message", std::nullopt)) return path.text("/chats/chat/").id("chat_id").effect();
  if (is("new_message", "new_chat_message_reply")) return path.text("/chats/chat/").id("chat_id").effect();
  if (is("new_message", "new_chat_message_go_to_message"))
    return path.text("/chats/chat/").id("chat_id").text("#").id("message_id").effect();
  if (is("new_message", "new_chat_message_mark_as_read")) {
    auto chat_id = memberText(*data, "chat_id");
    if (!chat_id || chat_id->empty()) return {};
    return ClickEffect{Kind::kMarkAsRead, {}, *chat_id, std::nullopt};
  }
  if (is("new_comment", std::nullopt))
    return path.text("/blogs/blog/").id("blog_id").text("/post/").id("post_id").effect();
  if (is("new_comment", "new_post_comment_go_to_comment"))
    return path.text("/blogs/blog/")
        .id("blog_id")
        .text("/post/")
        .id("post_id")
        .text("#")
        .id("comment_id")
        .effect();
  // A body click on an invitation opens "/notifications" without reading any id; the accept button
  // opens the invited chat, blog or event.
  if (is("new_invite_blog", std::nullopt)) return open("/notifications");
  if (is("new_invite_blog", "blog_invite_accept")) return path.text("/blogs/blog/").id("blog_id").effect();
  if (is("new_invite_event", std::nullopt)) return open("/notifications");
  if (is("new_invite_event", "event_invite_accept"))
    return path.text("/events/event/").id("event_id").effect();
  if (is("new_invite_chat", std::nullopt)) return open("/notifications");
  if (is("new_invite_chat", "chat_invite_accept")) return chatInviteAccepted(*data, env);
  if (is("incomming_call", std::nullopt) || is("incomming_call", "incoming_call_accept"))
    return path.text("/calls/call?from=").id("sender").text("&crn=").id("room_name").effect();
  if (is("missed_call", std::nullopt)) return open("/calls");
  if (is("missed_call", "missed_call_call_back")) {
    // The room carries the name of the user calling back: the one signed in here.
    const std::string& user = env.current_user;
    if (user.empty()) return {};
    // Without a clock the time is 0, and without randomness the fraction 0.5 gives an empty
    // suffix; the whole room name is percent-encoded as one query value.
    const auto now = env.now_ms ? env.now_ms() : 0;
    const auto random = env.random_fraction ? env.random_fraction() : 0.5;
    return path.text("/calls/call?to=")
        .id("username")
        .text("&crn=" + core::percentEncode(newCallRoomName(user, now, random)))
        .effect();
  }
  if (is("event_will_begin", std::nullopt) || is("event_will_begin", "event_start_soon_go_to_event"))
    return path.text("/events/event/").id("event_id").effect();
  if (is("event_started", std::nullopt) || is("event_started", "go_to_event"))
    return path.text("/events/event/").id("event_id").effect();
  return {};
}

}  // namespace velmora::realtime
