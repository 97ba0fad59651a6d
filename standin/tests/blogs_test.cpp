// Blogs, posts and comments of the stand-in against the real process: who may read, write and change what,
// what a private blog accepts and hands out, the paid subscription, invitations, and the frames and
// counters a new post or comment causes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

// Lowercase hex SHA-256 of the text, two hex digits per digest byte, high nibble first.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Turns a received WebSocket message into JSON; a missing message or one that does not parse gives
// null, so an EXPECT_EQ against an object fails instead of throwing.
json::value parse(const std::optional<std::string>& message) {
  if (!message) return nullptr;
  boost::system::error_code ec;
  auto value = json::parse(*message, ec);
  return ec ? json::value(nullptr) : value;
}

struct Account {
  std::string username;
  std::string token;
};

// Ids may come back as JSON strings or numbers; both become decimal strings so they can be spliced
// into paths and compared with each other.
std::string idOf(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::to_string(v.to_number<std::int64_t>());
}

class StandinBlogsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in this list's order: standin first, then
  // long_tokens runs configure, and only then are the three accounts created, so their tokens
  // already get the long lifetime.
  StandinBlogsTest() : ann(account("ann")), bob(account("bob")), carla(account("carla")) {}

  // Creates the user through test control and keeps only the username and access token.
  Account account(const std::string& name) {
    auto created = standin.createUser(name, name + "@example.test");
    return {name, std::string(created.at("access").as_string())};
  }
  // Every call goes through api() and carries the account's access token as bearer.
  HttpResult call(const Account& who, const std::string& method, const std::string& path,
                  const json::value& body = nullptr) {
    return standin.request(method, api(path), body, who.token);
  }
  std::string createBlog(const Account& who, json::object body) {
    auto answer = call(who, "POST", "/blogs/v1/blog/create/", body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    // idOf lets the test use the blog id in paths whether it comes back as a number or a string.
    return idOf(answer.json.at("blog_id"));
  }
  // The post is created as a normal post (not a moment); subscribers=true marks it for paid
  // subscribers only.
  std::string newPost(const Account& who, const std::string& blog, json::value content,
                      bool subscribers = false) {
    auto answer =
        call(who, "POST", "/posts/v1/" + blog + "/post/create/",
             json::object{{"content", content}, {"is_moment", false}, {"only_for_subscribers", subscribers}});
    EXPECT_EQ(answer.status, 201) << answer.body;
    // On failure an empty id is returned rather than reading a post_id that is not there, so the
    // failure shows as the EXPECT above.
    return answer.status == 201 ? idOf(answer.json.at("post_id")) : std::string();
  }
  // Any non-200 answer becomes an empty feed, so size checks fail cleanly; tests that must see the
  // refusal status call the route directly.
  json::array feed(const Account& who, const std::string& blog) {
    auto answer = call(who, "GET", "/blogs/v1/blog/" + blog + "/feed/");
    return answer.status == 200 ? answer.json.at("data").as_array() : json::array{};
  }
  std::string saveKey(const Account& who, const std::string& n) {
    const std::string jwk = R"({"kty":"RSA","n":")" + n + R"(","e":"AQAB"})";
    EXPECT_EQ(call(who, "POST", "/key/v1/save/", json::object{{"data", {{"public_key", jwk}}}}).status, 201);
    return sha256Hex(n + ":AQAB");
  }
  // Opens /ws/<topic>/ and authenticates with the account's token as the first frame, merged with
  // any extra fields such as blog_id.
  std::unique_ptr<WebSocketClient> channel(const Account& who, const std::string& topic,
                                           json::object extra = {}) {
    auto socket = std::make_unique<WebSocketClient>(standin.port(), "/ws/" + topic + "/");
    extra["token"] = who.token;
    socket->send(json::serialize(extra));
    // Waiting for the acknowledgement before returning means the subscription is in place before
    // the test triggers the events it expects to hear about.
    EXPECT_EQ(socket->receive(), "Authentication successful.");
    return socket;
  }

  StandinProcess standin;
  // Tokens that outlive the month the paid subscription test moves the clock by.
  bool long_tokens = (standin.configure(json::object{{"access_lifetime_s", 400 * 24 * 3600}}), true);
  Account ann, bob, carla;
};

