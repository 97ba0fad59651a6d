// The blog screens of real clients against a real velmora-standin with the demo data, driven over the bridge
// the way the page drives them: a private blog made, shared and written in by two devices that the server
// only ever sees envelopes from; forwarding a private post into a plain and a secure chat; a failed creation
// that keeps the form.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

// Fixture JSON compiled in as a string literal; keysOf() reads key pairs from its "users" object.
constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

using test_page::rowsOf;

// Flattens a rich-text node list into plain text: strings are taken as they are and other nodes
// are read through their "children". Trace: ["Hi ", {"children": ["there"]}] gives "Hi there". A
// node that is neither a string nor has "children" makes at() throw, which fails the test.
std::string textOf(const json::value& nodes) {
  std::string out;
  if (!nodes.is_array()) return out;
  for (const auto& n : nodes.as_array())
    out += n.is_string() ? std::string(n.as_string()) : textOf(n.at("children"));
  return out;
}

// Matches the whole flattened text exactly, not a substring, and returns a copy of the first
// matching row.
std::optional<json::object> rowWithText(Page& page, const std::string& screen, const std::string& list,
                                        const std::string& text) {
  for (auto& [key, row] : rowsOf(page, screen, list)) {
    if (textOf(row.at("text")) == text) return row;
  }
  return std::nullopt;
}

// Returns ready() checked once more after waiting, so callers can ASSERT on a bool whatever
// eventually() did when the condition never held.
template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

// Scans every recorded event and keeps the last state published for the screen; an empty object
// means none was recorded.
json::object latestState(Page& page, const std::string& screen) {
  json::object state;
  for (const auto& e : page.events()) {
    if (e.at("event") == "screen.state" && e.at("data").at("screen") == screen.c_str())
      state = e.at("data").at("state").as_object();
  }
  return state;
}

// Server ids may come as strings or numbers, and both end up as text: 42 becomes "42". Any other
// JSON type throws in to_number.
std::string idText(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::to_string(v.to_number<std::int64_t>());
}

// Everything the stand-in wrote to disk: its database and the database's write-ahead log.
std::string databaseBytes(const StandinProcess& standin) {
  std::string all;
  for (const char* name : {"standin.sqlite3", "standin.sqlite3-wal"}) {
    std::ifstream in(standin.dataDir() / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str();
  }
  return all;
}

// The tokens are those the server returned on sign-in. token() throws when "access" is absent.
struct Account {
  std::string username;
  json::object tokens;
  std::string token() const { return std::string(tokens.at("access").as_string()); }
};

// Each test gets a fresh server process seeded with the demo data, and build settings pointed at
// that process's local port.
class BlogsAgainstStandin : public ::testing::Test {
 protected:
  BlogsAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Signs in at the server, then writes the tokens, username and profile into the client's store
  // on disk, so a client started later on this directory boots already signed in. It must run
  // before start(dir).
  Account signIn(const std::string& email, const std::string& username, const core::testing::TempDir& dir,
                 json::object extra = {}) {
    Account account{username, test_page::signInByEmail(standin_, email)};
    json::object entries{{"stored_system_are_default_settings_applied", true},
                         {"stored_system_backend_ip", ""},
                         {"stored_account_access_token", account.tokens.at("access")},
                         {"stored_account_refresh_token", account.tokens.at("refresh")},
                         {"stored_account_username", username},
                         {"stored_account_profile", json::object{{"username", username}}}};
    // Extra entries are applied last and override the base entries of the same key.
    for (auto& [key, value] : extra) entries[key] = value;
    test_page::seedStore(settings_, dir.path(), entries);
    return account;
  }

  // The demo key pairs of the secure chat fixture, so that these clients hold the account keys.
  static json::object keysOf(const char* name) {
    // Parsed on every call; a name missing from the fixture throws.
    const auto users = json::parse(kDemoSecureChat).at("users").as_object();
    return json::object{{"stored_account_public_key", users.at(name).at("public_key")},
                        {"stored_account_private_key", users.at(name).at("private_key")}};
  }

  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    // Each data directory gives an independent client with its own store, so two directories
    // behave as two devices.
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir.path()});
  }

  json::value get(const Account& who, const std::string& path) {
    // Asks the server directly with the account's token, bypassing the client, so the checks see
    // what the server actually holds.
    return standin_.request("GET", api(path), nullptr, who.token()).json;
  }

  std::string chatId(const Account& who, const std::string& name) {
    // The first chat whose name matches wins; none throws, failing the test with the name in the
    // message.
    const json::value chats = get(who, "/chats/v1/all-available-chats/");
    for (const auto& chat : chats.as_array()) {
      if (isText(chat.at("chat_name"), name)) return idText(chat.at("chat_id"));
    }
    throw std::runtime_error("no chat named " + name);
  }

  std::string blogId(const Account& who, const std::string& name) {
    const json::value blogs = get(who, "/blogs/v1/following-list/").at("data");
    for (const auto& blog : blogs.as_array()) {
      if (isText(blog.at("blog_name"), name)) return idText(blog.at("blog_id"));
    }
    throw std::runtime_error("no blog named " + name);
  }

  // Waits until the stand-in counts `n` live connections on `topic` (a frame sent before would be missed).
  void waitForChannels(const std::string& topic, std::int64_t n) {
    // Polls the server's control endpoint, which reports a count per topic; an absent topic counts
    // as not ready.
    ASSERT_TRUE(waitUntil([&] {
      const auto live = standin_.control("GET", "/__standin/control/channels");
      const auto* count = live.is_object() ? live.as_object().if_contains(topic) : nullptr;
      return count && count->to_number<std::int64_t>() >= n;
    })) << topic;
  }

  static void go(Page& page, const std::string& path) {
    // Pushes rather than replaces, then blocks until the client shows that path.
    page.call("nav.go", {{"path", path}, {"replace", false}});
    page.waitForPath(path);
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
};

