// The pure rules of blogs, posts and comments as tables of cases.

#include "blogs/rules.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "blogs/blog_actions.h"
#include "blogs/bookmarks_api.h"
#include "blogs/dialogs/forward_dialog.h"
#include "blogs/comment_list.h"
#include "blogs/post_actions.h"
#include "blogs/screens/blog_details_screen.h"
#include "blogs/screens/blog_lists_screen.h"
#include "blogs/screens/blog_screen.h"
#include "blogs/view_tracker.h"

namespace velmora::blogs {
namespace {

namespace json = boost::json;

// Each kind's path has one segment per id and ends in a slash; an event takes one id. Ids are
// percent-encoded, so "7/../x" becomes 7%2F..%2Fx and "1?a" becomes 1%3Fa.
TEST(BlogRules, EachBookmarkKindHasItsPathAndItsName) {
  const std::pair<BookmarkTarget, const char*> cases[] = {
      {BookmarkTarget::post("3", "14"), "/bookmarks/v1/post/3/14/"},
      {BookmarkTarget::comment("14", "92"), "/bookmarks/v1/comment/14/92/"},
      {BookmarkTarget::message("7", "65"), "/bookmarks/v1/message/7/65/"},
      {BookmarkTarget::event("35"), "/bookmarks/v1/event/35/"},
      // Ids from the server never change the path's shape.
      {BookmarkTarget::message("7/../x", "1?a"), "/bookmarks/v1/message/7%2F..%2Fx/1%3Fa/"},
  };
  for (const auto& [target, path] : cases) {
    EXPECT_EQ(bookmarkPath(target), path);
    // The kind's name must map back to the same kind; an unknown name such as "video" gives
    // nullopt.
    EXPECT_EQ(bookmarkKindFromName(bookmarkKindName(target.kind)), target.kind);
  }
  EXPECT_EQ(bookmarkKindFromName("video"), std::nullopt);
}

// blogHandle drops whitespace and punctuation, keeps the apostrophe, lowercases non-ASCII letters
// too and puts "@" in front, so an empty name gives "@".
TEST(BlogRules, HandleIsTheNameLowerCasedWithoutPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"Harbour Walks", "@harbourwalks"},
      {"  Dmitri's Workshop!  ", "@dmitri'sworkshop"},
      {"a-b:c,d.e!f?g;h\"i", "@abcdefghi"},
      {"Ölfarben Über Alles", "@ölfarbenüberalles"},
      {"МОЙ БЛОГ", "@мойблог"},
      {"", "@"},
  };
  for (const auto& [name, handle] : cases) EXPECT_EQ(blogHandle(name), handle) << name;
}

// Up to 1000 the digits are shown bare. From 1001 to 1,000,000 they are grouped with commas. Above
// that the count is cut to whole millions: 2345678 shows "2M" and 12345678 shows "12M".
TEST(BlogRules, CountsAreShortenedAboveAThousandAndAMillion) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},        {999, "999"},        {1000, "1000"},         {1001, "1,001"},
      {1500, "1,500"}, {999999, "999,999"}, {1000000, "1,000,000"}, {1000001, "1M"},
      {2345678, "2M"}, {12345678, "12M"},
  };
  // The bounds are unequal: 1000 has no comma, while 1,000,000 still shows in full and 1,000,001
  // becomes "1M".
  for (const auto& [count, shown] : cases) EXPECT_EQ(formatCount(count), shown) << count;
}

// Exactly 80 characters stay as they are and uncut; 81 keep the first 80 plus "..." with cut set;
// passing true returns the full text.
TEST(BlogRules, DescriptionIsCutAfterEightyCharacters) {
  const std::string eighty(80, 'x');
  EXPECT_EQ(cutDescription(eighty, false).text, eighty);
  EXPECT_FALSE(cutDescription(eighty, false).cut);
  const auto cut = cutDescription(eighty + "y", false);
  EXPECT_EQ(cut.text, eighty + "...");
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cutDescription(eighty + "y", true).text, eighty + "y");
  // Characters, not bytes: 81 Cyrillic letters are cut after 80 of them.
  std::string cyrillic;
  for (int i = 0; i < 81; ++i) cyrillic += "ж";
  // 80 letters plus "..." make 83, so the cut counts code points and not bytes (each "ж" is two
  // bytes in UTF-8).
  EXPECT_EQ(characterCount(cutDescription(cyrillic, false).text), 83u);
}