// An empty name and a 51-character name are both refused before a valid public blog is made.
TEST_F(StandinBlogsTest, PublicBlogsAreReadByAllWrittenByTheCreatorAndCommentedByFollowers) {
  EXPECT_EQ(
      call(ann, "POST", "/blogs/v1/blog/create/", json::object{{"blog_name", ""}, {"blog_description", "x"}})
          .status,
      400);
  EXPECT_EQ(call(ann, "POST", "/blogs/v1/blog/create/",
                 json::object{{"blog_name", std::string(51, 'n')}, {"blog_description", "x"}})
                .status,
            400);
  const auto blog =
      createBlog(ann, {{"blog_name", "Walks"}, {"blog_description", "Evening walks"}, {"is_public", true}});
  auto record = call(bob, "GET", "/blogs/v1/blog/" + blog + "/").json;
  EXPECT_EQ(record.at("creator"), "ann");
  EXPECT_EQ(record.at("is_creator"), false);
  EXPECT_EQ(record.at("is_subscribed"), false);
  // A fresh blog already counts one subscriber, its creator.
  EXPECT_EQ(record.at("subscribers_count"), 1);  // the creator follows his own blog

  const auto post = newPost(ann, blog, json::object{{"text", "First"}, {"media", json::array{}}});
  // Only the creator writes posts.
  EXPECT_EQ(
      call(bob, "POST", "/posts/v1/" + blog + "/post/create/", json::object{{"content", json::object{}}})
          .status,
      403);
  ASSERT_EQ(feed(bob, blog).size(), 1u);

  // Comments need a follower.
  const auto comment_path = "/comments/v1/" + blog + "/" + post + "/comment/create/";
  // Bob can read the post but his comment is refused until he follows the blog.
  EXPECT_EQ(call(bob, "POST", comment_path, json::object{{"content", json::object{{"text", "hi"}}}}).status,
            403);
  auto followed = call(bob, "POST", "/blogs/v1/blog/" + blog + "/follow/", json::object{});
  EXPECT_EQ(followed.json.at("is_subscribed"), true);
  EXPECT_EQ(followed.json.at("subscribers_count"), 2);
  // Text of blanks only is refused as empty.
  EXPECT_EQ(call(bob, "POST", comment_path, json::object{{"content", json::object{{"text", "   "}}}}).status,
            400);
  EXPECT_EQ(call(bob, "POST", comment_path, json::object{{"content", json::object{{"text", "hi"}}}}).status,
            201);
  // The creator's feed counts Bob's accepted comment on the post.
  EXPECT_EQ(feed(ann, blog).at(0).at("comments_num"), 1);
  // The creator never unfollows; a follower may.
  EXPECT_EQ(call(ann, "DELETE", "/blogs/v1/blog/" + blog + "/unfollow/").status, 400);
  EXPECT_EQ(call(bob, "DELETE", "/blogs/v1/blog/" + blog + "/unfollow/").json.at("subscribers_count"), 1);
  // Only the creator edits and deletes the blog.
  EXPECT_EQ(
      call(bob, "PATCH", "/blogs/v1/blog/" + blog + "/update/", json::object{{"blog_name", "Mine"}}).status,
      403);
  EXPECT_EQ(call(bob, "DELETE", "/blogs/v1/blog/" + blog + "/delete/").status, 403);
  EXPECT_EQ(
      call(ann, "PATCH", "/blogs/v1/blog/" + blog + "/update/", json::object{{"blog_name", "Long walks"}})
          .json.at("blog_name"),
      "Long walks");
}

