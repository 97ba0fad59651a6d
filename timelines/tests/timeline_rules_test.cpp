// The timelines' rules as tables: numbering, item menus, the tag filter's "Done", "Subscribe to this tag",
// combined named timelines, the autoplay index, share data, links and tag input.
#include "timelines/timeline_rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "blogs/rules.h"
#include "timelines/timeline_audio.h"

namespace velmora::timelines {
namespace {

namespace json = boost::json;

// Parses a literal that is known to hold an object; as_object throws otherwise, which fails the
// test.
json::object obj(std::string_view text) { return json::parse(text).as_object(); }

// numberItems keeps only object entries and gives each an "id" equal to its 1-based position in
// the answer. The number 7 at position 3 is dropped, so the message gets 4.
TEST(TimelineNumbering, ItemsAreNumberedByTheirPositionInTheAnswer) {
  const auto items = numberItems(json::parse(R"([{"type":"post"},{"type":"event"},7,{"type":"message"}])"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].at("id"), 1);
  EXPECT_EQ(items[1].at("id"), 2);
  EXPECT_EQ(items[2].at("id"), 4);  // the position in the answer, not among the kept items
  // An object answer is read through its "data" array.
  EXPECT_EQ(numberItems(json::parse(R"({"data":[{"type":"post"}]})")).size(), 1u);
  // Null, an object without "data", a string and an empty array all yield no items.
  for (const char* answer : {"null", "{}", R"("text")", "[]"}) EXPECT_TRUE(numberItems(json::parse(answer)).empty());
}

// Maps each entry to its verb, writing "cancel" for the entry whose verb is empty so the tables
// can name it.
std::vector<std::string> verbs(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu) out.push_back(entry.verb.empty() ? "cancel" : entry.verb);
  return out;
}

// Each row fixes the whole ordered menu for one item, place and current user "me". An own message
// gains edit and delete and loses quote, reply and report. An own comment loses report and reply,
// and an own post in a category keeps report and gains delete. is_bookmarked swaps bookmark for
// unbookmark. On the tag screen a message puts quote second, and an own message there loses edit
// and delete. For events, a non-null event_chat adds chat, and "me" among the participants turns
// join into leave.
TEST(TimelineMenus, EachKindOfItemAndEachScreenHasItsEntries) {
  struct Case {
    const char* item;
    Place place;
    std::vector<std::string> verbs;
  };
  const Case cases[] = {
      {R"({"type":"post","author":"bo"})", Place::kHome,
       {"jump", "share", "reactions", "forward", "report", "tags", "bookmark", "cancel"}},
      {R"({"type":"post","author":"me","is_bookmarked":true})", Place::kCategory,
       {"jump", "share", "reactions", "forward", "report", "tags", "delete", "unbookmark", "cancel"}},
      {R"({"type":"message","author":"bo"})", Place::kHome,
       {"jump", "reactions", "forward", "share", "tags", "quote", "reply", "report", "bookmark", "cancel"}},
      {R"({"type":"message","author":"me"})", Place::kHome,
       {"jump", "reactions", "forward", "share", "tags", "edit", "delete", "bookmark", "cancel"}},
      {R"({"type":"message","author":"bo"})", Place::kTag,
       {"jump", "quote", "reactions", "forward", "share", "tags", "reply", "report", "bookmark", "cancel"}},
      {R"({"type":"message","author":"me"})", Place::kTag,
       {"jump", "quote", "reactions", "forward", "share", "tags", "bookmark", "cancel"}},
      {R"({"type":"comment","author":"bo"})", Place::kHome,
       {"jump", "reactions", "forward", "share", "tags", "report", "reply", "bookmark", "cancel"}},
      {R"({"type":"comment","author":"me"})", Place::kHome,
       {"jump", "reactions", "forward", "share", "tags", "bookmark", "cancel"}},
      {R"({"type":"event","creator":"bo","event_chat":5,"participants":["bo"]})", Place::kHome,
       {"details", "chat", "forward", "share", "tags", "report", "join", "bookmark", "cancel"}},
      {R"({"type":"event","creator":"bo","event_chat":null,"participants":["me"]})", Place::kTag,
       {"details", "forward", "tags", "report", "leave", "bookmark", "cancel"}},
  };
  for (const auto& c : cases) {
    // The streamed item text names the failing row.
    EXPECT_EQ(verbs(itemMenu(obj(c.item), c.place, "me")), c.verbs) << c.item;
  }
  EXPECT_EQ(menuHeader(ItemType::kEvent), "actions_for_the_public_event");
}

// Builds filter entries from text and selection pairs, leaving tag_id empty.
std::vector<FilterEntry> entries(std::initializer_list<std::pair<const char*, bool>> list) {
  std::vector<FilterEntry> out;
  for (const auto& [text, selected] : list) out.push_back({text, selected, std::nullopt});
  return out;
}

// filterDone's first field is true when every entry is selected, an empty list included, and false
// as soon as one entry is left out. The second field lists the selected texts in entry order.
TEST(TimelineFilter, DoneOpensTheTagTimelineOnlyWhenSomethingIsLeftOut) {
  struct Case {
    std::vector<FilterEntry> entries;
    FilterOutcome outcome;
  };
  const Case cases[] = {
      {entries({{"art", true}, {"books", true}}), {true, {"art", "books"}}},
      {entries({{"art", true}, {"books", false}}), {false, {"art"}}},
      {entries({{"art", false}, {"books", false}}), {false, {}}},
      {entries({}), {true, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(filterDone(c.entries), c.outcome);

  // The record without tag fields is skipped, so two entries remain; with no chosen list, all of
  // them start selected.
  const auto mine = json::parse(R"([{"tag_id":1,"tag_name":"Art"},{"tag_id":2,"tag_name":"books"},{"x":1}])").as_array();
  const auto all = filterEntries(mine);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].selected && all[1].selected);
  EXPECT_EQ(all[0].tag_id, 1);
  // When chosen names are given, only the entries with those names are selected.
  const auto chosen = filterEntries(mine, std::vector<std::string>{"books"});
  EXPECT_FALSE(chosen[0].selected);
  EXPECT_TRUE(chosen[1].selected);
  // Matching ignores case and looks for the term inside the text: "aR" keeps "Art", "art" drops
  // "books", and an empty term keeps everything.
  EXPECT_TRUE(filterKeeps(all[0], "aR"));
  EXPECT_FALSE(filterKeeps(all[1], "art"));
  EXPECT_TRUE(filterKeeps(all[1], ""));
}

// Subscribing is offered only when exactly one tag is shown and it is not among the user's tags.
// No tag, a followed tag or two tags all give false.
TEST(TimelineFilter, SubscribeIsOfferedForOneTagNotFollowed) {
  const auto mine = json::parse(R"([{"tag_id":1,"tag_name":"art"},{"tag_id":2,"tag_name":"books"}])").as_array();
  EXPECT_TRUE(offersSubscribe({"jazz"}, mine));
  EXPECT_FALSE(offersSubscribe({"art"}, mine));
  EXPECT_FALSE(offersSubscribe({"jazz", "blues"}, mine));
  EXPECT_FALSE(offersSubscribe({}, mine));
  // Ids come in the order of the user's tags, not the input order: "books", "jazz", "art" gives 1
  // then 2, and the unknown "jazz" is dropped.
  EXPECT_EQ(tagIdsFor({"books", "jazz", "art"}, mine), (std::vector<std::int64_t>{1, 2}));
}

// Tags merge in first-seen order and are deduplicated by tag_id, even when one side writes it as
// text. b's "2" matches a's 2, so books appears once.
TEST(NamedTimelines, CombinedTimelinesShowASharedTagOnce) {
  const auto a = obj(R"({"id":3,"name":"A","tags":[{"tag_id":1,"name":"art"},{"tag_id":2,"name":"books"}]})");
  const auto b = obj(R"({"id":8,"name":"B","tags":[{"tag_id":"2","name":"books"},{"tag_id":5,"name":"jazz"}]})");
  const auto merged = mergeNamedTags({a, b});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].at("name"), "art");
  EXPECT_EQ(merged[1].at("name"), "books");
  EXPECT_EQ(merged[2].at("name"), "jazz");
  // A null tags member counts as no tags.
  EXPECT_EQ(mergeNamedTags({obj(R"({"tags":null})")}).size(), 0u);
  // categoryIds splits on commas, trims spaces and drops empty parts, so " 3,,8 ," still gives 3
  // and 8.
  EXPECT_EQ(categoryIds("3,8"), (std::vector<std::string>{"3", "8"}));
  EXPECT_EQ(categoryIds(" 3,,8 ,"), (std::vector<std::string>{"3", "8"}));
  EXPECT_TRUE(categoryIds("").empty());
}