TEST(BlogRules, LimitsCountCharacters) {
  EXPECT_EQ(characterCount("abc"), 3u);
  EXPECT_EQ(characterCount("жжж"), 3u);
  // firstCharacters takes whole code points, and a limit above the length returns the string
  // unchanged.
  EXPECT_EQ(firstCharacters("жжжж", 2), "жж");
  EXPECT_EQ(firstCharacters("ab", 5), "ab");
}

// One entry is built per mood (0, 1, 2 in the last field), and a mood whose count is zero is left
// out, so reactionFace only sees moods that are present.
std::vector<ReactionEntry> sums(std::int64_t c0, std::int64_t c1, std::int64_t c2) {
  std::vector<ReactionEntry> out;
  if (c0) out.push_back({"8", "👎", c0, false, 0});
  if (c1) out.push_back({"3", "😐", c1, false, 1});
  if (c2) out.push_back({"1", "👍", c2, false, 2});
  return out;
}

// Each row is checked twice: once with the default lists rule and once with the timelines flag set
// to true.
TEST(BlogRules, ReactionFaceFollowsTheMoodSums) {
  struct Case {
    std::int64_t c0, c1, c2;
    Face lists, timelines;
  };
  const Case cases[] = {
      {0, 0, 3, Face::kPositive, Face::kPositive},  // c2 >= c1 and c2 > c0
      {1, 2, 2, Face::kPositive, Face::kPositive},
      {3, 1, 0, Face::kNegative, Face::kNegative},  // c0 >= c1 and c0 > c2
      {2, 2, 1, Face::kNegative, Face::kNegative},
      {2, 2, 2, Face::kNeutral, Face::kNeutral},  // all equal
      {1, 3, 1, Face::kNeutral, Face::kNeutral},  // c0 = c2 and c1 != c2
      {0, 4, 0, Face::kNeutral, Face::kNeutral},
      {2, 3, 1, Face::kNone, Face::kNeutral},  // only the timelines' extra rule holds
      {1, 3, 2, Face::kNone, Face::kNone},
  };
  for (const auto& c : cases) {
    const auto entries = sums(c.c0, c.c1, c.c2);
    const auto total = c.c0 + c.c1 + c.c2;
    // For 2,3,1 the middle mood leads; the lists rule gives kNone, while the timelines rule gives
    // kNeutral.
    EXPECT_EQ(reactionFace(entries, total), c.lists) << c.c0 << c.c1 << c.c2;
    EXPECT_EQ(reactionFace(entries, total, true), c.timelines) << c.c0 << c.c1 << c.c2;
  }
  // No entries, or a total of zero even when entries exist, gives kBlank before any mood
  // comparison.
  EXPECT_EQ(reactionFace({}, 0), Face::kBlank);
  EXPECT_EQ(reactionFace(sums(1, 0, 0), 0), Face::kBlank);
}

// Both the object keyed by reaction id and the array form are read. Order follows the object, so
// "10" comes before "6". A string count "1" is read as 1, and null gives no entries.
TEST(BlogRules, ReactionEntriesReadTheObjectAndTheOlderList) {
  const auto object = json::parse(
      R"({"10":{"emoji":{"emoji":"❤️"},"count":2,"is_my":true,"mood":2,"reaction_id":10},
          "6":{"emoji":{"emoji":"😡"},"count":"1","mood":0}})");
  const auto entries = reactionEntries(object);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].reaction_id, "10");
  EXPECT_TRUE(entries[0].is_my);
  EXPECT_EQ(entries[1].reaction_id, "6");
  EXPECT_EQ(entries[1].count, 1);
  EXPECT_EQ(reactionEntries(json::parse(R"([{"reaction_id":1,"count":3,"mood":2}])")).at(0).count, 3);
  EXPECT_TRUE(reactionEntries(json::parse("null")).empty());
}