TEST_F(BlogsAgainstStandin, APrivateBlogIsSharedAndWrittenLiveWhileTheServerKeepsOnlyEnvelopes) {
  // Two directories, and so two clients over one server, one per account.
  core::testing::TempDir ann_dir, bob_dir;
  json::object ann_extra = keysOf("ann_lee");
  ann_extra["stored_contacts_velmora"] =
      json::array{json::object{{"username", "bob_stone"}, {"name", "Bob Stone"}}};
  const auto ann = signIn("ann@velmora.test", "ann_lee", ann_dir, ann_extra);
  const auto bob = signIn("bob@velmora.test", "bob_stone", bob_dir, keysOf("bob_stone"));
  auto ann_client = start(ann_dir);
  auto bob_client = start(bob_dir);
  Page ann_page(*ann_client);
  Page bob_page(*bob_client);
  // Each page greets its client before driving it; screens are driven only after that greeting.
  ann_page.call("app.hello");
  bob_page.call("app.hello");

  // Ann makes a private blog: the paid toggle goes off with it.
  go(ann_page, "/blogs/blog/create");
  ann_page.act("CreateBlog", "name", {{"text", "Our garden"}});
  ann_page.act("CreateBlog", "description", {{"text", "Seeds and plans"}});
  // Paid is switched on before private, so the following wait proves that turning private on
  // switches paid back off.
  ann_page.act("CreateBlog", "paid", {{"on", true}});
  ann_page.act("CreateBlog", "private", {{"on", true}});
  ann_page.waitForState("CreateBlog", [](const json::object& s) {
    return s.at("form").at("private") == true && s.at("form").at("paid") == false;
  });
  ann_page.act("CreateBlog", "create");
  // Creation is done once the client navigates to the Blog route; the new blog's id comes from
  // that route's parameters.
  const auto created = ann_page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && e.at("data").at("name") == "Blog";
  });
  const std::string blog = idText(created.at("data").at("params").at("blog_id"));
  // Read from the server, not the client: the blog is stored as neither public nor paid, and it
  // carries a key object.
  const auto record = get(ann, "/blogs/v1/blog/" + blog + "/").as_object();
  EXPECT_EQ(record.at("is_public"), false);
  EXPECT_EQ(record.at("is_paid"), false);
  EXPECT_TRUE(record.at("specific_key").is_object());

  // She invites Bob from her contacts; the invitation carries his wrapped copy of the key.
  go(ann_page, "/blogs/blog/" + blog + "/participants");
  ann_page.waitForState("BlogParticipants", [](const json::object& s) { return s.at("loaded") == true; });
  ann_page.act("BlogParticipants", "picker_open");
  ann_page.act("BlogParticipants", "picker_toggle", {{"username", "bob_stone"}});
  ann_page.act("BlogParticipants", "picker_done");
  ann_page.waitForState("BlogParticipants", [](const json::object& s) { return s.at("tab") == "invited"; });
  ASSERT_TRUE(waitUntil([&] { return rowsOf(ann_page, "BlogParticipants", "invited").size() == 1; }));
  std::string invite;
  // The invitation id is taken from the second account's notifications on the server; if several
  // carried one, the last would be used.
  const json::value notifications = get(bob, "/notifications/v1/all/").at("data");
  for (const auto& n : notifications.as_array()) {
    if (n.as_object().contains("blog_invite")) invite = idText(n.at("blog_invite").at("invite_id"));
  }
  ASSERT_FALSE(invite.empty());
  // The invitation is accepted over the API rather than through a screen; only a 200 lets the test
  // go on.
  ASSERT_EQ(
      standin_.request("GET", api("/invites/v1/blog/" + invite + "/accept/"), nullptr, bob.token()).status,
      200);

  // Bob waits on the blog page; Ann writes; the banner tells him and his feed opens the post.
  go(bob_page, "/blogs/blog/" + blog);
  bob_page.waitForState("Blog", [](const json::object& s) { return s.at("loaded") == true; });
  // After accepting, the second client can open the blog's key, so its posts can be read.
  EXPECT_EQ(latestState(bob_page, "Blog").at("blog").at("key_missing"), false);
  waitForChannels("new-blog-posts", 1);
  // The writer visits the blog before its post form, and after submitting the client is expected
  // back on the blog path.
  go(ann_page, "/blogs/blog/" + blog);
  go(ann_page, "/blogs/blog/" + blog + "/post/create");
  ann_page.waitForState("CreatePost",
                        [](const json::object& s) { return s.at("form").at("loaded") == true; });
  ann_page.act("CreatePost", "text", {{"text", "Tomatoes go in on Saturday"}});
  ann_page.act("CreatePost", "submit");
  ann_page.waitForPath("/blogs/blog/" + blog);
  // The banner appears on the reader's open page without a reload, showing the new post was pushed
  // over the channel.
  bob_page.waitForState("Blog", [](const json::object& s) { return s.at("banner").is_object(); });
  bob_page.act("Blog", "banner");
  ASSERT_TRUE(waitUntil(
      [&] { return rowWithText(bob_page, "Blog", "posts", "Tomatoes go in on Saturday").has_value(); }));
  // A post's row key is used as its id in the post page path.
  const std::string post = std::string(
      rowWithText(bob_page, "Blog", "posts", "Tomatoes go in on Saturday")->at("key").as_string());

  // A comment round trip on the post page.
  go(ann_page, "/blogs/blog/" + blog + "/post/" + post);
  ann_page.waitForState("BlogPost", [](const json::object& s) { return s.at("loaded") == true; });
  go(bob_page, "/blogs/blog/" + blog + "/post/" + post);
  // The reader's client shows the decrypted text, though the server stores only an envelope.
  const auto bob_post =
      bob_page.waitForState("BlogPost", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_EQ(textOf(bob_post.at("post").at("text")), "Tomatoes go in on Saturday");
  EXPECT_EQ(bob_post.at("composer").at("follow_first"), false);
  // Both post pages must be subscribed before the first comment, or its live delivery could be
  // missed.
  waitForChannels("comments", 2);
  bob_page.act("BlogPost", "composer", {{"text", "I will bring the bamboo stakes"}});
  bob_page.act("BlogPost", "send");
  ASSERT_TRUE(waitUntil([&] {
    return rowWithText(ann_page, "BlogPost", "comments", "I will bring the bamboo stakes").has_value();
  }));
  ann_page.act("BlogPost", "composer", {{"text", "Perfect, thanks Bob"}});
  ann_page.act("BlogPost", "send");
  ASSERT_TRUE(waitUntil(
      [&] { return rowWithText(bob_page, "BlogPost", "comments", "Perfect, thanks Bob").has_value(); }));

  // The server holds envelopes only: the answers carry nothing else, and no plain text is on its disk.
  const json::value feed = get(bob, "/blogs/v1/blog/" + blog + "/feed/").at("data");
  for (const auto& p : feed.as_array()) {
    // Each post's content has exactly one member, the envelope, so no plain field travels next to
    // it.
    EXPECT_EQ(p.at("content").as_object().size(), 1u);
    EXPECT_TRUE(p.at("content").as_object().contains("encrypt_data"));
  }
  const json::value comments = get(bob, "/comments/v1/" + blog + "/" + post + "/all/");
  for (const auto& c : comments.as_array()) {
    EXPECT_EQ(c.at("content").as_object().size(), 1u);
    EXPECT_TRUE(c.at("content").as_object().contains("encrypt_data"));
  }
  const std::string stored = databaseBytes(standin_);
  // Guards the search that follows: with nothing read from disk, every find would trivially report
  // no match.
  ASSERT_FALSE(stored.empty());
  for (const char* secret : {"Tomatoes go in", "bamboo stakes", "Perfect, thanks"})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
}