// All three accounts save keys; Carla's is never used for an invitation, only to show keys alone
// grant nothing.
TEST_F(StandinBlogsTest, APrivateBlogKeepsOnlyEnvelopesAndHandsEachMemberHisWrappedKey) {
  const auto ann_fp = saveKey(ann, "annmodulus");
  const auto bob_fp = saveKey(bob, "bobmodulus");
  saveKey(carla, "carlamodulus");
  // No key for the creator: no private blog.
  EXPECT_EQ(call(ann, "POST", "/blogs/v1/blog/create/",
                 json::object{{"blog_name", "Flat"}, {"blog_description", "x"}, {"is_public", false}})
                .status,
            400);
  // Never private and paid at once.
  EXPECT_EQ(call(ann, "POST", "/blogs/v1/blog/create/",
                 json::object{{"blog_name", "Flat"},
                              {"blog_description", "x"},
                              {"is_public", false},
                              {"is_paid", true},
                              {"participants_keys", {{"ann", {{ann_fp, "wrapped-for-ann"}}}}}})
                .status,
            400);
  // A private blog is created with a map from username to {key digest: wrapped blog key}; each
  // member later sees only the entry for himself.
  const auto blog = createBlog(ann, {{"blog_name", "Flat"},
                                     {"blog_description", "x"},
                                     {"is_public", false},
                                     {"participants_keys", {{"ann", {{ann_fp, "wrapped-for-ann"}}}}}});
  EXPECT_EQ(call(ann, "GET", "/blogs/v1/blog/" + blog + "/").json.at("specific_key"),
            (json::object{{ann_fp, "wrapped-for-ann"}}));
  // Outsiders do not see it at all.
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog/" + blog + "/").status, 404);
  EXPECT_EQ(call(bob, "POST", "/blogs/v1/blog/" + blog + "/follow/", json::object{}).status, 404);

  // Readable content is refused; envelopes go in as they are.
  EXPECT_EQ(call(ann, "POST", "/posts/v1/" + blog + "/post/create/",
                 json::object{{"content", json::object{{"text", "in the clear"}}}})
                .status,
            400);
  const auto post =
      newPost(ann, blog, json::object{{"encrypt_data", "00112233445566778899aabbccddeeff+sealed"}});

  // Inviting needs every invitee's key; the invitee sees the record, accepts, and gets his own copy.
  EXPECT_EQ(
      call(ann, "POST", "/invites/v1/blog/" + blog + "/send/batch/", json::object{{"participants", {"bob"}}})
          .status,
      400);
  EXPECT_EQ(call(ann, "POST", "/invites/v1/blog/" + blog + "/send/batch/",
                 json::object{{"participants", {"bob"}}, {"participants_keys", {{"bob", {{"other", "x"}}}}}})
                .status,
            400);
  ASSERT_EQ(call(ann, "POST", "/invites/v1/blog/" + blog + "/send/batch/",
                 json::object{{"participants", {"bob"}},
                              {"participants_keys", {{"bob", {{bob_fp, "wrapped-for-bob"}}}}}})
                .status,
            201);
  // Invited but not yet accepted, Bob gets 403 on the feed rather than the 404 an outsider gets.
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog/" + blog + "/feed/").status, 403);
  auto sent = call(ann, "GET", "/invites/v1/blog/" + blog + "/sent/").json.as_array();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("user"), "bob");
  auto notifications = call(bob, "GET", "/notifications/v1/all/").json.at("data").as_array();
  ASSERT_FALSE(notifications.empty());
  // The newest notification is taken to be the invitation; its invite_id, not the blog id, goes
  // into the accept path.
  const auto invite = idOf(notifications.front().at("blog_invite").at("invite_id"));
  ASSERT_EQ(call(bob, "GET", "/invites/v1/blog/" + invite + "/accept/").status, 200);
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog/" + blog + "/").json.at("specific_key"),
            (json::object{{bob_fp, "wrapped-for-bob"}}));
  // After accepting, the feed hands Bob each post with his own wrapped key alongside the stored
  // envelope.
  auto items = feed(bob, blog);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("content"),
            (json::object{{"encrypt_data", "00112233445566778899aabbccddeeff+sealed"}}));
  EXPECT_EQ(items[0].at("specific_key"), (json::object{{bob_fp, "wrapped-for-bob"}}));
  // Comments of a private blog are envelopes too.
  const auto thread = "/comments/v1/" + blog + "/" + post + "/comment/create/";
  EXPECT_EQ(call(bob, "POST", thread, json::object{{"content", json::object{{"text", "plain"}}}}).status,
            400);
  EXPECT_EQ(
      call(bob, "POST", thread, json::object{{"content", json::object{{"encrypt_data", "00ff+sealed"}}}})
          .status,
      201);
  // Leaving takes his copy of the key with him.
  ASSERT_EQ(call(bob, "DELETE", "/blogs/v1/blog/" + blog + "/unfollow/").status, 200);
  // After leaving, Bob is an outsider again and the blog answers 404.
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog/" + blog + "/").status, 404);
}