// The two numbers before the extension come out swapped. When the second one is above 393, both
// are scaled so it becomes 353, rounded: 1080.1920 gives 353 and 1080*353/1920 = 198.6, so 199;
// 400.394 gives 400*353/394 = 358.4, so 358.
TEST(BlogRules, MediaLinksCarryTheirDisplaySize) {
  const std::pair<const char*, std::optional<DisplaySize>> cases[] = {
      {"https://sfs.velmora.app/files/abc.1080.1920.jpg", DisplaySize{353, 199}},
      {"http://test-api.localhost:8731/api-sfs/files/abc.1080.1920.jpg", DisplaySize{353, 199}},
      {"https://sfs.velmora.app/files/abc.300.200.png", DisplaySize{200, 300}},
      {"https://sfs.velmora.app/files/abc.400.393.png", DisplaySize{393, 400}},
      {"https://sfs.velmora.app/files/abc.400.394.png?x=1", DisplaySize{353, 358}},
      {"https://sfs.velmora.app/files/abc.jpg", std::nullopt},
      {"https://sfs.velmora.app/files/abc.webm", std::nullopt},
      {"https://sfs.velmora.app/files/abc.x.y.jpg", std::nullopt},
      {"https://sfs.velmora.app/files/abc.0.100.jpg", std::nullopt},
      {"", std::nullopt},
  };
  // The host and a query string do not matter; a missing, non-numeric or zero size, or a .webm
  // file, gives nullopt.
  for (const auto& [link, size] : cases) EXPECT_EQ(mediaDisplaySize(link), size) << link;
}

// In the general case the set is the rows strictly between first and last: 3..8 gives 4 to 7, and
// 4..5 gives nothing. With small_lists at the top, row 0 joins, so 0..3 gives 0,1,2 and not 1,2.
// At the end the set runs down from final_index: 6..9 gives 9,8.
TEST(BlogRules, VisibleSetFollowsTheVisibleRange) {
  struct Case {
    int first, last, final_index;
    bool small_lists;
    std::vector<int> visible;
    std::optional<int> autoplay;
  };
  const Case cases[] =
      {
          {0, 1, 9, true, {0}, std::nullopt}, {0, 2, 9, true, {0, 1}, 1},
          {0, 3, 9, true, {0, 1, 2}, 1},      {0, 4, 9, true, {0, 1, 2, 3}, 1},
          {0, 3, 9, false, {1, 2}, 2},  // the following feed: the general case
          {0, 4, 9, false, {1, 2, 3}, 2},     {7, 9, 9, true, {9}, std::nullopt},
          {6, 9, 9, true, {9, 8}, 8},         {3, 8, 9, true, {4, 5, 6, 7}, 5},
          {4, 5, 9, true, {}, std::nullopt},
      };
  for (const auto& c : cases) {
    const auto visible = visibleSet(c.first, c.last, c.final_index, c.small_lists);
    EXPECT_EQ(visible, c.visible) << c.first << "," << c.last;
    // autoplayIndex picks the second entry of the set, so {0,1,2} plays 1 and {9,8} plays 8; a set
    // with fewer than two entries plays nothing.
    EXPECT_EQ(autoplayIndex(visible), c.autoplay) << c.first << "," << c.last;
  }
}

TEST(BlogRules, SortFlagsLiveInTheQuery) {
  // The fields are ordered oldest_first, most_liked, most_commented; "1" and the number 1 both set
  // a flag, and "0" or a missing key clears it.
  EXPECT_EQ(sortFlagsFrom(json::object{}), SortFlags{});
  EXPECT_EQ(sortFlagsFrom(json::object{{"oldest_first", "1"}, {"most_liked", "0"}}),
            (SortFlags{true, false, false}));
  EXPECT_EQ(sortFlagsFrom(json::object{{"most_commented", 1}}), (SortFlags{false, false, true}));
  // At most one flag holds.
  EXPECT_EQ(sortFlagsFrom(json::object{{"most_liked", "1"}, {"most_commented", "1"}}),
            (SortFlags{false, true, false}));
  for (const char* choice : {"old", "popular", "commented", "all"}) {
    json::object query;
    // Writing a choice and reading it back must give the same choice for each of the four names.
    writeSortFlags(sortFlagsFor(choice), query);
    EXPECT_EQ(sortChoice(sortFlagsFrom(query)), choice);
    int ones = 0;
    // as_int64 requires every value writeSortFlags writes to be an integer, not the string "1",
    // and at most one of them may be 1.
    for (const auto& [name, value] : query) ones += value.as_int64();
    EXPECT_LE(ones, 1);
  }
}