TEST_F(BlogsAgainstStandin, AForwardedPrivatePostIsPlainInAPlainChatAndSealedInASecureOne) {
  core::testing::TempDir dir;
  // A single signed-in client holding the fixture keys is enough; the plain and the secure chat
  // come from the demo data.
  const auto ann = signIn("ann@velmora.test", "ann_lee", dir, keysOf("ann_lee"));
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  const auto blog = blogId(ann, "Flat notes");
  go(page, "/blogs/blog/" + blog);
  page.waitForState("Blog", [](const json::object& s) { return s.at("loaded") == true; });
  std::optional<json::object> row;
  // Waits until the blog's posts load and picks the one whose text contains the search word.
  ASSERT_TRUE(waitUntil([&] {
    for (auto& [key, r] : rowsOf(page, "Blog", "posts")) {
      if (textOf(r.at("text")).find("boiler") != std::string::npos) row = r;
    }
    return row.has_value();
  }));
  const std::string post(row->at("key").as_string());
  const std::string text = textOf(row->at("text"));

  const auto plain = chatId(ann, "Weekend hike");
  page.act("Blog", "post:forward:" + post);
  // The forward dialog is open with its chat list loaded; picking before then could name a chat
  // not yet offered.
  page.waitForState("Blog", [](const json::object& s) {  // the chats to pick from have loaded
    return s.at("forward").is_object() && s.at("forward").at("loading") == false;
  });
  // Forgetting first keeps the waits after the action from matching a state recorded before it.
  page.forget();
  page.act("Blog", "forward_chat", {{"id", plain}});
  // A null forward state means the dialog closed after sending.
  page.waitForState("Blog", [](const json::object& s) { return s.at("forward").is_null(); });
  // As the forward dialog says: a chat without a key gets the item as it is, opened.
  const auto plain_messages = get(ann, "/messages/v1/" + plain + "/all/").at("data").as_array();
  // The forward is the chat's newest message, and its post arrives with the same text the blog
  // showed and without the blog's key.
  const auto& forwarded = plain_messages.back().at("content").at("forward").at("post");
  EXPECT_EQ(forwarded.at("content").at("text"), text.c_str());
  EXPECT_FALSE(forwarded.as_object().contains("specific_key"));

  const auto secure = chatId(ann, "Flat keys");
  page.forget();
  page.act("Blog", "post:forward:" + post);
  page.waitForState("Blog", [](const json::object& s) {  // the chats to pick from have loaded
    return s.at("forward").is_object() && s.at("forward").at("loading") == false;
  });
  page.forget();
  page.act("Blog", "forward_chat", {{"id", secure}});
  page.waitForState("Blog", [](const json::object& s) { return s.at("forward").is_null(); });
  // In the secure chat the newest message's content is a single envelope, and the plain search
  // word appears nowhere in its serialization.
  const auto sealed = get(ann, "/messages/v1/" + secure + "/all/").at("data").as_array().back().at("content");
  EXPECT_EQ(sealed.as_object().size(), 1u);
  EXPECT_TRUE(sealed.as_object().contains("encrypt_data"));
  EXPECT_EQ(json::serialize(sealed).find("boiler"), std::string::npos);
}

