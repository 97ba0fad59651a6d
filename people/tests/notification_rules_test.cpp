// The notification centre's rules as tables: classification for the signed-in user, what the settings hide,
// the categories, the labels, what a tap does and what a row's menu offers.
#include "people/notification_rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "people/invitations.h"

namespace velmora::people {
namespace {

namespace json = boost::json;

// Builds a chat-message record (id 1, chat 5, message 9) around the given content and runs it
// through readNotification, so classification is checked on parsed records; the user defaults to
// "ann", the handle that every mention and reply below targets.
Notification chatMessage(const char* content_json, std::string_view user = "ann") {
  return readNotification(
      json::object{{"id", 1},
                   {"chat_message",
                    json::object{{"chat_id", 5}, {"message_id", 9}, {"content", json::parse(content_json)}}}},
      user);
}

// Same content wrapped as a blog comment (blog 3, post 4, id 2) for "ann", so one content string
// can be classified as both chat message and comment.
Notification comment(const char* content_json) {
  return readNotification(
      json::object{
          {"id", 2},
          {"comment", json::object{{"blog_id", 3}, {"post", 4}, {"content", json::parse(content_json)}}}},
      "ann");
}

// Parses a whole record; as_object throws if the text is not a JSON object, so each record below
// must be one.
Notification of(const char* record_json, std::string_view user = "ann") {
  return readNotification(json::parse(record_json).as_object(), user);
}

TEST(NotificationRules, ClassifiesChatMessagesAndComments) {
  // chat and as_comment differ only for plain text: a chat message without a mention is new
  // (kNew), while a comment without one has no class (kNone).
  struct Case {
    const char* content;
    MessageClass chat;
    MessageClass as_comment;
    const char* label;
  };
  // Read case by case: a leading "@ann," counts as a reply, "@ann" without the comma as a mention,
  // and a quote wins over both. An at sign inside a mail address is no mention, "@ann_lee" still
  // counts as mentioning "ann", and a null quote counts as no quote.
  const Case cases[] = {
      {R"({"text":"@ann, see you","quote":{"text":"hi"}})", MessageClass::kQuote, MessageClass::kQuote,
       "quoted_you"},
      {R"({"text":"@ann, see you"})", MessageClass::kReply, MessageClass::kReply, "replied_to_you"},
      {R"({"text":"hello @ann how are you"})", MessageClass::kMention, MessageClass::kMention,
       "mentioned_you"},
      {R"({"text":"hello everyone"})", MessageClass::kNew, MessageClass::kNone, "new_chat_message"},
      {R"({"text":"mail ann@example.org"})", MessageClass::kNew, MessageClass::kNone, "new_chat_message"},
      {R"({"text":"@ann_lee is here"})", MessageClass::kMention, MessageClass::kMention, "mentioned_you"},
      {R"({"quote":null,"text":"plain"})", MessageClass::kNew, MessageClass::kNone, "new_chat_message"},
      {R"({"media":[]})", MessageClass::kNone, MessageClass::kNone, ""},  // a missing text counts as empty
  };
  for (const auto& c : cases) {
    const auto n = chatMessage(c.content);
    EXPECT_EQ(n.message_class, c.chat) << c.content;
    // An empty label means labelKey must return an empty string, not the bare
    // "notifications.notifications." prefix.
    EXPECT_EQ(labelKey(n), *c.label ? std::string("notifications.notifications.") + c.label : "")
        << c.content;
    EXPECT_EQ(comment(c.content).message_class, c.as_comment) << c.content;
  }
  // Media without text is listed as "media file(s)" and is neither a reply nor a mention.
  const auto media = chatMessage(R"({"text":"","media":[{"type":"image","url":"x"}]})");
  // Empty text with a non-empty media array sets media_only, which switches the label to the media
  // key and keeps the row out of every category but "all".
  EXPECT_TRUE(media.media_only);
  EXPECT_EQ(labelKey(media), "notifications.notifications.media_file_s");
  for (auto category : {"replies", "mentions", "new_messages", "quotation"})
    EXPECT_FALSE(inCategory(media, category));
  EXPECT_TRUE(inCategory(media, "all"));
}

TEST(NotificationRules, DropsActionsForwardsAndEmptyMessages) {
  // Load-time dropping hits service actions, forwards and content with neither text nor media. An
  // empty action string next to text keeps the message, and records that are not chat messages,
  // such as events, are never dropped here.
  EXPECT_TRUE(droppedAtLoad(chatMessage(R"({"action":"join_chat","user":{}})")));
  EXPECT_TRUE(droppedAtLoad(chatMessage(R"({"text":"fwd","forward":{"message_id":1}})")));
  EXPECT_TRUE(droppedAtLoad(chatMessage(R"({})")));
  EXPECT_FALSE(droppedAtLoad(chatMessage(R"({"text":"hi","action":""})")));
  EXPECT_FALSE(droppedAtLoad(chatMessage(R"({"text":"hi"})")));
  EXPECT_FALSE(droppedAtLoad(of(R"({"id":3,"event":{"event_id":1}})")));
}

TEST(NotificationRules, SettingsHideTheirKinds) {
  const auto reply = chatMessage(R"({"text":"@ann, hello"})");
  const auto mention = chatMessage(R"({"text":"@ann hello"})");
  const auto quote = chatMessage(R"({"text":"x","quote":{"text":"q"}})");
  const auto fresh = chatMessage(R"({"text":"hello"})");
  const auto media = chatMessage(R"({"media":[{"type":"image"}]})");
  const auto comment_quote = comment(R"({"text":"x","quote":{"text":"q"}})");
  const auto comment_reply = comment(R"({"text":"@ann, x"})");
  const auto chat_invite = of(R"({"id":4,"chat_invite":{"invite_id":1,"chat_id":2}})");
  const auto blog_invite = of(R"({"id":5,"blog_invite":{"invite_id":1,"blog_id":2}})");
  const auto event_invite = of(R"({"id":6,"event_invite":{"invite_id":1,"event_id":2}})");
  const auto event = of(R"({"id":7,"event":{"event_id":2}})");
  const auto call = of(R"({"id":8,"call":{"call_id":1,"is_accepted":false}})");
  // Every kind of notification, so each settings case can also check that turning one setting off
  // hides nothing outside its own kinds.
  const std::vector<const Notification*> all{&reply,       &mention,       &quote,         &fresh,
                                             &media,       &comment_quote, &comment_reply, &chat_invite,
                                             &blog_invite, &event_invite,  &event,         &call};
  struct Case {
    const char* what;
    // A pointer to member, so one loop can turn off any single bool field of NotificationSettings.
    bool NotificationSettings::*setting;
    std::vector<const Notification*> hidden;
  };
  // quotes hides chat quotes only, because comment_quote stays visible. new_messages hides plain
  // and media-only messages but keeps quotes, replies and mentions. replies covers both chat and
  // comment replies.
  const Case cases[] = {
      {"chat invitations", &NotificationSettings::chat_invites, {&chat_invite}},
      {"blog invitations", &NotificationSettings::blog_invites, {&blog_invite}},
      {"event invitations", &NotificationSettings::event_invites, {&event_invite}},
      {"replies, chat and comment", &NotificationSettings::replies, {&reply, &comment_reply}},
      {"chat quotes only", &NotificationSettings::quotes, {&quote}},
      {"mentions", &NotificationSettings::mentions, {&mention}},
      {"new messages keep quotes, replies and mentions",
       &NotificationSettings::new_messages,
       {&fresh, &media}},
      {"event starts", &NotificationSettings::event_start, {&event}},
      {"missed calls", &NotificationSettings::missed_calls, {&call}},
  };
  for (const auto& c : cases) {
    // Each case starts from default settings and turns off exactly one field, so everything
    // outside hidden must stay visible and defaults must show every kind.
    NotificationSettings settings;
    settings.*c.setting = false;
    for (const auto* n : all) {
      const bool expected = std::find(c.hidden.begin(), c.hidden.end(), n) != c.hidden.end();
      EXPECT_EQ(hiddenBySettings(*n, settings), expected) << c.what << " / " << n->id << " " << labelKey(*n);
    }
  }
  // With replies off, "@ann," and a greeting is hidden while the same text without the comma is shown.
  NotificationSettings no_replies;
  no_replies.replies = false;
  // The records carry no message_id; both still parse, and only the comma after the handle decides
  // which one the replies setting hides.
  const json::array records{
      json::object{{"id", 1},
                   {"chat_message", json::object{{"chat_id", 5}, {"content", {{"text", "@ann, hello"}}}}}},
      json::object{{"id", 2},
                   {"chat_message", json::object{{"chat_id", 5}, {"content", {{"text", "@ann hello"}}}}}}};
  const auto visible = visibleNotifications(records, "ann", no_replies, "all");
  ASSERT_EQ(visible.size(), 1u);
  // Ids are compared as text, so the numeric record id 2 comes back as the string "2".
  EXPECT_EQ(visible[0].id, "2");
  // Only a stored false turns a setting off.
  std::array<json::value, 9> stored{false, nullptr, true, "no"};
  const auto read = settingsFrom(stored);
  EXPECT_FALSE(read.chat_invites);
  EXPECT_TRUE(read.blog_invites && read.event_invites && read.replies && read.missed_calls);
}

TEST(NotificationRules, Categories) {
  const auto quote = chatMessage(R"({"text":"x","quote":{"text":"q"}})");
  const auto comment_quote = comment(R"({"text":"x","quote":{"text":"q"}})");
  const auto comment_mention = comment(R"({"text":"hi @ann"})");
  const auto event = of(R"({"id":7,"event":{"event_id":2}})");
  // A record with both an event and an event invite counts as an invitation and not as an event
  // start.
  const auto both = of(R"({"id":9,"event":{"event_id":2},"event_invite":{"invite_id":1,"event_id":2}})");
  const auto missed = of(R"({"id":8,"call":{"call_id":1,"is_accepted":false}})");
  const auto answered = of(R"({"id":10,"call":{"call_id":1,"is_accepted":true}})");
  EXPECT_TRUE(inCategory(quote, "quotation"));
  EXPECT_FALSE(inCategory(comment_quote, "quotation"));
  EXPECT_TRUE(inCategory(comment_mention, "mentions"));
  EXPECT_TRUE(inCategory(event, "events_start"));
  EXPECT_FALSE(inCategory(both, "events_start"));
  EXPECT_TRUE(inCategory(both, "invitations"));
  EXPECT_TRUE(inCategory(missed, "missed_calls"));
  // Only unanswered calls are missed; an accepted call is in no call category and gets an empty
  // label.
  EXPECT_FALSE(inCategory(answered, "missed_calls"));
  EXPECT_EQ(labelKey(missed), "notifications.notifications.missed_call");
  EXPECT_EQ(labelKey(answered), "");
}

TEST(NotificationRules, TapsAndMenus) {
  struct Case {
    const char* record;
    TapEffect::Kind kind;
    const char* path;
    bool deletes;
    const char* header;
    std::vector<std::string> actions;
  };
  // Taps on invitations never delete the notification. A chat or blog invite opens its page only
  // when is_public is true, and an event invite without is_public gives the private alert. A
  // missed call opens the other participant whatever the list order. When "ann" is the only
  // participant, the tap does nothing and deletes nothing, yet the menu still offers call_back.
  const Case cases[] = {
      {R"({"id":1,"chat_message":{"chat_id":5,"message_id":9,"content":{"text":"@ann hi"}}})",
       TapEffect::Kind::kOpen,
       "/chats/chat/5",
       true,
       "actions_for_the_mention",
       {"jump", "more_info", "delete"}},
      {R"({"id":1,"comment":{"blog_id":3,"post":4,"content":{"text":"@ann, hi"}}})",
       TapEffect::Kind::kOpen,
       "/blogs/blog/3/post/4",
       true,
       "actions_for_the_reply",
       {"jump", "more_info", "delete"}},
      {R"({"id":1,"chat_invite":{"invite_id":2,"chat_id":5,"is_public":true}})",
       TapEffect::Kind::kOpen,
       "/chats/chat/5",
       false,
       "actions_for_the_chat_invitation",
       {"accept", "reject", "more_info", "delete"}},
      {R"({"id":1,"chat_invite":{"invite_id":2,"chat_id":5,"is_public":false}})",
       TapEffect::Kind::kPrivateAlert,
       "",
       false,
       "actions_for_the_chat_invitation",
       {"accept", "reject", "more_info", "delete"}},
      {R"({"id":1,"blog_invite":{"invite_id":2,"blog_id":6,"is_public":true}})",
       TapEffect::Kind::kOpen,
       "/blogs/blog/6",
       false,
       "actions_for_the_blog_invitation",
       {"accept", "reject", "more_info", "delete"}},
      {R"({"id":1,"event_invite":{"invite_id":2,"event_id":7}})",
       TapEffect::Kind::kPrivateAlert,
       "",
       false,
       "actions_for_the_event_invitation",
       {"accept", "reject", "more_info", "delete"}},
      {R"({"id":1,"event":{"event_id":7}})",
       TapEffect::Kind::kOpen,
       "/events/event/7",
       true,
       "actions_for_the_event",
       {"jump", "more_info", "delete"}},
      {R"({"id":1,"call":{"call_id":3,"is_accepted":false,"participants_users_data":[{"username":"bob"},{"username":"ann"}]}})",
       TapEffect::Kind::kOpen,
       "/user/bob",
       true,
       "actions_for_the_missed_call",
       {"call_back", "more_info", "delete"}},
      {R"({"id":1,"call":{"call_id":3,"is_accepted":false,"participants_users_data":[{"username":"ann"},{"username":"bob"}]}})",
       TapEffect::Kind::kOpen,
       "/user/bob",
       true,
       "actions_for_the_missed_call",
       {"call_back", "more_info", "delete"}},
      {R"({"id":1,"call":{"call_id":3,"is_accepted":false,"participants_users_data":[{"username":"ann"}]}})",
       TapEffect::Kind::kNothing,
       "",
       false,
       "actions_for_the_missed_call",
       {"call_back", "more_info", "delete"}},
  };
  for (const auto& c : cases) {
    const auto n = of(c.record);
    const auto tap = tapEffect(n, "ann");
    EXPECT_EQ(tap.kind, c.kind) << c.record;
    EXPECT_EQ(tap.path, c.path) << c.record;
    EXPECT_EQ(tap.delete_notification, c.deletes) << c.record;
    // The menu is checked on its action names in order, and its header is the label prefix plus
    // the per-kind header key.
    const auto menu = rowMenu(n);
    EXPECT_EQ(menu.header, std::string("notifications.notifications.") + c.header) << c.record;
    std::vector<std::string> actions;
    for (const auto& entry : menu.entries) actions.push_back(entry.action);
    EXPECT_EQ(actions, c.actions) << c.record;
  }
  const auto mention = chatMessage(R"({"text":"@ann hi"})");
  // The jump path is the chat path plus "#" and the message id: chat 5, message 9 gives
  // "/chats/chat/5#9".
  EXPECT_EQ(jumpPath(mention), "/chats/chat/5#9");
  // Accepting an event invite leads to the event page, although a tap on it only gives the private
  // alert.
  EXPECT_EQ(acceptedPath(of(R"({"id":1,"event_invite":{"invite_id":2,"event_id":7}})")), "/events/event/7");
  // The callee is the participant's username, and the second argument is passed into crn
  // unchanged.
  EXPECT_EQ(callBackPath(of(R"({"id":1,"call":{"participants_users_data":[{"username":"bob"}]}})"),
                         "call_1_ann_0.x"),
            "/calls/call?to=bob&crn=call_1_ann_0.x");
}

TEST(Invitations, CarryKeysForSecureChatsAndPrivateBlogsOnly) {
  struct Case {
    InviteKind kind;
    const char* record;
    bool keys;
  };
  // A chat invitation carries keys when is_secure is true or a specific_key is present, and
  // chat_id may be a string. A blog invitation carries keys exactly when it is not public. An
  // event invitation never does, even with a specific_key and is_public false.
  const Case cases[] = {
      {InviteKind::kChat, R"({"chat_id":"1","is_secure":true})", true},
      {InviteKind::kChat, R"({"chat_id":"1","specific_key":{"fp":"wrapped"}})", true},
      {InviteKind::kChat, R"({"chat_id":"1","is_secure":false,"is_public":false})", false},
      {InviteKind::kBlog, R"({"blog_id":2,"is_public":false})", true},
      {InviteKind::kBlog, R"({"blog_id":2,"is_public":true})", false},
      {InviteKind::kEvent, R"({"event_id":3,"is_public":false,"specific_key":{"fp":"w"}})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invitationsCarryKeys(c.kind, json::parse(c.record)), c.keys) << c.record;
}

}  // namespace
}  // namespace velmora::people