// tagToSend lowercases unless keep_case and strips one leading "#", so "##x" sends "#x". tagEcho
// puts "#" before that result and turns each space or tab into "_".
TEST(BlogRules, TagsAreSentAndEchoedByTheInputRule) {
  struct Case {
    const char* typed;
    bool keep_case;
    const char* sent;
    const char* echo;
  };
  const Case cases[] = {
      {"My Tag", false, "my tag", "#my_tag"},
      {"#Harbour", false, "harbour", "#harbour"},
      {"##x", false, "#x", "##x"},
      {"My Tag", true, "My Tag", "#My_Tag"},
      {"a\tb", false, "a\tb", "#a_b"},
      {"Straße", false, "straße", "#straße"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tagToSend(c.typed, c.keep_case), c.sent) << c.typed;
    EXPECT_EQ(tagEcho(c.typed, c.keep_case), c.echo) << c.typed;
  }
}

TEST(BlogRules, AgeCountsWholeDaysMonthsAndYears) {
  const auto at = [](const char* iso) { return *isoSeconds(iso); };
  // Jan 31 to Feb 29 is 29 days and no month, because no 31st is reached. Jan 15 to Feb 15 at the
  // same hour is one month, but one second earlier it is not.
  EXPECT_EQ(ageBetween(at("2024-01-31T10:00:00Z"), at("2024-02-29T10:00:00Z")), (Age{29, 0, 0}));
  EXPECT_EQ(ageBetween(at("2024-01-15T10:00:00Z"), at("2024-02-15T10:00:00Z")), (Age{31, 1, 0}));
  EXPECT_EQ(ageBetween(at("2024-01-15T10:00:00Z"), at("2024-02-15T09:59:59Z")), (Age{30, 0, 0}));
  // 2023-02-01 to 2024-03-01 spans a leap February: 394 days, 13 months, 1 year. A later start
  // gives an all-zero Age.
  EXPECT_EQ(ageBetween(at("2023-02-01T00:00:00Z"), at("2024-03-01T00:00:00Z")), (Age{394, 13, 1}));
  EXPECT_EQ(ageBetween(at("2024-03-01T00:00:00Z"), at("2024-02-01T00:00:00Z")), (Age{}));
  EXPECT_EQ(ageText(Age{394, 13, 1}), "394/13/1");
}

TEST(BlogRules, IsoTimesAreRead) {
  // A date alone is read as UTC midnight. The offset is subtracted (01:00+01:00 is 0, and
  // 00:00-00:30 is 1800), fractional seconds are dropped and seconds may be left out.
  EXPECT_EQ(isoSeconds("1970-01-02"), 86400);
  EXPECT_EQ(isoSeconds("1970-01-01T01:00:00Z"), 3600);
  EXPECT_EQ(isoSeconds("1970-01-01T01:00:00.123+01:00"), 0);
  EXPECT_EQ(isoSeconds("1970-01-01T00:00:00-00:30"), 1800);
  EXPECT_EQ(isoSeconds("1970-01-01T01:00"), 3600);
  // A month of 13, Feb 30, hour 25 and a broken time part are all rejected, not rolled over.
  for (const char* bad :
       {"", "yesterday", "2024-13-01", "2024-02-30", "2024-01-01T25:00:00Z", "2024-01-01Tx"})
    EXPECT_FALSE(isoSeconds(bad)) << bad;
}

TEST(BlogRules, CreateBlogFormNeverSendsPrivateAndPaid) {
  BlogForm form{"Walks", "Evening walks", "", false, false, 0};
  EXPECT_TRUE(createBlogEnabled(form));
  setPaid(form, true);
  form.monthly_price = 4.5;
  // The price is sent only while the blog is paid.
  EXPECT_EQ(createBlogBody(form).at("monthly_price"), 4.5);
  // Switching private on switches paid off, and the request says so.
  setPrivate(form, true);
  EXPECT_FALSE(form.is_paid);
  auto body = createBlogBody(form);
  EXPECT_EQ(body.at("is_paid"), false);
  EXPECT_EQ(body.at("is_public"), false);
  EXPECT_FALSE(body.contains("monthly_price"));
  // setPaid(true) is ignored while the private flag is set, so the body never pairs private with
  // paid.
  setPaid(form, true);  // no way back to paid while private
  EXPECT_FALSE(form.is_paid);
  // A price of 0 sends no price; no avatar sends no avatar.
  BlogForm paid{"A", "B", "", false, true, 0};
  // A zero price sends no monthly_price key, and an empty avatar sends no blog_avatar key.
  EXPECT_FALSE(createBlogBody(paid).contains("monthly_price"));
  EXPECT_FALSE(createBlogBody(paid).contains("blog_avatar"));
  paid.avatar = "https://x/a.1.1.png";
  EXPECT_EQ(createBlogBody(paid).at("blog_avatar"), "https://x/a.1.1.png");
  // A blank name or an empty description disables creation.
  EXPECT_FALSE(createBlogEnabled(BlogForm{"  ", "x"}));
  EXPECT_FALSE(createBlogEnabled(BlogForm{"x", ""}));
}

