// Followed tags, the mixed tag feed and named timelines of the stand-in against the real process: each feed
// carries only what its reader may read, newest first and with the members of its kind; a new tag on an item
// reaches the readers listening for it; named timelines are their owner's alone.
#include <gtest/gtest.h>

#include <set>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

// A user made through the process, with the access token used on every call.
struct Account {
  std::string username;
  std::string token;
};

// Ids come back either as JSON strings or as numbers; both become a decimal string, e.g. 42 →
// "42".
std::string idOf(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::to_string(v.to_number<std::int64_t>());
}

// Top-level member names only, so an item's shape can be compared whatever order the members come
// in.
std::set<std::string> keysOf(const json::object& item) {
  std::set<std::string> keys;
  for (const auto& member : item) keys.insert(std::string(member.key()));
  return keys;
}

class StandinTagsTest : public ::testing::Test {
 protected:
  // standin is declared before ann, bob and carla, so the process is running before the three
  // users are created.
  StandinTagsTest() : ann(account("ann")), bob(account("bob")), carla(account("carla")) {}

  Account account(const std::string& name) {
    auto created = standin.createUser(name, name + "@example.test");
    return {name, std::string(created.at("access").as_string())};
  }
  HttpResult call(const Account& who, const std::string& method, const std::string& path,
                  const json::value& body = nullptr) {
    // The path is passed through api(); the body defaults to JSON null.
    return standin.request(method, api(path), body, who.token);
  }
  // Returns an empty id on failure after recording it, so the test goes on without an at()
  // throwing on a missing member.
  std::string created(const HttpResult& answer, std::string_view id) {
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.status == 201 ? idOf(answer.json.at(id)) : std::string();
  }
  // Makes a blog and then a post in it, and returns "blogId/postId"; callers cut at '/' to get the
  // post id.
  std::string publicPost(const Account& who, const std::string& text) {
    const auto blog =
        created(call(who, "POST", "/blogs/v1/blog/create/",
                     json::object{{"blog_name", who.username + " walks"}, {"blog_description", "x"}}),
                "blog_id");
    return blog + "/" +
           created(call(who, "POST", "/posts/v1/" + blog + "/post/create/",
                        json::object{{"content", {{"text", text}, {"media", json::array{}}}}}),
                   "post_id");
  }
  std::string message(const Account& who, const std::string& chat, const std::string& text) {
    return created(call(who, "POST", "/messages/v1/message/" + chat + "/create/",
                        json::object{{"content", {{"text", text}}}}),
                   "message_id");
  }
  // A failed feed counts as a test failure and reads as an empty array.
  json::array feed(const Account& who, json::array tags) {
    auto answer = call(who, "POST", "/tags/v1/feed/", json::object{{"tags", std::move(tags)}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.status == 200 ? answer.json.as_array() : json::array{};
  }

  StandinProcess standin;
  Account ann, bob, carla;
};

TEST_F(StandinTagsTest, FollowingTagsIsPerUserAndSearchable) {
  EXPECT_EQ(call(ann, "GET", "/tags/v1/all/").json, json::array{});
  // "%23Harbour" is "#Harbour" escaped in the path; it must fold into the same tag as "harbour".
  for (const char* tag : {"%23Harbour", "walks", "harbour"}) {
    EXPECT_EQ(call(ann, "GET", std::string("/tags/v1/tag/") + tag + "/add/").status, 200);
  }
  const auto mine = call(ann, "GET", "/tags/v1/all/").json.as_array();
  ASSERT_EQ(mine.size(), 2u);  // "#Harbour" and "harbour" are one tag
  // The first tag followed comes first.
  EXPECT_EQ(mine[0].at("tag_name"), "harbour");
  EXPECT_EQ(mine[0].at("is_following"), true);
  EXPECT_TRUE(mine[0].at("tag_id").is_int64());
  EXPECT_EQ(call(bob, "GET", "/tags/v1/all/").json, json::array{});
  // The search ignores case and matches inside a name: "ALK" finds "walks" but not "harbour".
  const auto found = call(ann, "GET", "/tags/v1/following/search/?tag=ALK").json.as_array();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("tag_name"), "walks");
  EXPECT_EQ(call(ann, "DELETE", "/tags/v1/tag/walks/delete/").status, 200);
  // Unfollowing a tag that is not followed answers 404.
  EXPECT_EQ(call(ann, "DELETE", "/tags/v1/tag/walks/delete/").status, 404);
  EXPECT_EQ(call(ann, "GET", "/tags/v1/all/").json.as_array().size(), 1u);
  // No token means 401 rather than an empty list.
  EXPECT_EQ(standin.request("GET", api("/tags/v1/all/")).status, 401);
}

TEST_F(StandinTagsTest, TheFeedMixesKindsNewestFirstAndOnlyWhatTheReaderMayRead) {
  const auto post = publicPost(ann, "Sunset");
  const auto post_id = post.substr(post.find('/') + 1);
  ASSERT_EQ(call(ann, "GET", "/posts/v1/post/" + post_id + "/tag/walks/add/").status, 200);
  // The clock moves 5 between items, so each tagged item is strictly newer than the one before it.
  standin.advanceClock(5);
  const auto lobby =
      created(call(ann, "POST", "/chats/v1/chat/create/",
                   json::object{{"chat_name", "Lobby"}, {"chat_description", "All"}, {"is_public", true}}),
              "chat_id");
  const auto open = message(ann, lobby, "Anyone walking?");
  ASSERT_EQ(call(ann, "GET", "/messages/v1/message/" + open + "/tag/walks/add/").status, 200);
  standin.advanceClock(5);
  // A private chat between ann and carla: its tagged message never reaches bob.
  const auto hidden_chat =
      created(call(ann, "POST", "/chats/v1/chat/create/",
                   json::object{{"chat_name", "Us"}, {"participants", {"carla"}}, {"is_public", false}}),
              "chat_id");
  const auto hidden = message(ann, hidden_chat, "Our secret walk");
  ASSERT_EQ(call(ann, "GET", "/messages/v1/message/" + hidden + "/tag/walks/add/").status, 200);

  // "nothing" matches no item; bob gets only the public message and the public post, not the
  // private chat's message.
  const auto for_bob = feed(bob, {"walks", "nothing"});
  ASSERT_EQ(for_bob.size(), 2u);
  EXPECT_EQ(for_bob[0].at("type"), "message");  // the newer item first
  EXPECT_EQ(idOf(for_bob[0].at("message_id")), open);
  // A message item carries chat and author members; a post item instead carries blog members and
  // comments_num.
  EXPECT_EQ(keysOf(for_bob[0].as_object()),
            (std::set<std::string>{"type", "chat", "message_id", "chat_name", "chat_avatar", "author",
                                   "author_avatar", "content", "tags", "is_bookmarked", "creation_datetime",
                                   "reactions", "reactions_num"}));
  EXPECT_EQ(for_bob[1].at("type"), "post");
  EXPECT_EQ(keysOf(for_bob[1].as_object()),
            (std::set<std::string>{"type", "blog", "post_id", "blog_name", "blog_avatar", "author", "content",
                                   "comments_num", "tags", "is_bookmarked", "creation_datetime", "reactions",
                                   "reactions_num"}));
  EXPECT_EQ(for_bob[1].at("tags"), (json::array{"walks"}));

  // The private chat's members see its message too.
  const auto for_carla = feed(carla, {"walks"});
  // Carla is in the private chat, so she gets all three items, with its message newest.
  ASSERT_EQ(for_carla.size(), 3u);
  EXPECT_EQ(idOf(for_carla[0].at("message_id")), hidden);
  // An empty list of tags gives an empty feed; a missing one is refused.
  EXPECT_EQ(feed(bob, json::array{}).size(), 0u);
  EXPECT_EQ(call(bob, "POST", "/tags/v1/feed/", json::object{}).status, 400);
}

TEST_F(StandinTagsTest, ANewTagOnAnItemReachesOnlyReadersListeningForIt) {
  // A listener sends its token and the tags it wants as the first frame, and the server confirms
  // with a fixed text.
  WebSocketClient bob_socket(standin.port(), "/ws/new-timeline-items/");
  bob_socket.send(json::serialize(json::object{{"token", bob.token}, {"tags_list", {"walks"}}}));
  ASSERT_EQ(bob_socket.receive(), "Authentication successful.");
  WebSocketClient carla_socket(standin.port(), "/ws/new-timeline-items/");
  // Carla listens only for "art": she is a member of the hidden chat, yet its "walks" tag must not
  // reach her.
  carla_socket.send(json::serialize(json::object{{"token", carla.token}, {"tags_list", {"art"}}}));
  ASSERT_EQ(carla_socket.receive(), "Authentication successful.");

  // A message of ann's private chat with carla, tagged "walks": bob may not read it, so nothing comes.
  const auto hidden_chat =
      created(call(ann, "POST", "/chats/v1/chat/create/",
                   json::object{{"chat_name", "Us"}, {"participants", {"carla"}}, {"is_public", false}}),
              "chat_id");
  const auto hidden = message(ann, hidden_chat, "Our walk");
  ASSERT_EQ(call(ann, "GET", "/messages/v1/message/" + hidden + "/tag/walks/add/").status, 200);
  const auto post = publicPost(ann, "Sunset");
  ASSERT_EQ(call(ann, "GET", "/posts/v1/post/" + post.substr(post.find('/') + 1) + "/tag/walks/add/").status,
            200);
  // Only the public post's tag notifies bob; the private message, tagged first, sent him nothing.
  EXPECT_EQ(bob_socket.receive(), R"({"new_item":1})");
  // A 300 ms wait with nothing arriving shows that no second notification follows.
  EXPECT_EQ(bob_socket.receive(std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_EQ(carla_socket.receive(std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(StandinTagsTest, NamedTimelinesAreTheOwnersAndFeedTheirTags) {
  // The statuses are not checked here; the listing below shows the result.
  for (const char* tag : {"walks", "art", "books"})
    call(ann, "GET", std::string("/tags/v1/tag/") + tag + "/add/");
  const auto mine = call(ann, "GET", "/tags/v1/all/").json.as_array();
  // The indexing relies on the listing keeping the order the tags were followed in: walks, art,
  // books.
  const auto walks = mine[0].at("tag_id"), art = mine[1].at("tag_id"), books = mine[2].at("tag_id");
  // A name made only of a space is refused.
  EXPECT_EQ(call(ann, "POST", "/tags/v1/tag-directory/create/",
                 json::object{{"name", " "}, {"tags_to_add", {walks}}})
                .status,
            400);
  // A tag id the owner does not follow (here 9999) is refused.
  EXPECT_EQ(call(ann, "POST", "/tags/v1/tag-directory/create/",
                 json::object{{"name", "Out"}, {"tags_to_add", {9999}}})
                .status,
            400);
  const auto out = created(call(ann, "POST", "/tags/v1/tag-directory/create/",
                                json::object{{"name", "Out"}, {"tags_to_add", {walks, art}}}),
                           "id");
  const auto in = created(call(ann, "POST", "/tags/v1/tag-directory/create/",
                               json::object{{"name", "In"}, {"tags_to_add", {books, art}}}),
                          "id");
  const auto record = call(ann, "GET", "/tags/v1/tag-directory/get/" + out + "/").json;
  EXPECT_EQ(record.at("name"), "Out");
  EXPECT_EQ(record.at("tags"), (json::array{json::object{{"tag_id", walks}, {"name", "walks"}},
                                            json::object{{"tag_id", art}, {"name", "art"}}}));
  // Someone else's named timeline is not found, nor fed, changed or deleted.
  EXPECT_EQ(call(bob, "GET", "/tags/v1/tag-directory/get/" + out + "/").status, 404);
  // The feed takes numeric timeline ids, so the string id is turned into a number first.
  EXPECT_EQ(
      call(bob, "POST", "/tags/v1/tag-directory/feed/", json::object{{"tags_directories", {std::stoll(out)}}})
          .status,
      404);
  EXPECT_EQ(call(bob, "PATCH", "/tags/v1/tag-directory/update/" + out + "/",
                 json::object{{"name", "Mine"}, {"tags_to_add", {walks}}})
                .status,
            404);
  EXPECT_EQ(call(bob, "DELETE", "/tags/v1/tag-directory/delete/" + out + "/").status, 404);
  // Bob's list is empty even though ann has two named timelines.
  EXPECT_EQ(call(bob, "GET", "/tags/v1/tag-directory/list/").json, json::array{});

  const auto post = publicPost(bob, "Painting");
  ASSERT_EQ(call(bob, "GET", "/posts/v1/post/" + post.substr(post.find('/') + 1) + "/tag/art/add/").status,
            200);
  // Both named timelines hold "art": the post comes once.
  const auto both = call(ann, "POST", "/tags/v1/tag-directory/feed/",
                         json::object{{"tags_directories", {std::stoll(out), in}}});
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.json.as_array().size(), 1u);

  // The update replaces the tag set: "Out" held walks and art, and giving only walks leaves 1 tag,
  // not 2.
  const auto updated = call(ann, "PATCH", "/tags/v1/tag-directory/update/" + out + "/",
                            json::object{{"name", "Outside"}, {"tags_to_add", {walks}}});
  EXPECT_EQ(updated.json.at("name"), "Outside");
  EXPECT_EQ(updated.json.at("tags").as_array().size(), 1u);
  // "side" matches "Outside" but not "In".
  EXPECT_EQ(call(ann, "GET", "/tags/v1/tag-directory/search/?search_term=side").json.as_array().size(), 1u);
  EXPECT_EQ(call(ann, "DELETE", "/tags/v1/tag-directory/delete/" + out + "/").status, 200);
  // Only "In" is left after "Out" is deleted.
  EXPECT_EQ(call(ann, "GET", "/tags/v1/tag-directory/list/").json.as_array().size(), 1u);
  EXPECT_EQ(call(ann, "DELETE", "/tags/v1/tag-directory/delete/all/").status, 200);
  EXPECT_EQ(call(ann, "GET", "/tags/v1/tag-directory/list/").json, json::array{});
}

TEST_F(StandinTagsTest, TheDemoUserLandsOnAMixedTimeline) {
  // A second process started with the demo seed, separate from the fixture's empty one.
  StandinProcess demo(StandinOptions{.seed = "demo"});
  auto login = demo.request("POST", api("/auth/v1/login-email/"), json::object{{"data", "ann@velmora.test"}});
  ASSERT_EQ(login.status, 200) << login.body;
  // Email login takes two steps: the verify_id from the first answer plus the code the process
  // last sent to that address.
  auto confirmed = demo.request("POST", api("/auth/v1/login-email/confirm/"),
                                json::object{{"verify_id", login.json.at("verify_id")},
                                             {"verify_token", demo.latestCode("ann@velmora.test")}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  const std::string token(confirmed.json.at("access").as_string());
  const auto tags = demo.request("GET", api("/tags/v1/all/"), nullptr, token).json.as_array();
  ASSERT_GE(tags.size(), 5u);
  json::array names;
  for (const auto& tag : tags) names.push_back(tag.at("tag_name"));
  // The feed is asked for every tag the demo user follows.
  const auto items =
      demo.request("POST", api("/tags/v1/feed/"), json::object{{"tags", names}}, token).json.as_array();
  std::set<std::string> kinds;
  for (const auto& item : items) kinds.insert(std::string(item.at("type").as_string()));
  // The seeded data must give all four kinds of item, not just posts and messages.
  EXPECT_EQ(kinds, (std::set<std::string>{"post", "comment", "message", "event"}));
  EXPECT_GE(items.size(), 15u);
  // The demo user starts with exactly two named timelines.
  EXPECT_EQ(demo.request("GET", api("/tags/v1/tag-directory/list/"), nullptr, token).json.as_array().size(),
            2u);
}

}  // namespace
}  // namespace velmora::standin::testing
