// The chat list's rules: invitations out, order of each list, parts, counters, tabs.
#include "messaging/chat_directory.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/store/plain_settings.h"
#include "core/tests/core_test_support.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// One chat's fields for a test, set with designated initializers; every field left out keeps the
// default here, so a row like {.id = "4"} is a subscribed, private, non-event chat named "chat"
// with no unread messages and no preview.
struct ChatFields {
  const char* id;
  std::int64_t unread = 0;
  std::int64_t last = 0;  // preview time; 0: no preview
  bool subscribed = true;
  const char* name = "chat";
  bool is_public = false;
  bool is_event = false;
  const char* event_type = "";
  bool is_invite = false;
};

// Builds the record through ChatRecord::fromJson, so the tests go through parsing too; the
// subscription flag, the preview and the event always sit under additional_data, which every
// record made here has.
ChatRecord chat(const ChatFields& s) {
  json::object extra{{"is_subscribed", s.subscribed}};
  // The preview object is only added for a non-zero time, so last = 0 gives a record with no
  // most_recent_message at all, which the counters test relies on.
  if (s.last) extra["most_recent_message"] = json::object{{"creation_datetime", s.last}};
  // An empty event_type adds no event object; otherwise the event always gets event_id 1 and the
  // given type.
  if (*s.event_type) extra["event"] = json::object{{"event_id", 1}, {"event_type", s.event_type}};
  return ChatRecord::fromJson(json::object{{"chat_id", s.id},
                                           {"chat_name", s.name},
                                           {"unread_messages", s.unread},
                                           {"is_public", s.is_public},
                                           {"is_event", s.is_event},
                                           {"is_invite", s.is_invite},
                                           {"additional_data", extra}});
}

// Records keep the order of the rows, so each expected order below is read against the input
// order.
std::vector<ChatRecord> chats(std::initializer_list<ChatFields> rows) {
  std::vector<ChatRecord> list;
  for (const auto& s : rows) list.push_back(chat(s));
  return list;
}

// Results are compared by chat_id alone, in list order.
std::vector<std::string> ids(const std::vector<ChatRecord>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.chat_id);
  return out;
}

using Ids = std::vector<std::string>;

// Both placeholders carry id "0" and the second one is not flagged is_invite, yet both leave the
// chat list, so the split does not rest on that flag alone.
TEST(ChatDirectoryTest, InvitationPlaceholdersLeaveEveryListInTheirOrder) {
  auto split = takeOutInvitations(chats({{.id = "4"},
                                         {.id = "0", .name = "first invite", .is_invite = true},
                                         {.id = "7"},
                                         {.id = "0", .name = "second invite"}}));
  // The remaining chats keep their relative order.
  EXPECT_EQ(ids(split.chats), (Ids{"4", "7"}));
  ASSERT_EQ(split.invitations.size(), 2u);
  // The invitations keep input order too.
  EXPECT_EQ(split.invitations[0].chat_name, "first invite");

  // The notice shows when the first placeholder of any kind is a real invitation.
  const std::vector<ChatRecord> none;
  // Here the first placeholder is the flagged one, so the notice is due.
  EXPECT_TRUE(invitationNoticeDue(none, split.invitations, none));
  // Swapped, the first placeholder is the unflagged one, and the flagged one behind it does not
  // count.
  EXPECT_FALSE(invitationNoticeDue(none, {split.invitations[1], split.invitations[0]}, none));
  // No placeholders at all gives no notice.
  EXPECT_FALSE(invitationNoticeDue(none, none, none));
}