TEST(BlogRules, CreatePostNeedsTextOrReadyMedia) {
  const AttachmentState video_done{"video", true}, video_up{"video", false}, image{"image", true};
  // With the first argument false, text that is not blank is enough. Without text, each attachment
  // must be done: an image next to a video still uploading blocks the post.
  EXPECT_FALSE(createPostEnabled(false, {}, "   \n"));
  EXPECT_TRUE(createPostEnabled(false, {}, " hi "));
  EXPECT_TRUE(createPostEnabled(false, {image}, ""));
  EXPECT_FALSE(createPostEnabled(false, {image, video_up}, ""));
  EXPECT_TRUE(createPostEnabled(false, {image, video_up}, "words"));
  // With the first argument true, only a finished video enables creation; text does not help and
  // an image is not enough.
  EXPECT_TRUE(createPostEnabled(true, {video_done}, ""));
  EXPECT_FALSE(createPostEnabled(true, {video_up}, "words"));
  EXPECT_FALSE(createPostEnabled(true, {image}, ""));
  // Edit is enabled when a finished video is present even while another uploads, but not for an
  // image beside an unfinished video.
  EXPECT_TRUE(editPostEnabled({video_done, video_up}));
  EXPECT_FALSE(editPostEnabled({image, video_up}));
}

TEST(BlogRules, CommentsAndQuotes) {
  EXPECT_TRUE(commentIsEmpty(""));
  EXPECT_TRUE(commentIsEmpty("  \t\n "));
  // The no-break space U+00A0 counts as blank like tabs and newlines.
  EXPECT_TRUE(commentIsEmpty("\u00a0 "));
  EXPECT_FALSE(commentIsEmpty(" x "));
  EXPECT_EQ(quoteFullname("ann", "Ann", "Lee"), "@ann Ann Lee");
  // Without a last name only the "@" login is quoted, and the first name is dropped as well.
  EXPECT_EQ(quoteFullname("ann", "Ann", ""), "@ann");
  EXPECT_EQ(replyPrefix("bob"), "@bob, ");
}

TEST(BlogRules, ShareLinksUseTheShareHost) {
  // Links are the host followed by /blog/id, then /post/id and /comment/id, with no trailing
  // slash.
  EXPECT_EQ(blogShareLink("https://share.velmora.app", BlogId{"7"}), "https://share.velmora.app/blog/7");
  EXPECT_EQ(postShareLink("https://s", BlogId{"7"}, PostId{"9"}), "https://s/blog/7/post/9");
  EXPECT_EQ(commentShareLink("https://s", BlogId{"7"}, PostId{"9"}, CommentId{"3"}),
            "https://s/blog/7/post/9/comment/3");
}

BlogRecord blog(json::object extra) {
  // Each helper starts from a minimal record and lets the extra keys add fields or overwrite the
  // defaults.
  json::object o{{"blog_id", 1}, {"blog_name", "B"}};
  for (auto& [k, v] : extra) o[k] = v;
  return BlogRecord::fromJson(o);
}

TEST(BlogRules, BlogListFilters) {
  const auto open = blog({{"is_public", true}});
  const auto paid = blog({{"is_public", true}, {"is_paid", true}, {"is_subscribed", true}});
  const auto closed = blog({{"is_public", false}});
  EXPECT_TRUE(myBlogsTabKeeps(BlogFilter::kPublic, open));
  // Public means two things here: the my-blogs tab keeps only public blogs that are not paid,
  // while the search filter keeps any public blog.
  EXPECT_FALSE(myBlogsTabKeeps(BlogFilter::kPublic, paid));   // the tab's Public is public and not paid
  EXPECT_TRUE(searchFilterKeeps(BlogFilter::kPublic, paid));  // the filter's Public is public
  EXPECT_TRUE(myBlogsTabKeeps(BlogFilter::kPaid, paid));
  EXPECT_TRUE(myBlogsTabKeeps(BlogFilter::kPrivate, closed));
  EXPECT_FALSE(myBlogsTabKeeps(BlogFilter::kPrivate, open));
  EXPECT_TRUE(searchFilterKeeps(BlogFilter::kFollowing, paid));
  // kFollowing keeps a subscribed blog and kNotFollowing rejects it; kAll keeps even a blog that
  // is not public.
  EXPECT_FALSE(searchFilterKeeps(BlogFilter::kNotFollowing, paid));
  EXPECT_TRUE(searchFilterKeeps(BlogFilter::kAll, closed));
}