// visibleSet is built from the first and last reported indexes and the list's final index, and
// autoplayIndex picks the item to play from that set.
TEST(TimelineAutoplay, TheSecondVisibleItemPlaysAndASingleVisibleItemNone) {
  struct Case {
    int first, last, final_index;
    std::optional<int> index;
  };
  // The rows fix the results rather than spelling out the rule. 0..2 plays 1, 5..9 plays the
  // middle item 7, and 97..100 at the list's end plays 99. 0..1 and 10..11 play nothing.
  const Case cases[] = {
      {0, 1, 1, std::nullopt},  // one visible item: nothing plays
      {0, 2, 10, 1},
      {5, 9, 100, 7},           // the reported edges are only partly in view
      {97, 100, 100, 99},       // at the end of the list, counted from the last item
      {10, 11, 100, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blogs::autoplayIndex(blogs::visibleSet(c.first, c.last, c.final_index)), c.index)
        << c.first << ".." << c.last;
  }
}

// Links are built from each type's own id members. A message uses chat and message_id, with the
// message as the fragment. A comment uses blog_id, post and comment_id, an event uses event_id,
// and a post uses blog and post_id.
TEST(TimelineItems, LinksShareDataAndTags) {
  const auto message = obj(R"({"type":"message","chat":"12","message_id":40,"author":"bo","tags":["a","b"]})");
  const auto comment =
      obj(R"({"type":"comment","blog_id":3,"post":9,"comment_id":77,"blog_name":"Walks","tags":[{"tag_name":"x"}]})");
  const auto event = obj(R"({"type":"event","event_id":5,"event_name":"Meetup","event_description":""})");
  const auto post = obj(R"({"type":"post","blog":3,"post_id":9})");
  EXPECT_EQ(itemLink(message), "/chats/chat/12#40");
  EXPECT_EQ(itemLink(comment), "/blogs/blog/3/post/9#77");
  EXPECT_EQ(itemLink(event), "/events/event/5");
  EXPECT_EQ(itemLink(post), "/blogs/blog/3/post/9");
  EXPECT_EQ(sourceLink(post), "/blogs/blog/3");
  // The current user's own name links to the account page instead of a user page.
  EXPECT_EQ(userLink("bo", "me"), "/user/bo");
  EXPECT_EQ(userLink("me", "me"), "/account");

  // Share data joins the given base with a path specific to the item type; posts have no share
  // data.
  const auto shared_message = shareOf(message, "https://share.test");
  ASSERT_TRUE(shared_message);
  EXPECT_EQ(shared_message->url, "https://share.test/chat/12/message/40");
  EXPECT_EQ(shared_message->text, "join_chat_in_velmora_app");
  EXPECT_EQ(shareOf(comment, "h")->url, "h/blog/3/post/9/comment/77");
  EXPECT_EQ(shareOf(comment, "h")->title, "Walks");
  const auto shared_event = shareOf(event, "h");
  // An event with an empty description falls back to a text key, flagged by text_is_key. A
  // non-empty description is shared as it is.
  EXPECT_EQ(shared_event->text, "join_this_event_in_velmora_app");
  EXPECT_TRUE(shared_event->text_is_key);
  EXPECT_EQ(shareOf(obj(R"({"type":"event","event_id":5,"event_description":"Come"})"), "h")->text, "Come");
  EXPECT_FALSE(shareOf(post, "h"));

  // Tags may be plain strings or objects with tag_name; both read as names.
  EXPECT_EQ(itemTags(message), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(itemTags(comment), (std::vector<std::string>{"x"}));
}

// Input is trimmed, exactly one leading '#' is dropped, and the rest is lowercased, non-ASCII
// letters included. So "##a" keeps its second hash, and "#" alone becomes empty.
TEST(TimelineTags, TypedTagsAreSentWithoutHashInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"#Harbour", "harbour"}, {"  jazz ", "jazz"}, {"#", ""}, {"", ""}, {"##a", "#a"}, {"Ÿes", "ÿes"}};
  for (const auto& [typed, sent] : cases) EXPECT_EQ(tagFromInput(typed), sent) << typed;
}

