// The message menu's actions of real clients against a real velmora-standin with the demo chats: forwarding
// (sealed for a secure target), reactions from the catalogue and saving a message's media through the
// desktop's save chooser.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/tests/chat_fixture.h"

namespace velmora::client {
namespace {

using namespace chat_test;

// Numeric ids come back as their decimal text, so 42 and "42" both give "42"; the tests can then
// compare ids from the server with row keys as plain strings.
std::string idText(const json::value& id) {
  return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
}

// Counts every "ui.sheet" event the page has logged so far; each comparison adds 1 or 0.
std::size_t sheetCount(Page& page) {
  std::size_t n = 0;
  for (const auto& e : page.events()) n += e.at("event") == "ui.sheet";
  return n;
}

// The entries of the message's menu, once it came.
std::vector<std::string> messageMenu(Page& page, const std::string& message_id) {
  // The count is taken before acting, so a sheet already in the log cannot satisfy the wait below;
  // only a sheet that arrives after the request does.
  const auto before = sheetCount(page);
  page.act("Chat", "message_menu", {{"message_id", message_id}});
  test_page::eventually([&] { return sheetCount(page) > before; });
  return sheetEntries(page);
}

// Linear search over menu entries, enough for the short lists a menu returns.
bool has(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

// Ann writes `text` into `chat_id` straight at the stand-in; returns the message's id.
std::string postText(StandinProcess& standin, const Account& who, const std::string& chat_id,
                     const std::string& text) {
  // The message is created directly on the server with the account's access token, bypassing the
  // client UI, with empty media, so the client only sees it when it loads the chat.
  const auto created = standin.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                                       json::object{{"content", {{"text", text}, {"media", json::array{}}}}},
                                       std::string(who.tokens.at("access").as_string()));
  // The created message's id may be a string or a number; idText folds both into text.
  return idText(created.json.at("message_id"));
}

// Reads the user's key pair from the demo secure chat data by user name; the lookup fails if the
// name is not among its users. The result is passed to signIn so the account can seal and open
// secure messages.
json::object keysOf(const char* name) {
  const auto users = json::parse(kDemoSecureChat).at("users").as_object();
  return json::object{{"stored_account_public_key", users.at(name).at("public_key")},
                      {"stored_account_private_key", users.at(name).at("private_key")}};
}

// Ann forwards one message twice: first into the secure chat, where the server must hold only an
// envelope that Bob's client can open, then into the open source chat, where the forward is stored
// readable.
TEST_F(ChatScreenAgainstStandin, ForwardingSealsTheMessageForASecureChatAndSendsItPlainIntoAnOpenOne) {
  core::testing::TempDir ann_dir;
  core::testing::TempDir bob_dir;
  // Both accounts get their demo keys, since Bob's client must open what Ann's client seals.
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir, keysOf("ann_lee"));
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir, keysOf("bob_stone"));
  const auto hike = chatId(ann, "Weekend hike");
  const auto flat = chatId(ann, "Flat keys");
  const auto id = postText(standin_, ann, hike, "Meet at the north gate");
  auto ann_client = start(ann_dir);
  Page page(*ann_client);
  open(page, hike);
  // The menu is only requested once the message row is on screen; otherwise its id would not be in
  // the conversation yet.
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Meet at the north gate").has_value(); }));

  ASSERT_TRUE(has(messageMenu(page, id), "chat.chat.forward_message"));
  page.act("Chat", "forward:" + id);
  // The dialog counts as ready only when it is an object, is no longer loading, and lists the
  // secure chat, so the pick below does not race the chat list.
  const auto dialog = page.waitForState("Chat", [&](const json::object& s) {
    if (!s.at("forward").is_object() || s.at("forward").at("loading") == true) return false;
    for (const auto& c : s.at("forward").at("chats").as_array()) {
      if (isText(c.at("key"), flat)) return true;
    }
    return false;
  });
  for (const auto& c : dialog.at("forward").at("chats").as_array()) {
    if (isText(c.at("key"), flat)) {
      // The target must be flagged secure; this is what makes the forward get sealed.
      EXPECT_EQ(c.at("secure"), true);
    }
  }