TEST(BlogRules, FollowCountsTheNewFollowerOnce) {
  const auto before = blog({{"subscribers_count", 5}, {"is_subscribed", false}});
  // An answer that already counts him, and one that does not.
  EXPECT_EQ(afterFollow(blog({{"subscribers_count", 6}, {"is_subscribed", true}}), before).subscribers_count,
            6);
  EXPECT_EQ(afterFollow(blog({{"subscribers_count", 5}, {"is_subscribed", false}}), before).subscribers_count,
            6);
  EXPECT_TRUE(afterFollow(blog({}), before).is_subscribed);
  const auto following =
      blog({{"subscribers_count", 6}, {"is_subscribed", true}, {"is_paid_subscribed", true}});
  // Unfollowing takes one from 6 to get 5 and clears both the subscribed and paid-subscribed
  // flags.
  const auto left = afterUnfollow(blog({{"subscribers_count", 6}, {"is_subscribed", true}}), following);
  EXPECT_EQ(left.subscribers_count, 5);
  EXPECT_FALSE(left.is_subscribed);
  EXPECT_FALSE(left.is_paid_subscribed);
}

TEST(BlogRules, SafeModeToggleInASafeSignInShowsTheCachedFlag) {
  const auto server = blog({{"is_safe_mode", true}});
  // With the first argument true, the cached record's flag is shown even against the server's, and
  // no cached record shows false. With false, the server's flag is shown.
  EXPECT_FALSE(shownSafeMode(true, std::nullopt, server));
  EXPECT_TRUE(shownSafeMode(true, blog({{"is_safe_mode", true}}), blog({{"is_safe_mode", false}})));
  EXPECT_TRUE(shownSafeMode(false, std::nullopt, server));
}

PostRecord post(json::object extra) {
  json::object o{{"post_id", 3}, {"blog", 1}, {"author", "ann"}, {"content", json::object{{"text", "hi"}}}};
  for (auto& [k, v] : extra) o[k] = v;
  return PostRecord::fromJson(o);
}

std::vector<std::string> verbs(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  // An entry with an empty verb is written as "cancel", so the tests can check where it sits.
  for (const auto& e : menu) out.push_back(e.verb.empty() ? "cancel" : e.verb);
  return out;
}

TEST(BlogRules, PostMenusFollowTheirPlace) {
  using V = std::vector<std::string>;
  const auto own = post({{"is_blog_public", true}});
  // The post's author "ann" is the viewer here, so delete, edit and tags follow bookmark; for
  // "bob" on the blog page, report moves after cancel and delete and edit are gone.
  EXPECT_EQ(
      verbs(postMenu(own, PostPlace::kFollowingFeed, "ann", false)),
      (V{"forward", "jump", "share", "report", "reactions", "cancel", "bookmark", "delete", "edit", "tags"}));
  EXPECT_EQ(verbs(postMenu(own, PostPlace::kBlogPage, "bob", false)),
            (V{"forward", "jump", "share", "reactions", "cancel", "report", "bookmark", "tags"}));
  // A bookmarked subscribers-only post on the post page, with the last argument true, keeps five
  // entries, and bookmark turns into unbookmark.
  EXPECT_EQ(verbs(postMenu(post({{"is_bookmarked", true}, {"only_for_subscribers", true}}),
                           PostPlace::kPostPage, "bob", true)),
            (V{"forward", "share", "reactions", "cancel", "unbookmark"}));
  const auto forward = post({{"content", json::object{{"forward", json::object{{"post", json::object{}}}}}}});
  // A post whose content holds forward.post offers no forward, so share comes first.
  EXPECT_EQ(verbs(postMenu(forward, PostPlace::kPostPage, "bob", false)).front(), "share");
}