// Creating needs a name that is not blank after trimming and at least one tag. "   " with two tags
// fails, while " a " with one tag passes.
TEST(NamedTimelineForm, CreateNeedsANameAndATag) {
  const struct {
    NamedForm form;
    bool can;
  } cases[] = {
      {{"Harbour", {1}}, true},  {{"Harbour", {}}, false}, {{"", {1}}, false},
      {{"   ", {1, 2}}, false},  {{" a ", {2}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(canCreateNamed(c.form), c.can) << c.form.name << " " << c.form.tags.size();
  // The name sent is trimmed at both ends, tabs included.
  EXPECT_EQ(namedNameToSend("  Sea views \t"), "Sea views");
}

// Updating needs the edited form to be valid by the create rules and to differ from the loaded
// form. Reordering the tags counts as a change.
TEST(NamedTimelineForm, UpdateNeedsAChangeAndStaysValid) {
  const NamedForm loaded{"Harbour", {1, 2}};
  const struct {
    NamedForm edited;
    bool can;
  } cases[] = {
      {{"Harbour", {1, 2}}, false},   // nothing changed
      {{"Harbour", {2, 1}}, true},    // the order changed
      {{"Harbours", {1, 2}}, true},   // the name changed
      {{"Harbour", {1}}, true},       // a tag removed
      {{"Harbour", {}}, false},       // no tag left
      {{" ", {1, 2, 3}}, false},      // no name left
      {{"Harbour", {1, 2, 3}}, true}  // a tag added
  };
  for (const auto& c : cases) EXPECT_EQ(canUpdateNamed(loaded, c.edited), c.can) << c.edited.name;
}

// namedRecordsFrom keeps only objects with an id, numeric or text, and stores the id as text. A
// tag whose tag_id is not a number is dropped. An object answer is read through "data", and an
// object without it yields nothing.
TEST(NamedTimelines, RecordsPathsAndShareLinks) {
  const auto records = namedRecordsFrom(json::parse(R"([
    {"id": 3, "name": "Sea", "tags": [{"tag_id": 1, "name": "harbour"}, {"tag_id": "x", "name": "bad"}]},
    {"name": "no id"}, "text", {"id": "8", "name": "Jazz", "tags": []}])"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "3");
  EXPECT_EQ(records[0].tags, (std::vector<TagRef>{{1, "harbour"}}));
  EXPECT_EQ(records[1].id, "8");
  EXPECT_TRUE(namedRecordsFrom(json::parse(R"({"detail": "nope"})")).empty());
  EXPECT_EQ(namedRecordsFrom(json::parse(R"({"data": [{"id": 4, "name": "x"}]})")).size(), 1u);

  // Several ids are joined with commas into one categories path, the same form that categoryIds
  // splits.
  EXPECT_EQ(namedTimelinePath({"3"}), "/timeline/categories/3");
  EXPECT_EQ(namedTimelinePath({"3", "8"}), "/timeline/categories/3,8");
  // The share link is the given base, then "/timeline/named/", then the id.
  EXPECT_EQ(namedShareLink("https://share.velmora.test", "3"), "https://share.velmora.test/timeline/named/3");
}

// tagRefsOf drops non-objects and entries without a tag_id. tagsMatching keeps, in order, the tags
// whose name contains the term ignoring case, and an empty term keeps all of them.
TEST(TagPicker, SearchKeepsTagsContainingTheTermInAnyCase) {
  const auto tags = tagRefsOf(json::parse(R"([
    {"tag_id": 1, "tag_name": "harbour", "created_by": "ann_lee"}, {"tag_id": 2, "tag_name": "Jazz"},
    {"tag_id": 3, "tag_name": "harbour-lights", "created_by": "bob_stone"}, {"tag_name": "no id"}, 7])")
                              .as_array());
  ASSERT_EQ(tags.size(), 3u);
  const auto names = [](const std::vector<TagRef>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.name);
    return out;
  };
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {"harbour", "Jazz", "harbour-lights"}},
      {"HARB", {"harbour", "harbour-lights"}},
      {"jaz", {"Jazz"}},
      {"lights", {"harbour-lights"}},
      {"rock", {}},
  };
  for (const auto& [term, kept] : cases) EXPECT_EQ(names(tagsMatching(tags, term)), kept) << term;
}