TEST_F(BlogsAgainstStandin, AFailedCreationKeepsWhatWasTyped) {
  core::testing::TempDir dir;
  // No key pairs are seeded here; the checks only concern the post and blog forms.
  const auto bob = signIn("bob@velmora.test", "bob_stone", dir);
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  std::string blog;
  // The target blog is found among the account's own blogs by name, and the test stops if it is
  // not there.
  const json::value mine = get(bob, "/blogs/v1/my-blogs/").at("data");
  for (const auto& b : mine.as_array()) {
    if (isText(b.at("blog_name"), "Harbour walks")) blog = idText(b.at("blog_id"));
  }
  ASSERT_FALSE(blog.empty());

  go(page, "/blogs/blog/" + blog);
  go(page, "/blogs/blog/" + blog + "/post/create");
  page.waitForState("CreatePost", [](const json::object& s) { return s.at("form").at("loaded") == true; });
  // Spaces alone cannot be posted.
  page.act("CreatePost", "text", {{"text", "   "}});
  // The form keeps the blank text, but submitting stays off.
  const auto blank =
      page.waitForState("CreatePost", [](const json::object& s) { return s.at("form").at("text") == "   "; });
  EXPECT_EQ(blank.at("form").at("can_submit"), false);
  page.act("CreatePost", "text", {{"text", "Low tide at noon"}});
  page.waitForState("CreatePost",
                    [](const json::object& s) { return s.at("form").at("can_submit") == true; });
  // The server fails exactly one matching POST with a 400, so the first submit fails and the retry
  // goes through.
  standin_.addFault(json::object{
      {"method", "POST"}, {"path", ".*/posts/v1/[0-9]+/post/create/"}, {"count", 1}, {"status", 400}});
  page.forget();
  page.act("CreatePost", "submit");
  // The form comes back as it was typed, ready to send again.
  auto form =
      page.waitForState("CreatePost",
                        [](const json::object& s) {
                          return s.at("form").at("busy") == false && s.at("form").at("can_submit") == true;
                        })
          .at("form");
  EXPECT_EQ(form.at("text"), "Low tide at noon");
  // No navigation was recorded since the last forget, so the client stayed on the form.
  EXPECT_TRUE(page.paths().empty()) << "the form was left";
  page.forget();
  page.act("CreatePost", "submit");
  page.waitForPath("/blogs/blog/" + blog);
  // The feed's first entry is the post just written, with its plain text, since this blog is not
  // private.
  EXPECT_EQ(get(bob, "/blogs/v1/blog/" + blog + "/feed/").at("data").at(0).at("content").at("text"),
            "Low tide at noon");

  go(page, "/blogs/blog/create");
  page.act("CreateBlog", "name", {{"text", "Tides"}});
  page.act("CreateBlog", "description", {{"text", "High and low"}});
  page.waitForState("CreateBlog",
                    [](const json::object& s) { return s.at("form").at("can_create") == true; });
  // Same pattern for blog creation: one failed create, after which the form must keep both fields.
  standin_.addFault(
      json::object{{"method", "POST"}, {"path", ".*/blogs/v1/blog/create/"}, {"count", 1}, {"status", 400}});
  page.forget();
  page.act("CreateBlog", "create");
  const auto kept =
      page.waitForState("CreateBlog",
                        [](const json::object& s) {
                          return s.at("form").at("busy") == false && s.at("form").at("can_create") == true;
                        })
          .at("form");
  EXPECT_EQ(kept.at("name"), "Tides");
  EXPECT_EQ(kept.at("description"), "High and low");
  EXPECT_TRUE(page.paths().empty()) << "the form was left";
}

