// The home timeline of a real client against a real velmora-standin with the demo data: the first visit
// shows the cached-then-fetched mix of posts, comments, messages and events; a post another user tags with a
// followed tag raises the "new item(s)" banner and appears after it is tapped; an item's bookmark toggles;
// the tag filter opens the tag timeline only when a tag is left out.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <set>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::Page;

using test_page::rowsOf;

std::string textOf(const json::value& nodes) {
  std::string out;
  if (!nodes.is_array()) return out;
  for (const auto& n : nodes.as_array()) out += n.is_string() ? std::string(n.as_string()) : textOf(n.at("children"));
  return out;
}

template <typename F>
bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

class TimelineAgainstStandin : public ::testing::Test {
 protected:
  TimelineAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  json::object signIn(const std::string& email, const std::string& username, bool subscriptions_seen = true) {
    auto tokens = test_page::signInByEmail(standin_, email);
    test_page::seedStore(settings_, dir_.path(),
                         json::object{{"stored_system_are_default_settings_applied", true},
                                      {"stored_system_backend_ip", ""},
                                      {"stored_account_access_token", tokens.at("access")},
                                      {"stored_account_refresh_token", tokens.at("refresh")},
                                      {"stored_account_username", username},
                                      {"stored_account_do_not_show_autosubscribe_modal", subscriptions_seen},
                                      {"stored_account_profile", json::object{{"username", username}}}});
    return tokens;
  }

  void waitForChannels(const std::string& topic, std::int64_t n) {
    ASSERT_TRUE(waitUntil([&] {
      const auto live = standin_.control("GET", "/__standin/control/channels");
      const auto* count = live.is_object() ? live.as_object().if_contains(topic) : nullptr;
      return count && count->to_number<std::int64_t>() >= n;
    })) << topic;
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
  core::testing::TempDir dir_;
};

TEST_F(TimelineAgainstStandin, AFollowedTagOnAnotherUsersPostRaisesTheBannerAndTheItemAppears) {
  signIn("ann@velmora.test", "ann_lee");
  const auto bob = test_page::signInByEmail(standin_, "bob@velmora.test");
  const std::string bob_token(bob.at("access").as_string());
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  page.waitForPath("/timeline");

  // The demo user's first timeline mixes every kind of item, numbered from 1.
  ASSERT_TRUE(waitUntil([&] {
    std::set<std::string> kinds;
    for (const auto& [key, row] : rowsOf(page, "Timeline", "items")) kinds.insert(std::string(row.at("type").as_string()));
    return kinds.size() == 4;
  }));
  auto rows = rowsOf(page, "Timeline", "items");
  EXPECT_TRUE(rows.contains("1"));
  EXPECT_FALSE(rows.contains("0"));
  // Every item's pictures come through the client's cache.
  const auto pictures = test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  EXPECT_FALSE(pictures.cached.empty());

  // Bob writes in his harbour blog and tags the post "harbour", a tag ann follows.
  std::string blog;
  for (const auto& [key, row] : rows) {
    if (row.at("type") == "post" && row.at("head").at("source_name") == "Harbour walks")
      blog = std::string(row.at("head").at("source_link").as_string()).substr(std::string("/blogs/blog/").size());
  }
  ASSERT_FALSE(blog.empty());
  waitForChannels("new-timeline-items", 1);
  const auto post = standin_.request(
      "POST", api("/posts/v1/" + blog + "/post/create/"),
      json::object{{"content", json::object{{"text", "Fog over the pier"}, {"media", json::array{}}}}}, bob_token);
  ASSERT_EQ(post.status, 201) << post.body;
  const auto post_id = std::to_string(post.json.at("post_id").to_number<std::int64_t>());
  ASSERT_EQ(standin_.request("GET", api("/posts/v1/post/" + post_id + "/tag/harbour/add/"), nullptr, bob_token).status,
            200);
  page.waitForState("Timeline", [](const json::object& s) {
    const auto* banner = s.if_contains("banner");
    return banner && banner->is_object() && banner->at("count") == 1;
  });

  // Tapping the banner hides it and fetches the items: the new post is among them.
  page.act("Timeline", "banner");
  page.waitForState("Timeline", [](const json::object& s) { return s.at("banner").is_null(); });
  std::string key;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [k, row] : rowsOf(page, "Timeline", "items")) {
      if (row.at("post").is_object() && textOf(row.at("post").at("text")) == "Fog over the pier") key = k;
    }
    return !key.empty();
  }));
  const auto found = rowsOf(page, "Timeline", "items").at(key);
  EXPECT_EQ(found.at("head").at("author"), "bob_stone");
  EXPECT_EQ(found.at("tags"), (json::array{"harbour"}));

  // Its bookmark toggles in place and on the server.
  page.act("Timeline", "item_bookmark", {{"id", key}});
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page, "Timeline", "items").at(key).at("bookmarked") == true; }));
  const auto ann_token = test_page::signInByEmail(standin_, "ann@velmora.test").at("access");
  const auto record = standin_.request("GET", api("/posts/v1/" + blog + "/post/" + post_id + "/"), nullptr,
                                       std::string(ann_token.as_string()));
  EXPECT_EQ(record.json.at("is_bookmarked"), true);

  // The tag filter: every tag selected only closes it; leaving one out opens the tag timeline.
  page.act("Timeline", "filter_open");
  page.act("Timeline", "filter_done");
  page.waitForState("Timeline", [](const json::object& s) { return s.at("filter").is_null(); });
  page.act("Timeline", "filter_open");
  page.act("Timeline", "filter_toggle", {{"text", "harbour"}});
  page.act("Timeline", "filter_done");
  page.waitForPath("/timeline/custom");
  page.waitForState("TagTimeline", [](const json::object& s) {
    const auto* chooser = s.if_contains("chooser");
    if (!chooser || !chooser->is_array()) return false;
    for (const auto& entry : chooser->as_array()) {
      if (entry.at("text") == "harbour") return entry.at("selected") == false;
    }
    return false;
  });
}