TEST(BlogRules, BlogMenuFollowsTheRecord) {
  using V = std::vector<std::string>;
  auto menuVerbs = [](const BlogRecord& b) {
    V out;
    for (const auto& e : blogMenu(b)) out.push_back(e.verb.empty() ? "cancel" : e.verb);
    return out;
  };
  // A public paid blog the viewer does not follow offers follow and subscribe; with both
  // subscriptions these become unfollow and unsubscribe.
  EXPECT_EQ(menuVerbs(blog({{"is_public", true}, {"is_paid", true}})),
            (V{"share", "details", "cancel", "search", "report", "follow", "subscribe"}));
  EXPECT_EQ(
      menuVerbs(blog(
          {{"is_public", true}, {"is_subscribed", true}, {"is_paid", true}, {"is_paid_subscribed", true}})),
      (V{"share", "details", "cancel", "search", "report", "unfollow", "unsubscribe"}));
  // A private blog of its creator drops search, report and the follow entries and ends with delete
  // and edit.
  EXPECT_EQ(menuVerbs(blog({{"is_public", false}, {"is_creator", true}})),
            (V{"share", "details", "cancel", "delete", "edit"}));
}

CommentRecord comment(std::string id, json::object extra = {}) {
  json::object o{
      {"comment_id", id}, {"post", 3}, {"author", "bob"}, {"content", json::object{{"text", "c" + id}}}};
  for (auto& [k, v] : extra) o[k] = v;
  return CommentRecord::fromJson(o);
}

TEST(BlogRules, TwoFramesForOneCommentLeaveOneRowWithTheSecond) {
  // upsert with a new id puts the row at the front and returns true. The same id again replaces
  // the row in place and returns false, so the size stays at 3.
  CommentList list({comment("2"), comment("1")});
  EXPECT_TRUE(list.upsert(comment("3")));
  EXPECT_EQ(list.comments().front().comment_id.value, "3");
  EXPECT_FALSE(list.upsert(comment("3", {{"content", json::object{{"text", "second"}}}})));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.find("3")->text(), "second");
  // remove returns true once and false when the id is no longer there.
  EXPECT_TRUE(list.remove("1"));
  EXPECT_FALSE(list.remove("1"));
}

TEST(BlogRules, TheLastReadCommentAndOlderOnesCountAsSeen) {
  SeenComments seen;
  // start takes the last-read id and the list, and "5" and "4" count as seen while "7" does not.
  // see marks an id, returns true only the first time and false when it is repeated.
  seen.start("5", {comment("7"), comment("5"), comment("4"), comment("12")});
  EXPECT_TRUE(seen.seen("5"));
  EXPECT_TRUE(seen.seen("4"));
  EXPECT_FALSE(seen.seen("7"));
  EXPECT_TRUE(seen.see("7"));
  EXPECT_FALSE(seen.see("7"));  // sent once
}

TEST(BlogRules, CommentMenuFollowsOwnershipAndTheBlog) {
  using V = std::vector<std::string>;
  auto menuVerbs = [](const CommentRecord& c, const char* me, bool is_public) {
    V out;
    for (const auto& e : commentMenu(c, me, is_public)) out.push_back(e.verb.empty() ? "cancel" : e.verb);
    return out;
  };
  // The author "bob" on an edited comment in a public blog gets edit, delete, history, tags, share
  // and bookmark after cancel.
  EXPECT_EQ(menuVerbs(comment("1", {{"is_edited", true}}), "bob", true),
            (V{"forward", "reactions", "quote", "cancel", "edit", "delete", "history", "tags", "share",
               "bookmark"}));
  // Another user in a private blog gets unbookmark, reply and report after cancel instead.
  EXPECT_EQ(menuVerbs(comment("1", {{"is_bookmarked", true}}), "ann", false),
            (V{"forward", "reactions", "quote", "cancel", "unbookmark", "reply", "report"}));
}