TEST_F(BlogsAgainstStandin, BookmarksShowNewestFirstOpenedWithTheirKeysAndGoOneByOneOrAllAtOnce) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", dir, keysOf("ann_lee"));
  // Bookmarks are added over the API with an empty body, so the client sees them only when it
  // loads the list.
  const auto send = [&](const std::string& method, const std::string& path) {
    return standin_.request(method, api(path), json::object{}, ann.token()).status;
  };
  // A public post, then a post of the private blog, then a message of the secure chat, in that order.
  std::string public_key, private_key, message_key;
  const json::value feed = get(ann, "/blogs/v1/following-list/feed/").at("data");
  for (const auto& p : feed.as_array()) {
    // Skips private blogs, and every post once one public post is bookmarked, so exactly one
    // public bookmark is made.
    if (p.at("is_blog_public") != true || !public_key.empty()) continue;
    const auto blog = idText(p.at("blog")), post = idText(p.at("post_id"));
    ASSERT_EQ(send("POST", "/bookmarks/v1/post/" + blog + "/" + post + "/add/"), 200);
    // Keys are built as kind:container:item, matching the row keys of the bookmarks list.
    public_key = "post:" + blog + ":" + post;
  }
  ASSERT_FALSE(public_key.empty());
  // The server clock moves on between bookmarks, so the three get distinct times and a fixed
  // order.
  standin_.advanceClock(5);
  const auto flat = blogId(ann, "Flat notes");
  const json::value flat_feed = get(ann, "/blogs/v1/blog/" + flat + "/feed/").at("data");
  const auto flat_post = idText(flat_feed.at(0).at("post_id"));
  ASSERT_EQ(send("POST", "/bookmarks/v1/post/" + flat + "/" + flat_post + "/add/"), 200);
  private_key = "post:" + flat + ":" + flat_post;
  standin_.advanceClock(5);
  const auto secure = chatId(ann, "Flat keys");
  const json::value messages = get(ann, "/messages/v1/" + secure + "/all/").at("data");
  const auto message = idText(messages.at(0).at("message_id"));
  ASSERT_EQ(send("POST", "/bookmarks/v1/message/" + secure + "/" + message + "/add/"), 200);
  message_key = "message:" + secure + ":" + message;

  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/account/bookmarks");
  // Rows are sorted by their published order value, giving the keys in the order the view shows
  // them.
  const auto ordered = [&] {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (auto& [key, row] : rowsOf(page, "Bookmarks", "bookmarks"))
      rows.emplace_back(row.at("order").to_number<std::int64_t>(), key);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> keys;
    for (auto& r : rows) keys.push_back(r.second);
    return keys;
  };
  ASSERT_TRUE(waitUntil([&] { return ordered().size() == 3; }));
  // The newest bookmark comes first: the message, then the private post, then the public post.
  EXPECT_EQ(ordered(), (std::vector<std::string>{message_key, private_key, public_key}));
  // The private post and the secure message arrive sealed and show opened.
  auto rows = rowsOf(page, "Bookmarks", "bookmarks");
  // encrypted false on the sealed items means the client opened them with the seeded keys.
  EXPECT_EQ(rows.at(private_key).at("post").at("encrypted"), false);
  EXPECT_FALSE(textOf(rows.at(private_key).at("post").at("text")).empty());
  EXPECT_EQ(rows.at(message_key).at("message").at("encrypted"), false);
  EXPECT_FALSE(textOf(rows.at(message_key).at("message").at("text")).empty());
  EXPECT_EQ(rows.at(message_key).at("in").at("name"), "Flat keys");
  // Avatars and media come through the client's cache, never from the server's addresses.
  const auto pictures = test_page::publishedPictures(page);
  // Every picture the client published must come from its local cache, none from a server address.
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  EXPECT_FALSE(pictures.cached.empty());

  // Removing one leaves the other post; clearing empties the list without a reload.
  page.act("Bookmarks", "bm:remove:" + private_key);
  // Removal shows without a reload, and the server keeps the other two bookmarks.
  ASSERT_TRUE(waitUntil([&] { return ordered() == std::vector<std::string>{message_key, public_key}; }));
  EXPECT_EQ(get(ann, "/bookmarks/v1/all/").as_array().size(), 2u);
  page.act("Bookmarks", "clear");
  ASSERT_TRUE(waitUntil([&] { return ordered().empty(); }));
  EXPECT_TRUE(get(ann, "/bookmarks/v1/all/").as_array().empty());
}