// A post's clip plays in its row; scrolled out of view it goes on in the global audio bar from where the row
// was, and scrolled back the row takes it again while the bar falls silent.
TEST_F(TimelineAgainstStandin, AnAudioItemScrolledOutOfViewGoesOnInTheGlobalAudioBar) {
  signIn("ann@velmora.test", "ann_lee");
  const auto bob = test_page::signInByEmail(standin_, "bob@velmora.test");
  const std::string bob_token(bob.at("access").as_string());
  // Bob's newest post in his harbour blog carries a clip and the tag "harbour", which ann follows.
  const auto blogs = standin_.request("GET", api("/blogs/v1/my-blogs/"), nullptr, bob_token);
  std::string blog;
  ASSERT_TRUE(blogs.json.is_object()) << blogs.body;
  for (const auto& b : blogs.json.at("data").as_array()) {
    if (b.at("blog_name") == "Harbour walks") blog = json::serialize(b.at("blog_id"));
  }
  ASSERT_FALSE(blog.empty()) << blogs.body;
  // A real clip in the media store (the client checks that media it shows exist).
  const std::string boundary = "velmoraclipboundary";
  const std::string form =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"foghorn.mp3\"\r\n"
      "Content-Type: audio/mpeg\r\n\r\n" +
      std::string(2048, 'f') + "\r\n--" + boundary + "--\r\n";
  const auto uploaded = standin_.requestRaw("POST", "/api-sfs/v1/app-media/upload", form,
                                            {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                                             {"Authorization", "Bearer " + bob_token}});
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const std::string clip(uploaded.json.at("link").as_string());
  const auto post = standin_.request(
      "POST", api("/posts/v1/" + blog + "/post/create/"),
      json::object{
          {"content", json::object{{"text", "The foghorn at dawn"},
                                   {"media", json::array{json::object{
                                                 {"id", "a1"}, {"type", "audio"}, {"url", clip}}}}}}},
      bob_token);
  ASSERT_EQ(post.status, 201) << post.body;
  const auto post_id = std::to_string(post.json.at("post_id").to_number<std::int64_t>());
  ASSERT_EQ(
      standin_.request("GET", api("/posts/v1/post/" + post_id + "/tag/harbour/add/"), nullptr, bob_token)
          .status,
      200);

  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  std::string key;
  int order = -1;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [k, row] : rowsOf(page, "Timeline", "items")) {
      if (row.at("post").is_object() && textOf(row.at("post").at("text")) == "The foghorn at dawn") {
        key = k;
        order = static_cast<int>(row.at("order").to_number<std::int64_t>());
      }
    }
    return !key.empty();
  }));
  const auto total = static_cast<int>(rowsOf(page, "Timeline", "items").size());
  ASSERT_GT(total, 8);
  // The bar's newest state (kept across forget()).
  json::object bar;
  const auto barState = [&] {
    for (const auto& e : page.events()) {
      if (e.at("event") == "screen.state" && e.at("data").at("screen") == "AudioBar")
        bar = e.at("data").at("state").as_object();
    }
    return bar;
  };
  const auto visible = [&](int first) {
    page.act("Timeline", "visible", {{"first", first}, {"last", first + 2}, {"final", total - 1}});
  };

  // Played in its row: the row owns the clip and the bar stays hidden.
  visible(order);
  page.forget();
  page.act("Timeline", "audio_play", {{"id", key}, {"slide", 0}});
  page.waitForState("Timeline", [&](const json::object& s) {
    return s.at("audio").is_object() && s.at("audio").at("id") == key.c_str() &&
           s.at("audio").at("local") == true;
  });
  page.act("Timeline", "audio_time", {{"id", key}, {"slide", 0}, {"time", 12.5}});
  ASSERT_TRUE(waitUntil([&] { return barState().contains("url") && barState().at("url") == clip.c_str(); }));
  EXPECT_EQ(barState().at("visible"), false);
  // The bar's waveform player loads the clip, as the view does whenever the clip changes.
  EXPECT_EQ(page.act("AudioBar", "ready", {{"url", clip}, {"duration", 40}}), true);

  // Scrolled away: the bar shows the clip from the row's position, and the row no longer plays it.
  page.forget();
  visible(order + 4 < total - 2 ? order + 4 : 0);
  ASSERT_TRUE(
      waitUntil([&] { return barState().at("visible") == true && barState().at("playing") == true; }));
  EXPECT_EQ(barState().at("url"), clip.c_str());
  EXPECT_EQ(barState().at("seek").at("time"), 12.5);
  page.waitForState("Timeline", [&](const json::object& s) {
    return s.at("audio").is_object() && s.at("audio").at("local") == false;
  });

  // Scrolled back: the row takes over from where the bar is, and the bar falls silent.
  page.forget();
  visible(order);
  const auto back = page.waitForState("Timeline", [&](const json::object& s) {
    return s.at("audio").is_object() && s.at("audio").at("local") == true;
  });
  EXPECT_EQ(back.at("audio").at("resume").at("time"), 12.5);
  EXPECT_TRUE(waitUntil([&] { return barState().at("playing") == false; }));

  // Paused in the row by hand: nothing goes to the bar any more.
  page.act("Timeline", "audio_pause", {{"id", key}, {"slide", 0}});
  ASSERT_TRUE(waitUntil([&] { return barState().at("url") == ""; }));
  visible(order + 4 < total - 2 ? order + 4 : 0);
  EXPECT_EQ(barState().at("visible"), false);
}