TEST_F(StandinBlogsTest, PaidPostsNeedARunningSubscriptionThatExpires) {
  // A paid blog that is not private; the monthly price is echoed back as given.
  const auto blog = createBlog(
      ann, {{"blog_name", "Plans"}, {"blog_description", "x"}, {"is_paid", true}, {"monthly_price", 4.99}});
  EXPECT_EQ(call(ann, "GET", "/blogs/v1/blog/" + blog + "/").json.at("monthly_price"), 4.99);
  newPost(ann, blog, json::object{{"text", "for everyone"}});
  newPost(ann, blog, json::object{{"text", "for subscribers"}}, true);
  EXPECT_EQ(feed(ann, blog).size(), 2u);
  // Without a subscription Bob's feed holds only the post open to everyone.
  EXPECT_EQ(feed(bob, blog).size(), 1u);
  // Only some payment methods are accepted: "cash" is refused while "card" and "wallet" go
  // through.
  EXPECT_EQ(call(bob, "POST", "/blogs/v1/blog/" + blog + "/paid-subscription/buy/",
                 json::object{{"payment_method", "cash"}})
                .status,
            400);
  auto bought = call(bob, "POST", "/blogs/v1/blog/" + blog + "/paid-subscription/buy/",
                     json::object{{"payment_method", "card"}});
  // Buying also makes Bob a follower of the blog.
  EXPECT_EQ(bought.json.at("is_paid_subscribed"), true);
  EXPECT_EQ(bought.json.at("is_subscribed"), true);
  EXPECT_EQ(feed(bob, blog).size(), 2u);
  // Participants come back with the creator at index 0 and Bob at index 1.
  EXPECT_EQ(call(ann, "GET", "/blogs/v1/blog/" + blog + "/participants/").json.at(1).at("is_paid"), true);
  // A month later the subscription has run out.
  standin.advanceClock(31 * 24 * 3600);
  EXPECT_EQ(feed(bob, blog).size(), 1u);
  // Unfollowing ends a paid subscription with it.
  call(bob, "POST", "/blogs/v1/blog/" + blog + "/paid-subscription/buy/",
       json::object{{"payment_method", "wallet"}});
  EXPECT_EQ(feed(bob, blog).size(), 2u);
  auto left = call(bob, "DELETE", "/blogs/v1/blog/" + blog + "/unfollow/");
  EXPECT_EQ(left.json.at("is_paid_subscribed"), false);
  EXPECT_EQ(feed(bob, blog).size(), 1u);
}

TEST_F(StandinBlogsTest, ReactionsTagsBookmarksViewsAndTheSearchOrder) {
  const auto blog = createBlog(ann, {{"blog_name", "Walks"}, {"blog_description", "x"}});
  const auto first = newPost(ann, blog, json::object{{"text", "walk one"}});
  const auto second = newPost(ann, blog, json::object{{"text", "walk two"}});
  const auto post_path = "/posts/v1/" + blog + "/post/" + first + "/";
  // 99 is outside the accepted reactions and is refused.
  EXPECT_EQ(call(bob, "POST", post_path + "add-reaction/", json::object{{"reaction", 99}}).status, 400);
  call(bob, "POST", post_path + "add-reaction/", json::object{{"reaction", 1}});
  // Carla's reaction comes second, so the count is 2; her own entry is marked is_my.
  auto answer = call(carla, "POST", post_path + "add-reaction/", json::object{{"reaction", 6}}).json;
  EXPECT_EQ(answer.at("reactions_num"), 2);
  EXPECT_EQ(answer.at("reactions").at("6").at("is_my"), true);
  EXPECT_EQ(answer.at("reactions").at("6").at("mood"), 0);
  // One reaction per user: another one replaces it; removing takes it away.
  answer = call(carla, "POST", post_path + "add-reaction/", json::object{{"reaction", "1"}}).json;
  EXPECT_EQ(answer.at("reactions").at("1").at("count"), 2);
  // The removal path puts the blog before the post id in this order, unlike the add path.
  answer = call(carla, "DELETE", "/posts/v1/post/" + blog + "/remove-reaction/" + first + "/").json;
  EXPECT_EQ(answer.at("reactions_num"), 1);

  // %20 is an encoded space, so the stored tag name is "my tag"; adding it again to the same post
  // is refused.
  EXPECT_EQ(call(bob, "GET", "/posts/v1/post/" + first + "/tag/my%20tag/add/").status, 200);
  auto again = call(bob, "GET", "/posts/v1/post/" + first + "/tag/my%20tag/add/");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json.at("detail"), "This tag has already been assigned");
  EXPECT_EQ(call(bob, "GET", "/posts/v1/post/" + first + "/tags/all/").json.at(0).at("tag_name"), "my tag");

  EXPECT_EQ(call(bob, "POST", "/bookmarks/v1/post/" + blog + "/" + first + "/add/", json::object{}).status,
            200);
  // Bookmarks belong to the reader: Bob's bookmark shows for him and not for Ann.
  EXPECT_EQ(call(bob, "GET", post_path).json.at("is_bookmarked"), true);
  EXPECT_EQ(call(ann, "GET", post_path).json.at("is_bookmarked"), false);
  call(bob, "POST", "/posts/v1/post/" + first + "/views/add/", json::object{});
  EXPECT_EQ(call(bob, "GET", post_path).json.at("views_count"), 1);

  // Both posts contain "walk"; flags change only the order of the result.
  auto search = [&](const std::string& flags) {
    std::vector<std::string> ids;
    const json::value found =
        call(bob, "GET", "/blogs/v1/blog/" + blog + "/feed/search/?search_term=walk" + flags).json.at("data");
    for (const auto& p : found.as_array())
      ids.push_back(idOf(p.at("post_id")));
    return ids;
  };
  // Default order is newest first; oldest_first reverses it; most_liked puts the post with Bob's
  // remaining reaction ahead of the one with none.
  EXPECT_EQ(search(""), (std::vector<std::string>{second, first}));
  EXPECT_EQ(search("&oldest_first=1"), (std::vector<std::string>{first, second}));
  EXPECT_EQ(search("&most_liked=1"), (std::vector<std::string>{first, second}));

  // The achievements count what was done here: Ann's posts and their views, Bob's reaction.
  const auto points = [&](const Account& who) {
    return call(who, "GET", "/utils/v1/achievements-info/").json.at("points_json").as_object();
  };
  // Ann gets points for her two posts and for Bob's view of her post; Bob gets one for his
  // reaction and none for posts, since he wrote none.
  EXPECT_EQ(points(ann).at("create_post"), 2);
  EXPECT_EQ(points(ann).at("viewed_post"), 1);
  EXPECT_EQ(points(bob).at("add_reaction_to_post"), 1);
  EXPECT_FALSE(points(bob).contains("create_post"));
}