TEST(BlogRules, RowMenusOfTheBlogLists) {
  using V = std::vector<std::string>;
  auto menuVerbs = [](BlogListKind kind, const BlogRecord& b, bool search) {
    V out;
    for (const auto& e : blogRowMenu(kind, b, search)) out.push_back(e.verb.empty() ? "cancel" : e.verb);
    return out;
  };
  // The order of the row entries depends on the list kind: on my blogs, the creator gets details
  // before share and delete after cancel.
  EXPECT_EQ(menuVerbs(BlogListKind::kMyBlogs, blog({{"is_creator", true}}), false),
            (V{"open", "details", "share", "cancel", "delete"}));
  EXPECT_EQ(menuVerbs(BlogListKind::kFollowing, blog({{"is_subscribed", true}}), false),
            (V{"open", "share", "unfollow", "cancel", "report"}));
  // A search row (last argument true) for a paid-subscribed blog adds unsubscribe and has no
  // report.
  EXPECT_EQ(
      menuVerbs(BlogListKind::kFollowing, blog({{"is_paid_subscribed", true}, {"private", true}}), true),
      (V{"open", "share", "unfollow", "unsubscribe", "cancel"}));
}

// The view counting on a clock moved by hand.
TEST(ViewTrackerTiming, CountsOnlyAfterTheListRestedForATick) {
  // The tracker reads the time only through the lambda, so the test moves the clock by setting
  // now.
  auto now = ViewTracker::Clock::time_point{};
  ViewTracker tracker([&] { return now; });
  // Each tick moves the clock by exactly one period, which makes one tick due, and then polls.
  const auto tick = [&] {
    now += ViewTracker::kPeriod;
    return tracker.poll();
  };
  // Scrolling through the whole tick: the sets differ, nothing is counted.
  tracker.report({"1", "2"});
  tracker.report({"2", "3"});
  EXPECT_TRUE(tick().empty());
  // Resting on the same posts for one tick counts each of them once.
  tracker.report({"2", "3"});
  // Reports are sorted, so {"3","2"} matches {"2","3"} and the window counts as rested.
  tracker.report({"3", "2"});
  EXPECT_EQ(tick(), (std::vector<std::string>{"2", "3"}));
  // Coming back to them in this visit counts nothing again; a new one counts.
  tracker.report({"3", "4"});
  // "3" was already counted in this visit, so only "4" is new.
  EXPECT_EQ(tick(), (std::vector<std::string>{"4"}));
  // No report in a tick, nothing counted.
  EXPECT_TRUE(tick().empty());
  // Nothing happens before the tick is due.
  tracker.report({"5"});
  // The next tick is due four periods after the start. At 9 seconds past the last tick it is still
  // early; at 10 seconds it runs.
  now += std::chrono::seconds(9);
  EXPECT_TRUE(tracker.poll().empty());
  now += std::chrono::seconds(1);
  EXPECT_EQ(tracker.poll(), (std::vector<std::string>{"5"}));
  // A new visit counts again.
  tracker.forget();
  tracker.report({"2"});
  EXPECT_EQ(tick(), (std::vector<std::string>{"2"}));
}

TEST(ViewTrackerTiming, MissedTicksEmptyTheWindowOnce) {
  auto now = ViewTracker::Clock::time_point{};
  ViewTracker tracker([&] { return now; });
  tracker.report({"1"});
  // Three periods pass at once, so poll runs three ticks. The first one uses the report and
  // empties the window, and the other two count nothing.
  now += 3 * ViewTracker::kPeriod;
  EXPECT_EQ(tracker.poll(), (std::vector<std::string>{"1"}));
  // next_tick_ moves on by one period for each tick run, so it lands at four periods.
  EXPECT_EQ(tracker.nextTick(), ViewTracker::Clock::time_point{} + 4 * ViewTracker::kPeriod);
}

}  // namespace
}  // namespace velmora::blogs

namespace velmora::blogs {
namespace {

TEST(ForwardRules, TheForwardedItemLeavesTheSendersKeyMaterialAndMarksHome) {
  const auto item = forwardedItem(
      "post", json::object{{"post_id", 7},
                           {"specific_key", json::object{{"fp", "wrapped"}}},
                           {"content", json::object{{"text", "hi"},
                                                    {"media", json::array{json::object{{"type", "video"},
                                                                                       {"isMuted", true}}}}}}});
  // The sender's specific_key is removed from the forwarded record.
  const auto& post = item.at("post").as_object();
  EXPECT_FALSE(post.contains("specific_key"));
  // isMuted is removed from each media entry.
  EXPECT_FALSE(post.at("content").at("media").at(0).as_object().contains("isMuted"));
  // contentOf wraps the whole item under the key "forward".
  EXPECT_EQ(ForwardDialog::contentOf(item), (json::object{{"forward", item}}));
}

}  // namespace
}  // namespace velmora::blogs