// "Manage tags" on a chat message and on an event of the timeline uses their own tag calls: adding lists the
// tag, adding it again is answered with "This tag already exists!", removing takes it away.
TEST_F(TimelineAgainstStandin, ManageTagsWorksOnMessagesAndEvents) {
  const auto tokens = signIn("ann@velmora.test", "ann_lee");
  const std::string token(tokens.at("access").as_string());
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  std::string message_key, event_key;
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [key, row] : rowsOf(page, "Timeline", "items")) {
      if (row.at("type") == "message" && message_key.empty()) message_key = key;
      if (row.at("type") == "event" && event_key.empty()) event_key = key;
    }
    return !message_key.empty() && !event_key.empty();
  }));
  const auto rows = rowsOf(page, "Timeline", "items");
  // Tagging an event is for its creator and participants: ann joins it first.
  const std::string event_link(rows.at(event_key).at("head").at("link").as_string());
  const auto event_id = event_link.substr(event_link.rfind('/') + 1);
  standin_.request("GET", api("/events/v1/event/" + event_id + "/join/"), nullptr, token);

  const auto tagsShown = [&](const std::string& tag) {
    return [tag](const json::object& s) {
      const auto& dialog = s.at("tags");
      if (!dialog.is_object() || dialog.at("busy") == true) return false;
      for (const auto& t : dialog.at("tags").as_array()) {
        if (t == tag.c_str()) return true;
      }
      return false;
    };
  };
  for (const auto& [key, base] : {std::pair{message_key, std::string()}, std::pair{event_key, "/events/v1/event/" + event_id}}) {
    page.forget();
    page.act("Timeline", "item:tags:" + key);
    page.waitForState("Timeline", [](const json::object& s) { return s.at("tags").is_object(); });
    page.act("Timeline", "tags_input", {{"text", "#Lanterns"}});
    page.act("Timeline", "tags_add");
    page.waitForState("Timeline", tagsShown("lanterns"));
    if (!base.empty()) {
      const auto listed = standin_.request("GET", api(base + "/tags/all/"), nullptr, token);
      ASSERT_EQ(listed.status, 200);
      bool found = false;
      for (const auto& t : listed.json.as_array()) found = found || t.at("tag_name") == "lanterns";
      EXPECT_TRUE(found) << json::serialize(listed.json);
    }
    // The same tag again: the alert, and the list stays.
    page.act("Timeline", "tags_input", {{"text", "lanterns"}});
    page.act("Timeline", "tags_add");
    page.waitFor([](const json::object& e) {
      return e.at("event") == "ui.alert" && e.at("data").at("header") == "timeline.timeline.this_tag_already_exists";
    });
    page.act("Timeline", "tags_remove", {{"tag", "lanterns"}});
    page.waitForState("Timeline", [](const json::object& s) {
      return s.at("tags").is_object() && s.at("tags").at("tags").as_array().empty();
    });
    page.act("Timeline", "tags_close");
  }
}