TEST_F(StandinBlogsTest, NewPostsAndCommentsAreAnnouncedToTheirReaders) {
  const auto blog = createBlog(ann, {{"blog_name", "Walks"}, {"blog_description", "x"}});
  call(bob, "POST", "/blogs/v1/blog/" + blog + "/follow/", json::object{});
  // Bob listens to this blog, Carla to a blog id no post goes to, Bob to his overall feed, and
  // Carla to comments.
  auto blog_channel = channel(bob, "new-blog-posts", {{"blog_id", std::stoll(blog)}});
  auto other_blog = channel(carla, "new-blog-posts", {{"blog_id", 99999}});
  auto feed_channel = channel(bob, "new-feed-posts");
  auto comments = channel(carla, "comments");

  const auto post = newPost(ann, blog, json::object{{"text", "news"}});
  EXPECT_EQ(parse(blog_channel->receive()), (json::object{{"new_posts", 1}}));
  EXPECT_EQ(parse(feed_channel->receive()), (json::object{{"new_posts", 1}}));
  // A short 300 ms wait is enough to show that no frame went to the unrelated blog's listener
  // without slowing the test by the default 10 s.
  EXPECT_EQ(other_blog->receive(std::chrono::milliseconds(300)), std::nullopt);
  // Bob's feed counter is 1 after one new post and goes back to 0 once he reads his following-list
  // feed.
  EXPECT_EQ(call(bob, "GET", "/counters/v1/get/all/").json.at("data").at("blogs_feed"), 1);
  call(bob, "GET", "/blogs/v1/following-list/feed/");
  EXPECT_EQ(call(bob, "GET", "/counters/v1/get/all/").json.at("data").at("blogs_feed"), 0);

  auto created = call(bob, "POST", "/comments/v1/" + blog + "/" + post + "/comment/create/",
                      json::object{{"content", json::object{{"text", "nice"}}}});
  // The comment frame carries the same id the create call returned and the comment's content.
  auto frame = parse(comments->receive());
  EXPECT_EQ(frame.at("comment_id"), created.json.at("comment_id"));
  EXPECT_EQ(frame.at("content").at("text"), "nice");
  // The post's author hears of it.
  auto notifications = call(ann, "GET", "/notifications/v1/all/").json.at("data").as_array();
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(idOf(notifications.front().at("comment").at("post")), post);
  // Deleting notifications by post id removes the comment notification Ann got for it.
  ASSERT_EQ(call(ann, "DELETE", "/notifications/v1/comment/" + post + "/delete/").status, 200);
  EXPECT_TRUE(call(ann, "GET", "/notifications/v1/all/").json.at("data").as_array().empty());
  // Once Ann blocked Bob, his comments reach the post but not her.
  ASSERT_EQ(call(ann, "POST", "/blocked-users/v1/add/", json::object{{"blocked", "bob"}}).status, 201);
  ASSERT_EQ(call(bob, "POST", "/comments/v1/" + blog + "/" + post + "/comment/create/",
                 json::object{{"content", json::object{{"text", "still here"}}}})
                .status,
            201);
  // Ann blocked Bob, so his new comment is accepted but adds no notification for her.
  EXPECT_TRUE(call(ann, "GET", "/notifications/v1/all/").json.at("data").as_array().empty());
  ASSERT_EQ(call(ann, "DELETE", "/blocked-users/v1/bob/delete/").status, 200);
  // The blocked comment still went out on the comments channel; this read discards that frame so
  // the next receive gets the edit frame.
  parse(comments->receive());

  // Editing keeps a history; deleting the post tells the readers.
  const auto comment = idOf(created.json.at("comment_id"));
  call(bob, "PATCH", "/comments/v1/comment/" + comment + "/update/",
       json::object{{"content", json::object{{"text", "nicer"}}}});
  EXPECT_EQ(parse(comments->receive()).at("is_edited"), true);
  // The history entry is added by a separate call with the previous content; the edit alone is not
  // checked to record it.
  call(bob, "POST", "/comments/v1/" + blog + "/" + post + "/comment/" + comment + "/history/add/",
       json::object{{"previous_content", json::object{{"text", "nice"}}}});
  EXPECT_EQ(call(bob, "GET", "/comments/v1/" + blog + "/" + post + "/comment/" + comment + "/history/")
                .json.at(0)
                .at("previous_content")
                .at("text"),
            "nice");
  // Deleting the post sends a frame whose content carries the action "deleted post".
  ASSERT_EQ(call(ann, "DELETE", "/posts/v1/" + blog + "/post/" + post + "/delete/").status, 200);
  EXPECT_EQ(parse(comments->receive()).at("content").at("action"), "deleted post");
}