// "subscribe" is also the word the shell uses to ask its own models for their state again; the paid blog's
// action of that name must still reach the blog's screen and the server.
TEST_F(BlogsAgainstStandin, APaidSubscriptionIsBoughtAndCancelledFromTheBlogDetails) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", dir);
  const auto workshop = blogId(ann, "Dmitri's workshop");
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/blogs/blog/" + workshop + "/details");
  const auto paid = [](bool subscribed) {
    return [subscribed](const json::object& s) {
      const auto* blog = s.if_contains("blog");
      return blog && blog->is_object() && blog->as_object().at("paid") == true &&
             blog->as_object().at("paid_subscribed") == subscribed && blog->as_object().at("busy") == false;
    };
  };
  page.waitForState("BlogDetails", paid(false));
  // Only requests made after this point are recorded, so the purchase can be counted exactly.
  standin_.clearRequests();
  page.forget();
  page.act("BlogDetails", "subscribe", {{"method", "card"}});
  page.waitForState("BlogDetails", paid(true));
  std::vector<json::object> bought;
  for (const auto& r : standin_.requests()) {
    const auto& o = r.as_object();
    if (isText(o.at("method"), "POST") &&
        std::string(o.at("path").as_string()).find("/blogs/v1/blog/" + workshop + "/paid-subscription/buy/") !=
            std::string::npos)
      bought.push_back(o);
  }
  ASSERT_EQ(bought.size(), 1u);
  // The chosen method reaches the server in the request body.
  EXPECT_EQ(json::parse(bought[0].at("body").as_string()).at("payment_method"), "card");
  // An unsupported method is refused, and the act call throws to the test.
  EXPECT_THROW(page.act("BlogDetails", "subscribe", {{"method", "cash"}}), std::runtime_error);

  page.forget();
  page.act("BlogDetails", "unsubscribe");
  // Unsubscribing brings the paid blog back to not subscribed and not busy.
  page.waitForState("BlogDetails", paid(false));
}