// The target kind follows the first identity member found, not the item's type. A comment with
// both comment_id and post_id is a comment, and a "post" holding message_id and event_id is a
// message. An item with no such member has no target.
TEST(TimelineTags, ManageTagsActsOnTheFirstIdentityMember) {
  using Kind = blogs::ItemRef::Kind;
  const struct {
    const char* item;
    std::optional<Kind> kind;
    const char* id;
  } cases[] = {
      {R"({"type": "comment", "blog_id": 1, "post": 2, "comment_id": 3, "post_id": 9})", Kind::kComment, "3"},
      {R"({"type": "post", "blog": 1, "post_id": 2})", Kind::kPost, "2"},
      {R"({"type": "message", "chat": 4, "message_id": 5})", Kind::kMessage, "5"},
      {R"({"type": "event", "event_id": 6, "event_chat": 7})", Kind::kEvent, "6"},
      {R"({"type": "post", "message_id": 5, "event_id": 6})", Kind::kMessage, "5"},
      {R"({"type": "post"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto target = tagTarget(obj(c.item));
    ASSERT_EQ(target.has_value(), c.kind.has_value()) << c.item;
    if (!target) continue;
    EXPECT_EQ(target->kind, *c.kind) << c.item;
    EXPECT_EQ(target->id(), c.id) << c.item;
  }
  // Without a type the comment is still found, and its blog and post values come from blog_id and
  // post.
  const auto comment = tagTarget(obj(R"({"blog_id": 1, "post": 2, "comment_id": 3})"));
  EXPECT_EQ(comment->blog.value, "1");
  EXPECT_EQ(comment->post.value, "2");
}

// Only subscribed chats remain, ordered by newest most recent message first, with chats that have
// no message after them. Chat "0" is left out even though it is subscribed and newest, and chat
// "2" is left out for not being subscribed.
TEST(AutoSubscription, SubscribedPublicChatsNewestMessageFirst) {
  // Builds a ChatRecord from JSON, putting the subscription flag and the optional message time
  // under additional_data.
  const auto chat = [](const char* id, bool subscribed, std::optional<std::int64_t> at) {
    json::object o{{"chat_id", id}, {"chat_name", std::string("c") + id}};
    json::object extra{{"is_subscribed", subscribed}};
    if (at) extra["most_recent_message"] = json::object{{"creation_datetime", *at}, {"content", json::object{}}};
    o["additional_data"] = extra;
    return messaging::ChatRecord::fromJson(o);
  };
  const auto chats = subscribedPublicChats(
      {chat("1", true, 100), chat("2", false, 500), chat("0", true, 900), chat("3", true, std::nullopt), chat("4", true, 300)});
  std::vector<std::string> ids;
  for (const auto& c : chats) ids.push_back(c.chat_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "3"}));
}