TEST(ChatDirectoryTest, EachListHasItsOwnOrder) {
  struct Case {
    const char* what;
    ChatList list;
    std::vector<ChatRecord> input;
    Ids expected;
  };
  // Traced through the first case: "2" is the saved-messages chat and goes first although its
  // preview is the oldest; then come the unread chats newest first, "3" (time 90) before "1" (time
  // 50) though "1" has more unread; then "4", whose time 100 is the newest of all but which has
  // nothing unread.
  const Case cases[] = {
      {"saved messages stay first even below unread chats", ChatList::kPersonal,
       chats({{.id = "1", .unread = 3, .last = 50},
              {.id = "2", .last = 10, .name = "vm_sm_title"},
              {.id = "3", .unread = 1, .last = 90},
              {.id = "4", .last = 100}}),
       Ids{"2", "3", "1", "4"}},
      {"newest first among equals; a chat without preview counts as 0", ChatList::kPersonal,
       chats({{.id = "1"}, {.id = "2", .last = 5}, {.id = "3", .last = 9}}), Ids{"3", "2", "1"}},
      {"public: unread first even when not subscribed, then subscribed first", ChatList::kPublic,
       chats({{.id = "1", .last = 99, .subscribed = true},
              {.id = "2", .unread = 2, .last = 1, .subscribed = false},
              {.id = "3", .last = 50, .subscribed = false},
              {.id = "4", .last = 20, .subscribed = true}}),
       Ids{"2", "1", "4", "3"}},
      {"events and favourites: unread first, then newest; subscription does not matter", ChatList::kEvents,
       chats(
           {{.id = "1", .last = 99, .subscribed = false}, {.id = "2", .last = 10}, {.id = "3", .unread = 1}}),
       Ids{"3", "1", "2"}},
      {"the saved-messages chat has no place of its own among favourites", ChatList::kFavorites,
       chats({{.id = "1", .last = 9}, {.id = "2", .last = 3, .name = "vm_sm_title"}}), Ids{"1", "2"}},
  };
  // cases is const, so each case is copied (auto, not a reference) to give sortChats an input it
  // may reorder.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // sortChats sorts in place, and the list kind picks the rule.
    sortChats(c.list, c.input);
    EXPECT_EQ(ids(c.input), c.expected);
  }
}

// Chat "5" has an event type that none of the three parts takes, and it shows up in none of them.
TEST(ChatDirectoryTest, EventsAndFavouritesSplitIntoSortedParts) {
  const auto events = splitEvents(chats({{.id = "1", .last = 1, .is_event = true, .event_type = "future"},
                                         {.id = "2", .is_event = true, .event_type = "past"},
                                         {.id = "3", .last = 5, .is_event = true, .event_type = "future"},
                                         {.id = "4", .is_event = true, .event_type = "repeatable"},
                                         {.id = "5", .is_event = true, .event_type = "someday"}}));
  // The part comes out sorted: "3" (time 5) before "1" (time 1), though the input has them the
  // other way round.
  EXPECT_EQ(ids(events.future), (Ids{"3", "1"}));
  EXPECT_EQ(ids(events.past), (Ids{"2"}));
  EXPECT_EQ(ids(events.repeatable), (Ids{"4"}));

  // Non-public chats go to the personal part and public ones to the public part unless they are
  // events; "3" is both public and an event and lands only among events.
  const auto favorites = splitFavorites(chats({{.id = "1"},
                                               {.id = "2", .is_public = true},
                                               {.id = "3", .is_public = true, .is_event = true},
                                               {.id = "4", .unread = 1, .is_public = false}}));
  // "4" leads because it has unread messages, so the favourite parts are sorted as well.
  EXPECT_EQ(ids(favorites.personal), (Ids{"4", "1"}));
  EXPECT_EQ(ids(favorites.in_public), (Ids{"2"}));
  EXPECT_EQ(ids(favorites.events), (Ids{"3"}));
}

TEST(ChatDirectoryTest, CountersGiveUnreadCountsAndPreviewContents) {
  auto list =
      chats({{.id = "1", .unread = 5, .last = 10}, {.id = "2", .unread = 1}, {.id = "3", .unread = 2}});
  // A chat without additional_data keeps no preview.
  list.push_back(ChatRecord::fromJson(json::object{{"chat_id", "4"}, {"unread_messages", 9}}));
  // each_chat is keyed by chat id; messages becomes the unread count and last_message.content the
  // preview's content. Chat "3" has no entry.
  const json::object counters{
      {"chats", 3},
      {"each_chat",
       {{"1", {{"messages", 0}, {"last_message", {{"content", {{"text", "latest"}}}}}}},
        {"2",
         {{"messages", 4}, {"last_message", {{"content", {{"text", "new"}, {"media", json::array{}}}}}}}},
        {"4", {{"messages", 1}, {"last_message", {{"content", {{"text", "x"}}}}}}}}}};
  // Updates both the parsed fields and each record's cached JSON.
  applyChatCounters(list, counters);
  EXPECT_EQ(list[0].unread_messages, 0);
  EXPECT_EQ(list[0].most_recent_message->content.text, "latest");
  // Only the preview's content changed; its time, and so the chat's last activity, stays 10.
  EXPECT_EQ(list[0].lastActivity(), 10);
  EXPECT_EQ(list[1].unread_messages, 4);
  // The preview made for a chat that had none.
  ASSERT_TRUE(list[1].most_recent_message.has_value());
  EXPECT_EQ(list[1].most_recent_message->content.text, "new");
  // A preview created from the counters gets an empty status in the JSON.
  EXPECT_EQ(list[1].json.at("additional_data").at("most_recent_message").at("status"), json::value(""));
  EXPECT_EQ(list[2].unread_messages, 0);  // no entry: 0
  // Chat "4" has no additional_data, yet it still takes its count.
  EXPECT_EQ(list[3].unread_messages, 1);
  // No preview is made for it, though.
  EXPECT_FALSE(list[3].most_recent_message.has_value());
  // The cached JSON carries the same values.
  EXPECT_EQ(list[1].json.at("unread_messages"), json::value(4));

  // Without each_chat nothing changes.
  auto untouched = chats({{.id = "1", .unread = 5}});
  // With no each_chat key the call leaves every count alone, unlike a chat missing from each_chat,
  // whose count drops to 0.
  applyChatCounters(untouched, json::object{{"chats", 2}});
  EXPECT_EQ(untouched[0].unread_messages, 5);
}