TEST_F(StandinBlogsTest, BookmarksListEveryKindNewestFirstWithWhatTheReaderMayStillRead) {
  const auto blog = createBlog(ann, {{"blog_name", "Walks"}, {"blog_description", "x"}});
  const auto post = newPost(ann, blog, json::object{{"text", "walk"}});
  ASSERT_EQ(call(bob, "POST", "/bookmarks/v1/post/" + blog + "/" + post + "/add/", json::object{}).status, 200);
  // Each clock step of 5 s gives the three bookmarks distinct times, so the newest-first order
  // below is fixed.
  standin.advanceClock(5);
  auto chat = call(ann, "POST", "/chats/v1/chat/create/",
                   json::object{{"chat_name", "Hike"}, {"participants", {"bob"}}, {"is_public", false}});
  ASSERT_EQ(chat.status, 201) << chat.body;
  const std::string chat_id(chat.json.at("chat_id").as_string());
  auto message = call(ann, "POST", "/messages/v1/message/" + chat_id + "/create/",
                      json::object{{"content", json::object{{"text", "meet at nine"}}}});
  const auto message_id = idOf(message.json.at("message_id"));
  ASSERT_EQ(call(bob, "POST", "/bookmarks/v1/message/" + chat_id + "/" + message_id + "/add/").status, 200);
  standin.advanceClock(5);
  call(bob, "POST", "/blogs/v1/blog/" + blog + "/follow/", json::object{});
  auto comment = call(bob, "POST", "/comments/v1/" + blog + "/" + post + "/comment/create/",
                      json::object{{"content", json::object{{"text", "nice"}}}});
  const auto comment_id = idOf(comment.json.at("comment_id"));
  ASSERT_EQ(call(bob, "POST", "/bookmarks/v1/comment/" + post + "/" + comment_id + "/add/").status, 200);

  // Lists the "type" of each entry in a bookmark list, in the order returned.
  const auto types = [&](const Account& who, const std::string& list) {
    std::vector<std::string> out;
    auto answer = call(who, "GET", "/bookmarks/v1/" + list + "/");
    EXPECT_EQ(answer.status, 200) << answer.body;
    for (const auto& entry : answer.json.as_array()) out.emplace_back(entry.at("type").as_string());
    return out;
  };
  // Comment, message, post: the reverse of the order in which Bob bookmarked them.
  EXPECT_EQ(types(bob, "all"), (std::vector<std::string>{"comment", "message", "post"}));
  const auto all = call(bob, "GET", "/bookmarks/v1/all/").json.as_array();
  EXPECT_EQ(idOf(all[0].at("bookmarked_comment").at("comment_id")), comment_id);
  EXPECT_EQ(all[1].at("bookmarked_message").at("chat_name"), "Hike");
  EXPECT_EQ(all[1].at("bookmarked_message").at("is_chat_public"), false);
  EXPECT_EQ(all[1].at("bookmarked_message").at("content").at("text"), "meet at nine");
  EXPECT_EQ(idOf(all[2].at("bookmarked_post").at("post_id")), post);
  EXPECT_EQ(all[2].at("bookmarked_post").at("is_bookmarked"), true);
  // The comment's bookmark time sorts after the message's; both are compared as strings.
  EXPECT_GT(all[0].at("bookmark_datetime").as_string(), all[1].at("bookmark_datetime").as_string());
  EXPECT_EQ(types(bob, "posts/all"), (std::vector<std::string>{"post"}));
  EXPECT_EQ(types(bob, "messages/all"), (std::vector<std::string>{"message"}));
  EXPECT_EQ(types(bob, "comments/all"), (std::vector<std::string>{"comment"}));
  EXPECT_TRUE(types(bob, "events/all").empty());
  // Bookmarks are their owner's alone.
  EXPECT_TRUE(types(ann, "all").empty());
  // Carla with no bookmarks gets 200 and an empty answer, while a request without a token gets
  // 401.
  EXPECT_EQ(call(carla, "GET", "/bookmarks/v1/all/", nullptr).status, 200);
  EXPECT_EQ(standin.request("GET", api("/bookmarks/v1/all/"), nullptr, "").status, 401);

  // Having left the chat, Bob no longer gets its message through his bookmarks.
  ASSERT_EQ(call(bob, "DELETE", "/chats/v1/chat/" + chat_id + "/leave/").status, 200);
  // Leaving the chat drops its message from Bob's bookmark list; the other two stay.
  EXPECT_EQ(types(bob, "all"), (std::vector<std::string>{"comment", "post"}));

  ASSERT_EQ(call(bob, "DELETE", "/bookmarks/v1/all/remove/").status, 200);
  EXPECT_TRUE(types(bob, "all").empty());
  // Removing all bookmarks also clears the post's is_bookmarked flag for Bob.
  EXPECT_EQ(call(bob, "GET", "/posts/v1/" + blog + "/post/" + post + "/").json.at("is_bookmarked"), false);
}

