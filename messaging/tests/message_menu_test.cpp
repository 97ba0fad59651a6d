// The message menu's entries for each kind of message, and the tag field.
#include "messaging/message_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::messaging {
namespace {

// An entry with an empty verb is written as "cancel", so each case lists the whole menu in order.
std::vector<std::string> verbsOf(const MessageMenuFacts& f) {
  std::vector<std::string> out;
  for (const auto& e : messageMenu(f)) out.push_back(e.verb.empty() ? "cancel" : e.verb);
  return out;
}

TEST(MessageMenu, EachMessageGetsTheEntriesOfItsKindInOrder) {
  struct Case {
    const char* name;
    MessageMenuFacts facts;
    std::vector<std::string> verbs;
  };
  // The cases differ in these ways. A poll in a chat of two without a vote gives no edit_poll or
  // poll_results. The forward from a peer-to-peer chat loses forward, reactions, history and
  // editing, though it was edited. Among these cases, only the own public text gets share_message
  // and tags.
  const Case cases[] = {
      {"someone else's text in a private chat",
       {.has_text = true},
       {"forward", "copy", "cancel", "quote", "reactions", "reply", "bookmark", "report_message"}},
      {"own edited text in a public chat",
       {.own = true, .is_public = true, .has_text = true, .edited = true, .bookmarked = true},
       {"forward", "copy", "cancel", "quote", "reactions", "share_message", "tags", "unbookmark", "history",
        "edit_message", "delete"}},
      {"own poll, the creator of a group where the user voted",
       {.own = true,
        .poll = true,
        .is_public = true,
        .creator = true,
        .participants = 3,
        .voted = true,
        .has_text = true},
       {"forward", "copy", "cancel", "reactions", "bookmark", "delete_poll", "edit_poll", "poll_results"}},
      {"a poll in a chat of two, not voted",
       {.poll = true, .creator = true, .participants = 2, .has_text = true},
       {"forward", "copy", "cancel", "reactions", "bookmark", "delete_poll"}},
      {"own voice message",
       {.own = true, .media_first_audio = true, .has_media = true},
       {"forward", "copy", "cancel", "reactions", "bookmark", "delete"}},
      {"own picture",
       {.own = true, .has_media = true},
       {"forward", "copy", "cancel", "reactions", "bookmark", "save_media", "edit_message", "delete"}},
      {"a forward from a peer-to-peer chat",
       {.p2p = true, .forwarded = true, .has_text = true, .edited = true},
       {"copy", "cancel", "quote", "reply", "bookmark"}},
  };
  for (const auto& c : cases) EXPECT_EQ(verbsOf(c.facts), c.verbs) << c.name;
}

TEST(MessageMenu, TheTagFieldKeepsOneHashInLowerCaseWithUnderscores) {
  // Each whitespace character, tab included, becomes one underscore. Leading "#" signs collapse to
  // one. ASCII letters are lowered, while "Ä" keeps its case.
  const std::pair<const char*, const char*> cases[] = {
      {"My Tag", "#my_tag"}, {"#My Tag", "#my_tag"}, {"", "#"},     {"#", "#"},
      {"a\tb c", "#a_b_c"},  {"ÄBC", "#Äbc"},        {"##x", "#x"},
  };
  for (const auto& [typed, shown] : cases) EXPECT_EQ(tagFieldText(typed), shown) << typed;
  EXPECT_EQ(tagToSend("#my_tag"), "my_tag");
  // An empty tag is sent as an empty string.
  EXPECT_EQ(tagToSend("#"), "");
  // At most 42 characters with the "#", never cutting a character in half.
  EXPECT_EQ(tagFieldText(std::string(60, 'x')).size(), 42u);
  const auto umlauts = tagFieldText(std::string(50, 'x') + "é");
  // The "é" would be the 43rd character, so it is dropped whole, leaving 42 bytes.
  EXPECT_EQ(umlauts.size(), 42u);
  const auto wide = tagFieldText(std::string("é") + std::string(45, 'x'));
  EXPECT_EQ(wide.size(), 43u);  // 42 characters, one of them two bytes
}

}  // namespace
}  // namespace velmora::messaging