// The key runs page path, list index, "/", slide, then "_post_" or "_message_" and the two owner
// ids. The path and index have no separator, so "/timeline" and 4 read "/timeline4".
TEST(TimelineAudio, OwnersKeysAndAddressesOfClips) {
  const auto post = obj(
      R"({"type":"post","blog":3,"post_id":41,"content":{"media":[{"type":"image","url":"p.jpg"},{"type":"audio","url":"a.mp3"}]}})");
  const auto message = obj(
      R"({"type":"message","chat":"9","message_id":77,"content":{"media":[{"type":"audio","url":"v.wav"}]}})");
  const auto owner = audioOwnerOf(post);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(owner->message);
  EXPECT_EQ(audioPlayerKey("/timeline", 4, 1, *owner), "/timeline4/1_post_3_41");
  const auto of_message = audioOwnerOf(message);
  ASSERT_TRUE(of_message);
  EXPECT_EQ(audioPlayerKey("/timeline/custom", 0, 0, *of_message), "/timeline/custom0/0_message_9_77");
  // Only posts and messages own clips, and both of their ids must be present.
  EXPECT_FALSE(audioOwnerOf(obj(R"({"type":"event","event_id":5})")));
  EXPECT_FALSE(audioOwnerOf(obj(R"({"type":"post","blog":3})")));  // no post id: nothing to record
  // Only an audio slide has a clip.
  EXPECT_EQ(audioUrlOf(post, 1), "a.mp3");
  // Slide 0 is an image, 2 is past the end of the media list, and -1 is negative, so none of them
  // has a clip.
  for (int slide : {0, 2, -1}) EXPECT_FALSE(audioUrlOf(post, slide)) << slide;
}