// visibleTabs takes the counts from the chats_* keys, while the ListsShown flags decide
// visibility, so public shows with a count of 0; the last argument moves favourites to the front.
TEST(ChatDirectoryTest, TabsShowNonEmptyListsWithCountsAndTheSelectedTabFollowsItsRules) {
  const json::object counters{
      {"chats_personal", 2}, {"chats_public", 0}, {"chats_events", 1}, {"chats_favorite", 7}};
  // The flags run personal, public, events, favourites, as the no_favorites case shows by hiding
  // the last two.
  const ListsShown all{true, true, true, true};
  EXPECT_EQ(visibleTabs(all, counters, false), (std::vector<ChatsTab>{{ChatList::kPersonal, 2},
                                                                      {ChatList::kPublic, 0},
                                                                      {ChatList::kEvents, 1},
                                                                      {ChatList::kFavorites, 7}}));
  EXPECT_EQ(visibleTabs(all, counters, true).front(), (ChatsTab{ChatList::kFavorites, 7}));
  // Favourites stay hidden while empty, even when they would come first.
  const ListsShown no_favorites{true, true, false, false};
  // The third flag is off too, so events go as well.
  EXPECT_EQ(visibleTabs(no_favorites, counters, true),
            (std::vector<ChatsTab>{{ChatList::kPersonal, 2}, {ChatList::kPublic, 0}}));

  struct Case {
    const char* what;
    ListsShown shown;
    std::optional<std::string_view> query, remembered;
    ChatList expected;
  };
  // chooseTab tries the route's tab, then the remembered one, each only if it names a known list
  // that is shown; then the first shown list in order; and it falls back to personal when none is
  // shown. In the fifth case favourites and personal are hidden, so public, the first shown list,
  // is chosen.
  const Case cases[] = {
      {"the route's tab wins", all, "events", "public", ChatList::kEvents},
      {"a route tab naming an empty list is passed over",
       {true, true, false, true},
       "events",
       "public",
       ChatList::kPublic},
      {"an unknown route tab is passed over", all, "everything", "favorites", ChatList::kFavorites},
      {"the remembered tab", all, std::nullopt, "favorites", ChatList::kFavorites},
      {"a remembered tab whose list is empty is not restored",
       {false, true, true, false},
       std::nullopt,
       "favorites",
       ChatList::kPublic},
      {"first non-empty list", {false, false, true, true}, std::nullopt, std::nullopt, ChatList::kEvents},
      {"everything empty: personal", {}, "public", "events", ChatList::kPersonal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // query and remembered are optional names, and nullopt skips that step.
    EXPECT_EQ(chooseTab(c.shown, c.query, c.remembered), c.expected);
  }
}

// The inner block ends the first settings object before the same file is opened again, so the
// reads below come from what was stored in the file.
TEST(ChatDirectoryTest, TheChosenTabIsRememberedInThePlainSettings) {
  core::testing::TempDir dir;
  {
    core::PlainSettings plain(dir.path() / "plain.json");
    // Nothing is stored yet, so the result is nullopt.
    EXPECT_EQ(rememberedTab(plain), std::nullopt);
    rememberTab(plain, tabName(ChatList::kEvents));
    // The search tab is kept under its own key and does not overwrite the chats tab.
    rememberTab(plain, "public", kSelectedSearchTab);
  }
  core::PlainSettings reopened(dir.path() / "plain.json");
  EXPECT_EQ(rememberedTab(reopened), "events");
  EXPECT_EQ(rememberedTab(reopened, kSelectedSearchTab), "public");
  // tabFromName turns the stored name back into the list it came from.
  EXPECT_EQ(tabFromName(*rememberedTab(reopened)), ChatList::kEvents);
}

TEST(ChatDirectoryTest, SearchResultsSplitByPublicFlag) {
  const auto split = splitSearchResults(
      chats({{.id = "1", .is_public = true}, {.id = "2"}, {.id = "3", .is_public = true}, {.id = "4"}}));
  // Each part keeps the input order.
  EXPECT_EQ(ids(split.in_public), (Ids{"1", "3"}));
  EXPECT_EQ(ids(split.personal), (Ids{"2", "4"}));
}

TEST(ChatDirectoryTest, RowActionsChangeEveryCopyAndTheFavouritesLists) {
  ChatLists lists;
  lists.personal = chats({{.id = "1", .last = 5}, {.id = "2", .last = 9}});
  lists.in_public = chats({{.id = "3", .last = 7, .is_public = true}});
  lists.favorites = chats({{.id = "2", .last = 9}});
  // The personal favourites part starts as a copy of favorites, so both hold chat "2".
  lists.favorite_parts.personal = lists.favorites;

  // Favouriting "1" sets the flag in the personal list and places it in favorites after "2", which
  // has the newer preview (9 against 5).
  applyFavorite(lists, "1", true);
  EXPECT_TRUE(lists.personal[0].is_favorite);
  EXPECT_EQ(ids(lists.favorites), (Ids{"2", "1"}));
  EXPECT_EQ(ids(lists.favorite_parts.personal), (Ids{"2", "1"}));
  // "3" is public, so it joins the public part; in favorites its time 7 puts it between "2" (9)
  // and "1" (5), so favorites are kept newest first.
  applyFavorite(lists, "3", true);
  EXPECT_EQ(ids(lists.favorite_parts.in_public), (Ids{"3"}));
  EXPECT_EQ(ids(lists.favorites), (Ids{"2", "3", "1"}));
  // Unfavouriting removes "2" from favorites and from its part, and clears the flag in both the
  // parsed record and its JSON.
  applyFavorite(lists, "2", false);
  EXPECT_FALSE(lists.personal[1].is_favorite);
  EXPECT_EQ(ids(lists.favorites), (Ids{"3", "1"}));
  EXPECT_EQ(ids(lists.favorite_parts.personal), (Ids{"1"}));
  EXPECT_EQ(lists.personal[1].json.at("additional_data").at("is_favorite"), json::value(false));

  applyMuted(lists, "3", true);
  EXPECT_TRUE(lists.in_public[0].is_muted);
  // "3" now heads favorites, and the muted flag reaches that copy as well.
  EXPECT_TRUE(lists.favorites[0].is_muted);

  // Leaving a public chat keeps it listed; leaving a private one takes it out of the personal list.
  applySubscribed(lists, "3", false);
  EXPECT_EQ(ids(lists.in_public), (Ids{"3"}));
  EXPECT_FALSE(lists.in_public[0].is_subscribed);
  applySubscribed(lists, "1", false);
  EXPECT_EQ(ids(lists.personal), (Ids{"2"}));
  // Subscribing again sets the flag back on the same listed record.
  applySubscribed(lists, "3", true);
  EXPECT_TRUE(lists.in_public[0].is_subscribed);
}

// neighbourChat steps by `by` through the shown chats and wraps at both ends. An id that is not in
// the list starts at the first chat going forward and at the last going backward. A step of 0, or
// an empty list, gives nothing.
TEST(ChatDirectoryTest, StepsToTheNeighbouringChatGoingRoundAtTheEnds) {
  const std::vector<ChatRecord> shown{chat({.id = "1"}), chat({.id = "2"}), chat({.id = "3"})};
  const struct {
    const char* from;
    int by;
    std::optional<std::string> to;
  } cases[] = {
      {"1", 1, "2"}, {"2", 1, "3"}, {"3", 1, "1"},  // forward, round from the last
      {"1", -1, "3"}, {"3", -1, "2"},               // backward, round from the first
      {"9", 1, "1"}, {"9", -1, "3"}, {"", 1, "1"},  // not in the list: its first or last
      {"2", 0, std::nullopt},
  };
  // The failure message prints the starting id and the step of the case.
  for (const auto& c : cases) EXPECT_EQ(neighbourChat(shown, c.from, c.by), c.to) << c.from << " " << c.by;
  EXPECT_EQ(neighbourChat({}, "1", 1), std::nullopt);
  // The only chat is the current one, so there is nowhere to step.
  EXPECT_EQ(neighbourChat({chat({.id = "1"})}, "1", 1), std::nullopt);  // no other chat to go to
  // With an unknown id and a single chat, that chat is the answer.
  EXPECT_EQ(neighbourChat({chat({.id = "1"})}, "2", -1), "1");
}

}  // namespace
}  // namespace velmora::messaging
