// What the desktop shows for an in-app notification, and what a click on it opens: each record kind through
// the push click rules.
#include "realtime/push/desktop_notifications.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "realtime/push/chat_notifications.h"
#include "realtime/push/notification_click.h"

namespace velmora::realtime {
namespace {

namespace json = boost::json;

// The key itself, marked, so a test sees which text was chosen.
std::string keyText(std::string_view key) { return "[" + std::string(key) + "]"; }

// Parses the record text into an object and builds its desktop notification for the user ann, with
// keyText as the translator, so every expected title and label below is a bracketed translation
// key; the default settings show every kind the first test lists.
std::optional<core::DesktopNotification> shown(const char* record_text,
                                               InappNotificationSettings settings = {}) {
  return desktopNotificationOf(json::parse(record_text).as_object(), "ann", settings, keyText);
}

// Resolves a click on the notification's body (no button id) as ann and returns the screen path
// for an open or hand-off-and-open effect; any other effect gives "(nothing)", so an effect that
// opens nothing cannot pass for an empty path.
std::string opened(const core::DesktopNotification& n) {
  ClickEnvironment env;
  env.current_user = "ann";
  const auto effect = resolveNotificationClick(n.click_data, std::nullopt, env);
  return effect.kind == ClickEffect::Kind::kOpen || effect.kind == ClickEffect::Kind::kHandOffAndOpen
             ? effect.path
             : "(nothing)";
}

TEST(DesktopNotifications, EachKindShowsItsLabelAndOpensItsScreen) {
  struct Case {
    const char* record;
    const char* title;
    const char* body;
    const char* path;
  };
  // Each case pairs a record with its expected title key, body and path: markup is stripped and
  // entities decoded, so "<b>hi</b> &amp; bye" shows as "hi & bye"; text beginning "@ann," is a
  // reply, "@ann" elsewhere a mention, a quote member a quote; empty text with media shows the
  // media label; a chat_id of 7 or "7" opens the same chat.
  const Case cases[] = {
      {R"({"id": 4, "chat_message": {"chat_id": 7, "message_id": 99, "content": {"text": "<b>hi</b> &amp; bye"}}})",
       "[notifications.notifications.new_chat_message]", "hi & bye", "/chats/chat/7"},
      {R"({"id": 5, "chat_message": {"chat_id": "7", "message_id": 1, "content": {"text": "@ann, look"}}})",
       "[notifications.notifications.replied_to_you]", "@ann, look", "/chats/chat/7"},
      {R"({"id": 6, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "see @ann"}}})",
       "[notifications.notifications.mentioned_you]", "see @ann", "/chats/chat/7"},
      {R"({"id": 7, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "x", "quote": {"a": 1}}}})",
       "[notifications.notifications.quoted_you]", "x", "/chats/chat/7"},
      {R"({"id": 8, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "", "media": [{}]}}})",
       "[notifications.notifications.new_chat_message]", "[notifications.notifications.media_file_s]",
       "/chats/chat/7"},
      // A secure chat's text never reaches the desktop.
      {R"({"id": 9, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"encrypt_data": "00ff"}}})",
       "[notifications.notifications.new_chat_message]", "", "/chats/chat/7"},
      {R"({"id": 10, "chat_invite": {"invite_id": 1, "chat_id": 3, "sender": "bob"}})",
       "[notifications.notifications.invitation_to_chat]", "", "/notifications"},
      {R"({"id": 11, "blog_invite": {"invite_id": 1, "blog_id": 3}})",
       "[notifications.notifications.invitation_to_blog]", "", "/notifications"},
      {R"({"id": 12, "event_invite": {"invite_id": 1, "event_id": 3}})",
       "[notifications.notifications.invitation_to_event]", "", "/notifications"},
      {R"({"id": 13, "comment": {"blog_id": 2, "post": 5, "content": {"text": "@ann, yes"}}})",
       "[notifications.notifications.replied_to_you]", "@ann, yes", "/blogs/blog/2/post/5"},
      {R"({"id": 14, "event": {"event_id": 8}})", "[notifications.notifications.event_starts_in_45_minutes]",
       "", "/events/event/8"},
      {R"({"id": 15, "call": {"call_id": 1, "is_accepted": false}})",
       "[notifications.notifications.missed_call]", "", "/calls"},
  };
  // SCOPED_TRACE tags any failing expectation with its record, since one loop checks every kind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto n = shown(c.record);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->title, c.title);
    EXPECT_EQ(n->body, c.body);
    EXPECT_EQ(opened(*n), c.path);
    // Every in-app notification's id begins "inapp-", whatever its kind.
    EXPECT_TRUE(n->id.starts_with("inapp-"));
  }
}

// Only chat messages get the reply and mark-as-read buttons; the reply button resolves to opening
// the chat, and mark-as-read yields the chat id as text ("7") though the record held the number 7.
TEST(DesktopNotifications, AMessageCanBeAnsweredOrReadFromTheDesktop) {
  const auto n = shown(R"({"id": 4, "chat_message": {"chat_id": 7, "message_id": 99, "content": {"text": "hi"}}})");
  ASSERT_TRUE(n.has_value());
  ASSERT_EQ(n->buttons.size(), 2u);
  EXPECT_EQ(n->buttons[0].label, "[notifications.notifications.reply]");
  EXPECT_EQ(n->buttons[1].label, "[notifications.notifications.mark_as_read]");
  ClickEnvironment env;
  const auto reply = resolveNotificationClick(n->click_data, n->buttons[0].action_id, env);
  EXPECT_EQ(reply.kind, ClickEffect::Kind::kOpen);
  EXPECT_EQ(reply.path, "/chats/chat/7");
  const auto read = resolveNotificationClick(n->click_data, n->buttons[1].action_id, env);
  EXPECT_EQ(read.kind, ClickEffect::Kind::kMarkAsRead);
  EXPECT_EQ(read.chat_id, "7");
  // Other kinds carry no buttons of their own.
  const auto invite = shown(R"({"id": 10, "chat_invite": {"invite_id": 1, "chat_id": 3, "sender": "bob"}})");
  ASSERT_TRUE(invite.has_value());
  EXPECT_TRUE(invite->buttons.empty());
}

// Each record here yields no notification: a chat action, a forwarded message, content with
// neither text nor media, an accepted call, a comment that does not mention ann, an unknown kind,
// and a record with no id.
TEST(DesktopNotifications, WhatTheNotificationCentreLeavesOutIsNotShown) {
  for (
      const char* record : {
          R"({"id": 1, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"action": "join_chat"}}})",
          R"({"id": 2, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "a", "forward": {}}}})",
          R"({"id": 3, "chat_message": {"chat_id": 7, "message_id": 1, "content": {}}})",
          R"({"id": 4, "call": {"call_id": 1, "is_accepted": true}})",
          R"({"id": 5, "comment": {"blog_id": 2, "post": 5, "content": {"text": "no mention"}}})",
          R"({"id": 6, "something_new": {}})",
          R"({"chat_invite": {"chat_id": 3}})",
      }) {
    EXPECT_FALSE(shown(record).has_value()) << record;
  }
}

// Each flag set to false hides the kind it names; the reply flag hides only replies, so which text
// counts as a reply decides what it hides.
TEST(DesktopNotifications, SettingsHideTheirKinds) {
  InappNotificationSettings no_replies;
  no_replies.when_reply = false;
  EXPECT_FALSE(
      shown(R"({"id": 1, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "@ann, hi"}}})",
            no_replies));
  // The same text without the comma is a mention, still shown.
  EXPECT_TRUE(
      shown(R"({"id": 1, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "@ann hi"}}})",
            no_replies));
  // Turning off new_messages hides a plain message with no mention of ann.
  InappNotificationSettings no_messages;
  no_messages.new_messages = false;
  EXPECT_FALSE(
      shown(R"({"id": 1, "chat_message": {"chat_id": 7, "message_id": 1, "content": {"text": "hi"}}})",
            no_messages));
  // Turning off chat_invitations hides a chat invite even though this record carries only a chat
  // id.
  InappNotificationSettings no_invites;
  no_invites.chat_invitations = false;
  EXPECT_FALSE(shown(R"({"id": 1, "chat_invite": {"chat_id": 3}})", no_invites));
}

// A chat's notification goes once the counters say the chat holds nothing unread, and only from counters that
// know the notified message: a record from before it arrived must not take it back.
TEST(DesktopNotifications, AChatNotificationGoesOnlyWhenCountersThatKnowTheMessageSayItWasRead) {
  struct Case {
    const char* entry;
    bool seen_unread;
    bool read;
  };
  // Traced against message 31: with zero unread, a last message id of 31 or later counts as read,
  // compared as numbers even when given as text ("32"); an earlier id counts only if the chat was
  // seen unread since; with no last message the seen_unread flag decides alone; any unread count,
  // a count that is no number, or a null entry keeps the notification.
  const Case cases[] = {
      {R"({"messages": 0, "last_message": {"message_id": 31}})", false, true},
      {R"({"messages": 0, "last_message": {"message_id": "32"}})", false, true},  // a later one, as text
      {R"({"messages": 0, "last_message": {"message_id": 30}})", false, false},   // from before the message
      {R"({"messages": 0, "last_message": {"message_id": 30}})", true, true},     // counted unread since
      {R"({"messages": 0})", false, false},
      {R"({"messages": 0})", true, true},
      {R"({"messages": 2, "last_message": {"message_id": 31}})", true, false},
      {R"({"messages": "x", "last_message": {"message_id": 31}})", true, false},
      {R"(null)", true, false},
  };
  for (const auto& c : cases) {
    const json::value entry = json::parse(c.entry);
    // The entry goes by pointer; a null pointer, checked after the loop, never counts as read,
    // even after an unread was seen.
    EXPECT_EQ(readSince(ShownChatMessage{"31", c.seen_unread}, &entry), c.read) << c.entry << " " << c.seen_unread;
  }
  EXPECT_FALSE(readSince(ShownChatMessage{"31", true}, nullptr));
  // Ids that are no numbers compare for equality only.
  const json::value named = json::parse(R"({"messages": 0, "last_message": {"message_id": "m-2"}})");
  // A non-numeric id that matches exactly counts as read; "m-1" against "m-2" is taken as neither
  // earlier nor later, only different, so it stays unread.
  EXPECT_TRUE(readSince(ShownChatMessage{"m-2", false}, &named));
  EXPECT_FALSE(readSince(ShownChatMessage{"m-1", false}, &named));
}

// Message notifications, pushed or made from in-app records, are known by their chat; others are not.
TEST(DesktopNotifications, MessageNotificationsAreKnownByTheirChat) {
  // chatMessageOf reads the same chat and message pair from an in-app notification's click data as
  // from a pushed event's additionalData, turning numbers into text (7 and 31 become "7" and
  // "31").
  const auto message =
      shown(R"({"id": 5, "chat_message": {"chat_id": 7, "message_id": 31, "content": {"text": "hi"}}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(chatMessageOf(message->click_data), std::make_pair(std::string("7"), std::string("31")));
  const auto invite = shown(R"({"id": 6, "chat_invite": {"chat_id": 3}})");
  ASSERT_TRUE(invite);
  // An invite's click data carries no message, so it gives no pair.
  EXPECT_FALSE(chatMessageOf(invite->click_data));
  const json::value pushed = json::parse(
      R"({"notification": {"additionalData": {"notificationType": "new_message", "chat_id": "9", "message_id": 4}}})");
  EXPECT_EQ(chatMessageOf(pushed), std::make_pair(std::string("9"), std::string("4")));
  // A pushed new_message with no ids, or data that is not an object, gives no pair.
  EXPECT_FALSE(chatMessageOf(json::parse(R"({"notification": {"additionalData": {"notificationType": "new_message"}}})")));
  EXPECT_FALSE(chatMessageOf(json::parse(R"("text")")));
  // The per-chat notification id is "chat-" followed by the chat id.
  EXPECT_EQ(chatNotificationId("7"), "chat-7");
}

}  // namespace
}  // namespace velmora::realtime