TEST_F(StandinBlogsTest, FeedCategoriesAreTheirOwnersAndTheirFeedShowsOnlyReadablePosts) {
  const auto walks = createBlog(ann, {{"blog_name", "Walks"}, {"blog_description", "x"}});
  const auto plans = createBlog(
      ann, {{"blog_name", "Plans"}, {"blog_description", "x"}, {"is_paid", true}, {"monthly_price", 2.5}});
  const auto walk = newPost(ann, walks, json::object{{"text", "walk"}});
  const auto open_plan = newPost(ann, plans, json::object{{"text", "for everyone"}});
  // Plans now holds an open post and a subscribers-only post; Bob never pays, so the latter must
  // not show in his category feeds.
  newPost(ann, plans, json::object{{"text", "for subscribers"}}, true);
  const auto create = [&](const Account& who, json::object body) {
    return call(who, "POST", "/blogs/v1/blog-directory/create/", body);
  };
  // Only followed blogs, at least one, and a name.
  EXPECT_EQ(create(bob, {{"name", "News"}, {"blogs_to_add", {std::stoll(walks)}}, {"avatar", ""}}).status, 400);
  call(bob, "POST", "/blogs/v1/blog/" + walks + "/follow/", json::object{});
  call(bob, "POST", "/blogs/v1/blog/" + plans + "/follow/", json::object{});
  EXPECT_EQ(create(bob, {{"name", "News"}, {"blogs_to_add", json::array{}}, {"avatar", ""}}).status, 400);
  EXPECT_EQ(create(bob, {{"name", ""}, {"blogs_to_add", {std::stoll(walks)}}, {"avatar", ""}}).status, 400);
  auto news = create(bob, {{"name", "News"}, {"blogs_to_add", {std::stoll(walks)}}, {"avatar", ""}});
  ASSERT_EQ(news.status, 201) << news.body;
  const auto news_id = idOf(news.json.at("id"));
  EXPECT_EQ(news.json.at("blogs").as_array().size(), 1u);
  auto more = create(bob, {{"name", "Plans"}, {"blogs_to_add", {plans}}, {"avatar", "http://x/a.png"}});
  ASSERT_EQ(more.status, 201) << more.body;
  const auto plans_id = idOf(more.json.at("id"));

  // Returns the post ids of the combined feed, or the status alone as a one-element list when the
  // answer is not 200, so a refusal shows up as a readable mismatch.
  const auto feedIds = [&](const Account& who, json::array ids) {
    std::vector<std::string> out;
    auto answer = call(who, "POST", "/blogs/v1/blog-directory/feed/", json::object{{"blog_directories", ids}});
    if (answer.status != 200) return std::vector<std::string>{std::to_string(answer.status)};
    for (const auto& p : answer.json.at("data").as_array()) out.push_back(idOf(p.at("post_id")));
    return out;
  };
  // The combined feed has the posts of both, newest first, but never the subscribers' post.
  EXPECT_EQ(feedIds(bob, {std::stoll(news_id), std::stoll(plans_id)}),
            (std::vector<std::string>{open_plan, walk}));
  EXPECT_EQ(feedIds(bob, {news_id}), (std::vector<std::string>{walk}));
  // Another user's category is not there for Carla: not its record, feed, change or removal.
  EXPECT_EQ(feedIds(carla, {std::stoll(news_id)}), (std::vector<std::string>{"404"}));
  EXPECT_EQ(call(carla, "GET", "/blogs/v1/blog-directory/" + news_id + "/").status, 404);
  EXPECT_EQ(call(carla, "PATCH", "/blogs/v1/blog-directory/update/" + news_id + "/", json::object{{"name", "x"}})
                .status,
            404);
  EXPECT_EQ(call(carla, "DELETE", "/blogs/v1/blog-directory/remove/" + news_id + "/").status, 404);
  EXPECT_TRUE(call(carla, "GET", "/blogs/v1/blog-directory/list/").json.as_array().empty());

  auto updated = call(bob, "PATCH", "/blogs/v1/blog-directory/update/" + news_id + "/",
                      json::object{{"name", "Daily"}, {"blogs_to_add", {std::stoll(plans), std::stoll(walks)}}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.json.at("name"), "Daily");
  EXPECT_EQ(idOf(updated.json.at("blogs").at(0).at("blog_id")), plans);
  // "dai" finds the category named "Daily", so the search matches part of the name and ignores
  // case.
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog-directory/search/?search_term=dai").json.as_array().size(), 1u);
  EXPECT_TRUE(call(bob, "GET", "/blogs/v1/blog-directory/search/?search_term=zzz").json.as_array().empty());
  ASSERT_EQ(call(bob, "DELETE", "/blogs/v1/blog-directory/remove/" + news_id + "/").status, 200);
  EXPECT_EQ(call(bob, "GET", "/blogs/v1/blog-directory/list/").json.as_array().size(), 1u);
  ASSERT_EQ(call(bob, "DELETE", "/blogs/v1/blog-directory/remove/all/").status, 200);
  EXPECT_TRUE(call(bob, "GET", "/blogs/v1/blog-directory/list/").json.as_array().empty());
}

TEST_F(StandinBlogsTest, MomentsOfFollowedBlogsAreAnnouncedLikedAndExpire) {
  const auto blog = createBlog(ann, {{"blog_name", "Clips"}, {"blog_description", "x"}});
  call(bob, "POST", "/blogs/v1/blog/" + blog + "/follow/", json::object{});
  // Bob follows before subscribing, so the moment counts as from a followed blog.
  auto moments_channel = channel(bob, "new-moments");
  auto created = call(ann, "POST", "/posts/v1/" + blog + "/post/create/",
                      json::object{{"content", {{"media", "http://x/clip.mp4"}, {"text", "hi"}, {"poster", ""}}},
                                   {"is_moment", true}});
  ASSERT_EQ(created.status, 201) << created.body;
  const auto moment = idOf(created.json.at("post_id"));
  EXPECT_EQ(parse(moments_channel->receive()), (json::object{{"new_moments", 1}}));
  const auto moments = [&](const Account& who) {
    return call(who, "GET", "/blogs/v1/feed/moments/").json.at("data").as_array();
  };
  ASSERT_EQ(moments(bob).size(), 1u);
  // Moments reach only followers of the blog, and never appear in the blog's feed.
  EXPECT_TRUE(moments(carla).empty());           // not a follower
  EXPECT_TRUE(feed(bob, blog).empty());          // moments stay out of the feeds
  // The reaction is sent as the string "10" and is reported back under that key.
  auto liked = call(bob, "POST", "/posts/v1/" + blog + "/post/" + moment + "/add-reaction/",
                    json::object{{"reaction", "10"}});
  EXPECT_EQ(liked.json.at("reactions").at("10").at("is_my"), true);
  EXPECT_EQ(moments(bob).at(0).at("reactions_num"), 1);
  // 25 hours later the moment is no longer listed.
  standin.advanceClock(25 * 3600);
  EXPECT_TRUE(moments(bob).empty());
}

}  // namespace
}  // namespace velmora::standin::testing