// The first visit of the home timeline shows the auto-subscription dialog; following is changed in place, and
// "Unsubscribe from all" closes it for good, unfollows every tag and refetches the (now empty) timeline.
TEST_F(TimelineAgainstStandin, TheAutoSubscriptionDialogChangesSubscriptionsAndIsShownOnce) {
  const auto tokens = signIn("ann@velmora.test", "ann_lee", false);
  const std::string token(tokens.at("access").as_string());
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/timeline"}, {"replace", true}});
  const auto shown = page.waitForState("Timeline", [](const json::object& s) {
    const auto& d = s.at("autosubscribe");
    return d.is_object() && d.at("tags").as_array().size() == 7 && !d.at("chats").as_array().empty();
  });
  const auto& first = shown.at("autosubscribe").at("tags").at(0);
  const std::string tag_key(first.at("key").as_string());
  EXPECT_EQ(first.at("following"), true);

  // Unfollow one tag from the dialog.
  page.act("Timeline", "auto_tag", {{"id", tag_key}});
  page.waitForState("Timeline", [&](const json::object& s) {
    const auto& d = s.at("autosubscribe");
    return d.is_object() && d.at("tags").at(0).at("following") == false && d.at("tags").at(0).at("busy") == false;
  });
  auto followed = standin_.request("GET", api("/tags/v1/all/"), nullptr, token);
  EXPECT_EQ(followed.json.as_array().size(), 6u);

  // Leaving a chat asks first.
  const std::string chat(shown.at("autosubscribe").at("chats").at(0).at("key").as_string());
  page.act("Timeline", "auto_chat", {{"id", chat}});
  page.waitFor([](const json::object& e) {
    return e.at("event") == "ui.alert" && e.at("data").at("message") == "timeline.timeline.are_you_sure_you_want_to_leave_this_chat";
  });

  page.act("Timeline", "auto_unsubscribe_all");
  page.waitForState("Timeline", [](const json::object& s) { return s.at("autosubscribe").is_null(); });
  ASSERT_TRUE(waitUntil([&] {
    return standin_.request("GET", api("/tags/v1/all/"), nullptr, token).json.as_array().empty();
  }));
  EXPECT_EQ(test_page::readLive(client, "stored_account_do_not_show_autosubscribe_modal"), true);
  ASSERT_TRUE(waitUntil([&] {
    const auto account = standin_.request("GET", api("/account/v1/info/"), nullptr, token);
    return account.json.at("data").at("presubscribe_shown") == true;
  }));
  const auto chats = standin_.request("GET", api("/chats/v1/public/"), nullptr, token);
  if (chats.status == 200 && chats.json.is_array()) {
    for (const auto& c : chats.json.as_array()) {
      const auto* extra = c.as_object().if_contains("additional_data");
      if (extra && extra->is_object()) {
        EXPECT_NE(extra->at("is_subscribed"), true) << json::serialize(c);
      }
    }
  }

  // The next visit shows no dialog.
  page.forget();
  page.call("nav.go", {{"path", "/timeline/named"}, {"replace", false}});
  page.call("nav.go", {{"path", "/timeline"}, {"replace", false}});
  page.waitForState("Timeline", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_FALSE(page.seen([](const json::object& e) {
    return e.at("event") == "screen.state" && e.at("data").at("state").as_object().contains("autosubscribe") &&
           e.at("data").at("state").at("autosubscribe").is_object();
  }));
}

}  // namespace
}  // namespace velmora::client