  // Into the secure chat: the stand-in keeps an envelope only, and Bob opens it with the chat key.
  page.act("Chat", "forward_chat", {{"id", flat}});
  // A null "forward" means the dialog closed, which happens after the pick is handled.
  page.waitForState("Chat", [](const json::object& s) { return s.at("forward").is_null(); });
  const auto sealed = serverMessages(bob, flat).back().at("content").as_object();
  // Sealed content has exactly one key, and the serialized envelope must not contain any of the
  // original text.
  EXPECT_EQ(sealed.size(), 1u);
  EXPECT_TRUE(sealed.contains("encrypt_data"));
  EXPECT_EQ(json::serialize(sealed).find("north gate"), std::string::npos);
  auto bob_client = start(bob_dir);
  Page bob_page(*bob_client);
  open(bob_page, flat);
  // Bob's client must decrypt the envelope and show the forward with its kind, text and source
  // chat name.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [key, row] : rowsOf(bob_page)) {
      const auto* forward = row.if_contains("forward");
      if (forward && forward->is_object() && forward->at("kind") == "chat" &&
          textOf(forward->at("text")) == "Meet at the north gate" && forward->at("chat_name") == "Weekend hike")
        return true;
    }
    return false;
  }));

  // Into an open chat the forward travels as it is, with the source chat's name.
  page.act("Chat", "forward:" + id);
  // The second forward waits for a non-empty, fully loaded chat list before picking, the same race
  // as before.
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("forward").is_object() && !s.at("forward").at("chats").as_array().empty() &&
           s.at("forward").at("loading") == false;
  });
  page.act("Chat", "forward_chat", {{"id", hike}});
  page.waitForState("Chat", [](const json::object& s) { return s.at("forward").is_null(); });
  // Sending happens after the dialog closes, so the test waits until the newest server message
  // actually carries a forward.
  ASSERT_TRUE(waitUntil([&] { return serverMessages(ann, hike).back().at("content").as_object().contains("forward"); }));
  const auto plain = serverMessages(ann, hike).back().at("content").at("forward").at("chat").as_object();
  EXPECT_EQ(plain.at("content").at("text"), "Meet at the north gate");
  EXPECT_EQ(plain.at("chat_name"), "Weekend hike");
  // A forward into an open chat must carry no key field alongside its readable content.
  EXPECT_FALSE(plain.contains("specific_key"));
  // And it shows in the conversation as a forward naming its chat.
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [key, row] : rowsOf(page)) {
      const auto* forward = row.if_contains("forward");
      if (forward && forward->is_object() && forward->at("chat_name") == "Weekend hike") return true;
    }
    return false;
  }));
}

// Picks the first catalogue reaction for Ann's message, checks that it shows on the bubble as her
// own, then removes it by tapping it.
TEST_F(ChatScreenAgainstStandin, ManageReactionsOffersTheCatalogueAndTheChosenOneShowsOnTheBubble) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto hike = chatId(ann, "Weekend hike");
  const auto id = postText(standin_, ann, hike, "Summit reached");
  auto client = start(dir);
  Page page(*client);
  open(page, hike);
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Summit reached").has_value(); }));

  ASSERT_TRUE(has(messageMenu(page, id), "chat.chat.manage_reactions"));
  page.act("Chat", "reactions:" + id);
  // The picker is ready only once its catalogue is a non-empty array.
  const auto shown = page.waitForState("Chat", [](const json::object& s) {
    return s.at("reactions").is_object() && s.at("reactions").at("catalogue").is_array() &&
           !s.at("reactions").at("catalogue").as_array().empty();
  });
  // The first catalogue entry is expected to be the thumbs-up, labelled by its translation key.
  const auto& first = shown.at("reactions").at("catalogue").at(0).as_object();
  EXPECT_EQ(first.at("emoji"), "👍");
  EXPECT_EQ(first.at("label"), "components.reaction.thumbs_up");
  page.act("Chat", "reactions_pick", {{"reaction_id", first.at("reaction_id")}});
  // A null "reactions" state means the picker closed after the pick was handled.
  page.waitForState("Chat", [](const json::object& s) { return s.at("reactions").is_null(); });
  ASSERT_TRUE(waitUntil([&] {
    const auto row = rowsOf(page)[id];
    const auto* r = row.if_contains("reactions");
    // Exactly one reaction with the picked emoji, marked as Ann's own.
    return r && r->as_array().size() == 1 && r->at(0).at("emoji") == "👍" && r->at(0).at("mine") == true;
  }));

  // The stand-in takes catalogue reactions only; the own one goes with a tap on it.
  EXPECT_EQ(standin_.request("POST", api("/messages/v1/" + hike + "/message/" + id + "/reaction/add/"),
                             json::object{{"reaction", "<b>x</b>"}}, token(ann))
                .status,
            400);
  // Acting on the message's own reaction removes it; the row's reaction list must end up empty.
  page.act("Chat", "reaction", {{"message_id", id}});
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page)[id].at("reactions").as_array().empty(); }));
}

// The desktop's save chooser, answered with "saved", remembering what it was given.
struct Saved {
  // Guards files: the platform appends to it and the test thread reads it, both under this lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

class SavingPlatform : public HeadlessPlatform {
 public:
  explicit SavingPlatform(std::shared_ptr<Saved> saved) : saved_(std::move(saved)) {}
  // Records the name and bytes, then reports success at once, with no dialog.
  void saveFile(std::string name, std::string bytes, std::function<void(bool)> done) override {
    {
      // The inner scope releases the lock before done() runs, so the callback never executes with
      // the lock held.
      std::lock_guard lock(saved_->mutex);
      saved_->files.emplace_back(std::move(name), std::move(bytes));
    }
    done(true);
  }