// The range passed is inclusive at both ends.
TEST(TimelineAudio, ThePlayingClipIsVisibleWhenItsItemIsInTheRange) {
  const auto items = json::parse(R"([
    {"type":"event","event_id":1},
    {"type":"post","blog":3,"post_id":41,"content":{"media":[{"type":"audio","url":"a.mp3"}]}},
    {"type":"post","blog":3,"post_id":42,"content":{"text":"no sound"}},
    {"type":"message","chat":9,"message_id":"77","content":{"media":[{"type":"audio","url":"v.wav"}]}},
    {"type":"post","blog":5,"post_id":6,"content":{"forward":{"chat":"9","message_id":77}}}
  ])")
                         .as_array();
  core::GlobalAudioPlayer player;
  player.setCurrentPost(3, 41);
  // Post 3/41 sits at index 1 and has an audio entry, so 0..2 finds it while 2..4 does not.
  EXPECT_EQ(visiblePlayingClip(player, items, 0, 2), 1u);
  EXPECT_FALSE(visiblePlayingClip(player, items, 2, 4));
  player.closeGlobalAudioPlayer();
  player.setCurrentPost(3, 42);  // a post without a clip does not count
  EXPECT_FALSE(visiblePlayingClip(player, items, 0, 4));
  player.closeGlobalAudioPlayer();
  // A message, ids compared as texts, or a post that forwards it.
  player.setCurrentMessage("9", 77);
  // Chat 9 against "9" and message "77" against 77 still match because ids are compared as texts.
  // The post at index 4 forwards that message, so a range holding only index 4 finds it.
  EXPECT_EQ(visiblePlayingClip(player, items, 0, 4), 3u);
  EXPECT_EQ(visiblePlayingClip(player, items, 4, 4), 4u);
  EXPECT_FALSE(visiblePlayingClip(player, items, 0, 2));
}

}  // namespace
}  // namespace velmora::timelines