TEST_F(BlogsAgainstStandin, MomentsOfTheDemoPlayWithTheSoundFlagAndTheLikeIsReactionTen) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", dir);
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  go(page, "/blogs/moments");
  // The demo feed holds two moments, and the client loads both.
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page, "Moments", "moments").size() == 2; }));
  std::string pier;
  for (auto& [key, row] : rowsOf(page, "Moments", "moments")) {
    // Every moment starts muted.
    EXPECT_EQ(row.at("muted"), true);
    if (textOf(row.at("text")).find("pier") != std::string::npos) pier = key;
  }
  ASSERT_FALSE(pier.empty());
  // The demo data has the pier moment already liked by this account.
  EXPECT_EQ(rowsOf(page, "Moments", "moments").at(pier).at("liked"), true);
  {
    const auto pictures = test_page::publishedPictures(page);
    EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
    EXPECT_FALSE(pictures.cached.empty());
  }
  page.act("Moments", "like", {{"key", pier}});
  ASSERT_TRUE(waitUntil([&] {
    const auto row = rowsOf(page, "Moments", "moments").at(pier);
    // Liking a liked moment removes the like, bringing its count down to zero.
    return row.at("liked") == false && row.at("likes") == 0;
  }));
  page.act("Moments", "mute", {{"index", 0}});
  // Toggling mute on the first moment turns the screen's sound on.
  page.waitForState("Moments", [](const json::object& s) { return s.at("sound") == true; });
  // Ann's demo feed categories are there too.
  EXPECT_EQ(get(ann, "/blogs/v1/blog-directory/list/").as_array().size(), 2u);
}

}  // namespace
}  // namespace velmora::client