 private:
  std::shared_ptr<Saved> saved_;
};

// Sends a picture through the composer, waits for it to upload and display, then saves it from the
// menu and checks the name and bytes handed to the platform.
TEST_F(ChatScreenAgainstStandin, SaveMediaFetchesEveryItemAndSavesItUnderTheLastSegmentOfItsAddress) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto hike = chatId(ann, "Weekend hike");
  auto saved = std::make_shared<Saved>();
  // make_platform swaps in SavingPlatform, which shares saved with the test so the test can
  // inspect what was saved.
  auto client = std::make_unique<Client>(
      settings_, ClientOptions{.data_dir = dir.path(), .make_platform = [saved](core::Bridge&) {
                                 return std::make_unique<SavingPlatform>(saved);
                               }});
  Page page(*client);
  open(page, hike);
  // Eight leading bytes followed by 2000 filler bytes; the saved copy must match this exactly.
  const auto bytes = std::string("\x89PNG\r\n\x1a\n") + std::string(2000, 'm');
  attachFile(page, "map.png", "image/png", bytes);
  // Sending only after the attachment is in the composer ensures the message carries it.
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().size() == 1;
  });
  page.act("Chat", "send");
  // Waits for the server to mark the media "uploaded" before reading its URL.
  ASSERT_TRUE(waitUntil([&] {
    const auto content = serverMessages(ann, hike).back().at("content").as_object();
    return content.contains("media") && content.at("media").at(0).at("status") == "uploaded";
  }));
  const auto last = serverMessages(ann, hike).back();
  const auto id = idText(last.at("message_id"));
  const std::string url(last.at("content").at("media").at(0).at("url").as_string());
  // Saving is requested only after the client shows the media, so its bytes can be fetched.
  ASSERT_TRUE(waitUntil([&] {
    const auto rows = rowsOf(page);
    return rows.contains(id) && rows.at(id).at("media").at(0).at("state") == "shown";
  }));

  ASSERT_TRUE(has(messageMenu(page, id), "chat.chat.save_media_to_gallery"));
  page.act("Chat", "save_media:" + id);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(saved->mutex);
    return saved->files.size() == 1;
  }));
  std::lock_guard lock(saved->mutex);
  // The name is the URL's last path segment: for ".../files/abc.png" rfind finds the final '/',
  // and the name is "abc.png".
  EXPECT_EQ(saved->files[0].first, url.substr(url.rfind('/') + 1));
  EXPECT_EQ(saved->files[0].second, bytes);
}

// Keys of the map in its sorted order, so results compare as sorted id lists.
std::vector<std::string> keysOf(const std::map<std::string, json::object>& items) {
  std::vector<std::string> keys;
  for (const auto& [key, item] : items) keys.push_back(key);
  return keys;
}

// Searches "trail" across three of Ann's messages (plain, with a link, with a file), then switches
// between filters, and finally finds a participant by name.
TEST_F(ChatScreenAgainstStandin, SearchFiltersNarrowTheResultsToFilesLinksOrMatchingParticipants) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto hike = chatId(ann, "Weekend hike");
  const auto plain = postText(standin_, ann, hike, "Trail snacks for everyone");
  const auto link = postText(standin_, ann, hike, "Trail map at https://maps.test/trail");
  // The file message is created with media already marked uploaded, so the "files" filter has
  // something to find without an upload.
  const auto with_file = idText(
      standin_
          .request("POST", api("/messages/v1/message/" + hike + "/create/"),
                   json::object{{"content",
                                 {{"text", "Trail profile"},
                                  {"media", json::array{json::object{{"id", "p1"},
                                                                     {"type", "file"},
                                                                     {"url", "https://files.test/profile.pdf"},
                                                                     {"status", "uploaded"}}}}}}},
                   token(ann))
          .json.at("message_id"));
  auto client = start(dir);
  Page page(*client);
  // app.hello runs before navigation, as in the other screen tests.
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/" + hike + "/search"}, {"replace", false}});
  page.waitForState("ChatSearch", [](const json::object& s) { return s.at("chat").is_object(); });

  page.act("ChatSearch", "query", {{"text", "trail"}});
  const auto all = std::vector<std::string>{plain, link, with_file};
  // Takes a copy and sorts it, because keysOf yields keys in map order while the ids above are in
  // creation order.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_TRUE(waitUntil([&] { return keysOf(test_page::rowsOf(page, "ChatSearch", "results")) == sorted(all); }));
  struct Case {
    const char* filter;
    std::vector<std::string> results;
  };
  // For "trail": "links" matches only the URL message, "files" only the attachment, "users" no
  // message; "show_all" and "messages" match all three.
  const Case cases[] = {{"links", {link}}, {"files", {with_file}}, {"users", {}}, {"show_all", all},
                        {"messages", all}};
  for (const auto& c : cases) {
    page.act("ChatSearch", c.filter);
    // Waiting for the filter to apply first keeps the check from passing on results left over from
    // the previous filter.
    page.waitForState("ChatSearch", [&](const json::object& s) { return s.at("filter") == c.filter; });
    ASSERT_TRUE(waitUntil([&] {
      return keysOf(test_page::rowsOf(page, "ChatSearch", "results")) == sorted(c.results);
    })) << c.filter;
    // No participant matches "trail", so the user list stays empty under every filter.
    EXPECT_TRUE(test_page::rowsOf(page, "ChatSearch", "users").empty()) << c.filter;
  }

  // Participants match by name: under "Users" alone, and beside the messages under "Show all".
  page.act("ChatSearch", "users");
  page.act("ChatSearch", "query", {{"text", "carla"}});
  ASSERT_TRUE(waitUntil([&] {
    return keysOf(test_page::rowsOf(page, "ChatSearch", "users")) == std::vector<std::string>{"carla_diaz"};
  }));
  // Under "users", only participants are listed and message results stay empty.
  EXPECT_TRUE(test_page::rowsOf(page, "ChatSearch", "results").empty());
  page.act("ChatSearch", "user", {{"username", "carla_diaz"}});
  // Choosing the participant opens their profile path.
  page.waitForPath("/user/carla_diaz");
}

