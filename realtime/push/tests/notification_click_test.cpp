// The notification click table, the call-back room name and the link that opens what a click asked for.

#include "realtime/push/notification_click.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "core/router/navigation_rules.h"
#include "core/router/router.h"
#include "realtime/push/push_notification_link.h"

namespace velmora::realtime {
namespace {

namespace json = boost::json;
using Kind = ClickEffect::Kind;

// Wraps a row's data as notification.additionalData, the event shape resolveNotificationClick
// reads.
json::value click(json::object data) {
  return json::object{{"notification", json::object{{"additionalData", std::move(data)}}}};
}

// Fixes the clock and random fraction so the call-back room name is predictable, and reports a
// pending offer only for chat "8", so the table can check a chat invite both with and without one.
ClickEnvironment environment() {
  ClickEnvironment env;
  env.current_user = "ann";
  env.now_ms = [] { return std::int64_t{1700000000123}; };
  env.random_fraction = [] { return 0.123456789; };
  env.offer_known = [](const std::string& chat_id) { return chat_id == "8"; };
  return env;
}

// An open effect with only a path: no chat id and no offer hand-off.
ClickEffect opens(std::string path) { return ClickEffect{Kind::kOpen, std::move(path), {}, std::nullopt}; }
// Default-constructed effect, expected wherever a click should neither open a screen nor mark
// anything read.
const ClickEffect kNothing{};

// One click: the additionalData, the button's action id or nullopt for a click on the body, and
// the effect it must resolve to.
struct Row {
  json::object data;
  std::optional<std::string> action;
  ClickEffect expected;
};

TEST(NotificationClickTest, Table) {
  // The offer member arrives as JSON text holding the offer and its participants; the expected
  // hand-off carries them parsed, with chat id "7" as text and the sender taken from the data.
  const json::string offer_text(json::serialize(
      json::object{{"offer", json::object{{"sdp", "v=0"}}}, {"participants", json::array{"ann", "bob"}}}));
  PeerOfferHandoff handoff{"7", json::object{{"sdp", "v=0"}}, json::array{"ann", "bob"}, "bob"};

  // Rules the rows trace: a body click opens the item's screen, while go-to buttons append the
  // message or comment id after "#" (message 99 gives "/chats/chat/7#99"); mark-as-read needs only
  // the chat id; an unknown or declining action gives nothing; an invite's body opens
  // "/notifications" and accepting opens the invited place; a call opens with sender and room as
  // query values.
  const std::vector<Row> rows = {
      {{{"notificationType", "new_message"}, {"chat_id", 7}, {"message_id", 99}},
       std::nullopt,
       opens("/chats/chat/7")},
      {{{"notificationType", "new_message"}, {"chat_id", "7"}, {"message_id", 99}},
       "new_chat_message_go_to_message",
       opens("/chats/chat/7#99")},
      {{{"notificationType", "new_message"}, {"chat_id", 7}},
       "new_chat_message_mark_as_read",
       ClickEffect{Kind::kMarkAsRead, {}, "7", std::nullopt}},
      {{{"notificationType", "new_message"}, {"chat_id", 7}, {"message_id", 99}},
       "new_chat_message_reply",
       opens("/chats/chat/7")},
      {{{"notificationType", "new_message"}, {"chat_id", 7}}, "something_else", kNothing},
      {{{"notificationType", "new_comment"}, {"blog_id", 3}, {"post_id", 5}, {"comment_id", 11}},
       std::nullopt,
       opens("/blogs/blog/3/post/5")},
      {{{"notificationType", "new_comment"}, {"blog_id", 3}, {"post_id", 5}, {"comment_id", 11}},
       "new_post_comment_go_to_comment",
       opens("/blogs/blog/3/post/5#11")},
      {{{"notificationType", "new_invite_blog"}, {"blog_id", 3}}, std::nullopt, opens("/notifications")},
      {{{"notificationType", "new_invite_blog"}, {"blog_id", 3}},
       "blog_invite_accept",
       opens("/blogs/blog/3")},
      {{{"notificationType", "new_invite_blog"}, {"blog_id", 3}}, "blog_invite_decline", kNothing},
      {{{"notificationType", "new_invite_event"}, {"event_id", 4}}, std::nullopt, opens("/notifications")},
      {{{"notificationType", "new_invite_event"}, {"event_id", 4}},
       "event_invite_accept",
       opens("/events/event/4")},
      {{{"notificationType", "new_invite_chat"}, {"chat_id", 7}}, std::nullopt, opens("/notifications")},
      {{{"notificationType", "new_invite_chat"}, {"chat_id", 7}},
       "chat_invite_accept",
       opens("/chats/chat/7")},
      {{{"notificationType", "new_invite_chat"}, {"chat_id", 7}, {"offer", offer_text}, {"sender", "bob"}},
       "chat_invite_accept",
       ClickEffect{Kind::kHandOffAndOpen, "/chats/chat/7", {}, handoff}},
      // An offer is already known for chat 8: only the chat opens.
      {{{"notificationType", "new_invite_chat"}, {"chat_id", 8}, {"offer", offer_text}, {"sender", "bob"}},
       "chat_invite_accept",
       opens("/chats/chat/8")},
      // An offer that is not JSON is left out; the chat still opens.
      {{{"notificationType", "new_invite_chat"}, {"chat_id", 7}, {"offer", "{broken"}, {"sender", "bob"}},
       "chat_invite_accept",
       opens("/chats/chat/7")},
      {{{"notificationType", "incomming_call"}, {"sender", "bob"}, {"room_name", "call_1_bob_x1"}},
       std::nullopt,
       opens("/calls/call?from=bob&crn=call_1_bob_x1")},
      {{{"notificationType", "incomming_call"}, {"sender", "bob"}, {"room_name", "call_1_bob_x1"}},
       "incoming_call_accept",
       opens("/calls/call?from=bob&crn=call_1_bob_x1")},
      {{{"notificationType", "incomming_call"}, {"sender", "bob"}, {"room_name", "r"}},
       "incoming_call_decline",
       kNothing},
      {{{"notificationType", "missed_call"}, {"username", "bob"}}, std::nullopt, opens("/calls")},
      {{{"notificationType", "missed_call"}, {"username", "bob"}}, "missed_call_dismiss", kNothing},
      {{{"notificationType", "event_will_begin"}, {"event_id", 4}}, std::nullopt, opens("/events/event/4")},
      {{{"notificationType", "event_will_begin"}, {"event_id", 4}},
       "event_start_soon_go_to_event",
       opens("/events/event/4")},
      {{{"notificationType", "event_will_begin"}, {"event_id", 4}},
       "event_will_begin_do_not_remind",
       kNothing},
      {{{"notificationType", "event_started"}, {"event_id", 4}}, std::nullopt, opens("/events/event/4")},
      {{{"notificationType", "event_started"}, {"event_id", 4}}, "go_to_event", opens("/events/event/4")},
      {{{"notificationType", "test_notification"}}, std::nullopt, kNothing},
      // A member missing from the data opens nothing rather than a screen of no chat.
      {{{"notificationType", "new_message"}}, std::nullopt, kNothing},
      // Pushed values stay inside their path segment or query value.
      {{{"notificationType", "new_message"}, {"chat_id", "7/../../settings"}},
       std::nullopt,
       opens("/chats/chat/7%2F..%2F..%2Fsettings")},
      {{{"notificationType", "incomming_call"}, {"sender", "bob&to=eve"}, {"room_name", "r"}},
       std::nullopt,
       opens("/calls/call?from=bob%26to%3Deve&crn=r")},
  };
  const auto env = environment();
  for (const auto& row : rows) {
    // Names the row's data and action in any failure, as every row shares one loop.
    SCOPED_TRACE(json::serialize(row.data) + " action " + row.action.value_or("(none)"));
    const auto effect = resolveNotificationClick(click(row.data), row.action, env);
    EXPECT_EQ(effect.kind, row.expected.kind);
    EXPECT_EQ(effect.path, row.expected.path);
    EXPECT_EQ(effect.chat_id, row.expected.chat_id);
    // Offers must be present or absent together; their members are compared one by one only when
    // both exist.
    EXPECT_EQ(effect.offer.has_value(), row.expected.offer.has_value());
    if (effect.offer && row.expected.offer) {
      EXPECT_EQ(effect.offer->chat_id, row.expected.offer->chat_id);
      EXPECT_EQ(effect.offer->offer, row.expected.offer->offer);
      EXPECT_EQ(effect.offer->participants, row.expected.offer->participants);
      EXPECT_EQ(effect.offer->sender, row.expected.offer->sender);
    }
  }
}

// Click data may be the whole event as JSON text; with no action id passed, the button is read
// from result.actionId, so the text form below resolves to the go-to-message path.
TEST(NotificationClickTest, EventFormsAndUnreadableData) {
  const auto env = environment();
  const json::object data{{"notificationType", "new_message"}, {"chat_id", 7}, {"message_id", 99}};
  // The event as its JSON text, with the button in `result`.
  const json::value as_text = json::string(json::serialize(
      json::object{{"notification", json::object{{"additionalData", data}}},
                   {"result", json::object{{"actionId", "new_chat_message_go_to_message"}}}}));
  EXPECT_EQ(resolveNotificationClick(as_text, std::nullopt, env), opens("/chats/chat/7#99"));
  // An empty action id is a click on the body.
  EXPECT_EQ(resolveNotificationClick(click(data), std::string(), env), opens("/chats/chat/7"));

  // Text that is not JSON, a notification with no additionalData, JSON text that is an array, and
  // null all resolve to the nothing effect.
  EXPECT_EQ(resolveNotificationClick(json::string("{not json"), std::nullopt, env), kNothing);
  EXPECT_EQ(resolveNotificationClick(json::object{{"notification", json::object{{"title", "x"}}}},
                                     std::nullopt, env),
            kNothing);
  EXPECT_EQ(resolveNotificationClick(json::string("[1,2]"), std::nullopt, env), kNothing);
  EXPECT_EQ(resolveNotificationClick(nullptr, std::nullopt, env), kNothing);
}

// The call-back path is "/calls/call" with to set to the missed caller and crn a new room name
// built from the environment: "call", the clock value, the current user and the random fraction in
// base 36.
TEST(NotificationClickTest, MissedCallCallBackMakesARoomOfTheUser) {
  const auto effect =
      resolveNotificationClick(click({{"notificationType", "missed_call"}, {"username", "bob"}}),
                               "missed_call_call_back", environment());
  ASSERT_EQ(effect.kind, Kind::kOpen);
  const auto location = core::parseLocation(effect.path);
  EXPECT_EQ(location.path, "/calls/call");
  EXPECT_EQ(location.query.at("to"), "bob");
  const std::string room(location.query.at("crn").as_string());
  std::vector<std::string> parts;
  // Splits the room name at each '_'; when find returns npos the last piece runs to the end and
  // the loop stops, so a name without '_' gives one part.
  for (std::size_t start = 0;;) {
    const auto end = room.find('_', start);
    parts.push_back(room.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Four parts also show that neither "ann" nor the fraction text adds an underscore.
  ASSERT_EQ(parts.size(), 4u) << room;
  EXPECT_EQ(parts[0], "call");
  EXPECT_EQ(parts[1], "1700000000123");
  EXPECT_EQ(parts[2], "ann");
  EXPECT_FALSE(parts[3].empty());
  // The last part is the base-36 text of the fraction from its eighth character on, dropping the
  // leading "0." and five more digits.
  EXPECT_EQ(parts[3], base36Fraction(0.123456789).substr(7));
  // The activity report of the call screen names the user from the room.
  EXPECT_EQ(core::activityReport(location).at("call_user"), "ann");

  // 0.5 times 36 is 18, the base-36 digit "i", so the text is "0.i" and ends there.
  EXPECT_EQ(base36Fraction(0.5), "0.i");
  // "0.i" has no eighth character, so the fraction part is empty and the name ends with "_".
  EXPECT_EQ(newCallRoomName("ann", 5, 0.5), "call_5_ann_");
  EXPECT_EQ(base36Fraction(0.123456789).substr(0, 2), "0.");
}

// listen runs on every change of the stored link; before setReplace a set only stores the path, a
// redirect then replaces the screen with it and clears it, and after setReplace a set opens at
// once and clears.
TEST(PushNotificationLinkTest, SetClearAndRedirect) {
  std::vector<std::string> shown;
  std::vector<std::optional<std::string>> seen;
  PushNotificationLink link;
  link.listen([&] { seen.push_back(link.pnLink()); });

  // Still starting: the path waits.
  link.setPnLink("/chats/chat/7");
  EXPECT_EQ(link.pnLink(), "/chats/chat/7");
  link.clearPnLink();
  EXPECT_FALSE(link.pnLink().has_value());
  link.redirectToPnLink();  // nothing stored: nothing opens
  link.setPnLink("/calls");

  // From here the link has a way to replace the screen, so the stored "/calls" can be opened and
  // each later set is opened immediately.
  link.setReplace([&](const std::string& path) { shown.push_back(path); });
  link.redirectToPnLink();
  EXPECT_EQ(shown, std::vector<std::string>{"/calls"});
  EXPECT_FALSE(link.pnLink().has_value());

  // Running: a set path opens at once and is cleared.
  link.setPnLink("/events/event/4");
  EXPECT_EQ(shown, (std::vector<std::string>{"/calls", "/events/event/4"}));
  EXPECT_FALSE(link.pnLink().has_value());
  // Each set and each clear notifies once, so three sets and three clears give these six values;
  // the redirect with nothing stored adds none.
  const std::vector<std::optional<std::string>> expected = {"/chats/chat/7", std::nullopt,      "/calls",
                                                            std::nullopt,    "/events/event/4", std::nullopt};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace velmora::realtime