// The edit screen refuses bad avatars before any upload, uploads a good cropped picture as soon as
// it is chosen, and Apply then sends that file's link with the unchanged name and description.
TEST_F(ChatScreenAgainstStandin, EditChatUploadsTheEditedPictureAtOnceAndApplySendsItsLink) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto hike = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/" + hike + "/edit"}, {"replace", false}});
  // Freshly loaded with no changes, Apply starts disabled.
  page.waitForState("EditChat", [](const json::object& s) {
    return s.at("loaded") == true && s.at("name") == "Weekend hike" && s.at("apply_enabled") == false;
  });

  // A picture only: an SVG and a frame that is no frame are refused before anything goes up.
  standin_.clearRequests();
  // A non-bitmap type is refused, and the action throws.
  EXPECT_THROW(page.act("EditChat", "avatar", {{"name", "a.svg"}, {"type", "image/svg+xml"}, {"data", "PHN2Zy8+"}}),
               std::runtime_error);
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // A crop that is not a rectangle object is refused too.
  EXPECT_THROW(page.act("EditChat", "avatar",
                        {{"name", "dot.png"}, {"type", "image/png"}, {"data", png}, {"crop", "everything"}}),
               std::runtime_error);
  // Neither refused attempt may have reached any upload path.
  for (const auto& r : standin_.requests()) EXPECT_EQ(r.at("path").as_string().find("upload"), std::string::npos);

  // The edited picture goes up at once and shows as the new avatar; "Apply" sends its link.
  page.act("EditChat", "avatar",
           {{"name", "dot.png"},
            {"type", "image/png"},
            {"data", png},
            {"crop", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}});
  // Once the upload finishes, the avatar is new, not busy, and Apply is enabled.
  page.waitForState("EditChat", [](const json::object& s) {
    return s.at("avatar_is_new") == true && s.at("apply_enabled") == true && s.at("avatar_busy") == false;
  });
  page.act("EditChat", "apply");
  // After Apply, the screen returns to an unchanged state with Apply disabled again.
  page.waitForState("EditChat", [](const json::object& s) {
    return s.at("avatar_is_new") == false && s.at("busy") == false && s.at("apply_enabled") == false;
  });
  json::object update;
  // If there are several PATCH requests to an "/update/" path, the last one wins, since each match
  // overwrites update.
  for (const auto& r : standin_.requests()) {
    if (r.at("method") == "PATCH" && r.at("path").as_string().ends_with("/update/"))
      update = json::parse(r.at("body").as_string()).as_object();
  }
  ASSERT_FALSE(update.empty());
  const std::string link(update.at("chat_avatar").as_string());
  EXPECT_NE(link.find("/files/"), std::string::npos);
  EXPECT_EQ(update.at("chat_name"), "Weekend hike");
  EXPECT_EQ(update.at("chat_description"), "Planning Saturday's walk");
  // Reading the chat back confirms the server stored the same link that was sent.
  const auto record =
      standin_.request("GET", api("/chats/v1/chat/" + hike + "/"), nullptr, token(ann)).json.as_object();
  EXPECT_EQ(record.at("chat_avatar"), json::value(link));
}

}  // namespace
}  // namespace velmora::client
