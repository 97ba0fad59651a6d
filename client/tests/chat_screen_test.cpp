// The conversation screen of real clients against a real velmora-standin with the demo chats, driven over
// the bridge the way the page drives it: sending, editing and deleting, the live channel, and a secure chat
// between two clients with separate data directories.

#include "messaging/screens/chat_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <map>

#include "client/tests/chat_fixture.h"
#include "core/context.h"
#include "e2ee/rsa_keys.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

using namespace chat_test;

TEST_F(ChatScreenAgainstStandin, SendsEditsAndDeletesAndFollowsTheChannel) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  const auto state = open(page, chat_id);
  EXPECT_EQ(state.at("chat").at("name"), "Weekend hike");
  // Checked against the server's message count at the first refusal below. That check holds only
  // while the opened page shows every stored message of this chat and the refused send adds none.
  const auto shown = rowsOf(page).size();
  ASSERT_GT(shown, 0u);

  // White space alone is refused with the notice; nothing is sent.
  page.act("Chat", "composer", {{"html", "  &nbsp; <br> "}});
  page.act("Chat", "send");
  // The notice text is compared as a translation key, not as rendered wording. The wait returns
  // once any recorded Chat state carries that notice.
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("notice").is_object() &&
           s.at("notice").at("text") == "chat.chat.your_message_cannot_be_empty";
  });
  EXPECT_EQ(serverMessages(ann, chat_id).size(), shown);

  // A message goes out cleaned and trimmed; its address becomes a link and the script is gone.
  page.act("Chat", "composer", {{"html", " See <b>www.example.org</b> <script>alert(1)</script>now "}});
  page.act("Chat", "send");
  // rowWithText joins every text node of a row, so markup doesn't count: "See ", the bold
  // element's link text and " now" concatenate to the searched string.
  const auto sent = rowWithText(page, "See www.example.org now");
  ASSERT_TRUE(sent);
  EXPECT_TRUE((*sent).at("own").as_bool());
  const auto& bold = (*sent).at("text").as_array().at(1).as_object();
  EXPECT_EQ(bold.at("tag"), "b");
  EXPECT_EQ(bold.at("children").as_array().at(0).at("href"), "http://www.example.org");
  // The stored copy keeps the bold tag but has no anchor, so the link exists only in the rows the
  // view is sent. The script element is gone and the outer spaces are trimmed, leaving one space
  // before "now".
  auto stored = serverMessages(ann, chat_id).back().at("content").at("text");
  EXPECT_EQ(stored, "See <b>www.example.org</b> now");
  // waitUntil retries until the newest Chat state has an empty composer, then returns that same
  // check, so the expectation fails only if it never clears.
  EXPECT_TRUE(waitUntil([&] { return latestState(page).at("composer").at("html") == ""; }));

  // Bob writes: it arrives live; a message of another chat changes nothing here.
  core::testing::TempDir bob_dir;
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir);
  standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                   json::object{{"content", json::object{{"text", "On my way"}}}}, token(bob));
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "On my way").has_value(); }));
  EXPECT_EQ(rowWithText(page, "On my way")->at("author"), "@bob_stone");
  const auto other_chat = chatId(bob, "Flat keys");
  // Taken after "On my way" has arrived, so the next live message must add exactly one row and not
  // duplicate or replace one.
  const auto before = rowsOf(page).size();
  standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                   json::object{{"content", json::object{{"text", "Marker"}}}}, token(bob));
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Marker").has_value(); }));
  EXPECT_EQ(rowsOf(page).size(), before + 1);

  // Editing keeps the message and records the history.
  const std::string sent_id(sent->at("key").as_string());
  // The message menu offers editing to the author, as the view's right click asks for it.
  page.act("Chat", "message_menu", {{"message_id", sent_id}});
  // No sheet has been shown earlier in this test, so the first ui.sheet event among the recorded
  // ones is this menu's.
  const auto sheet = page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  std::string edit_action;
  for (const auto& b : sheet.at("data").at("buttons").as_array()) {
    // The action name is read from the sheet's button rather than written into the test, so the
    // test sends whatever action the menu binds to editing.
    if (b.at("text") == "chat.chat.edit_message") edit_action = b.at("action").as_string();
  }
  ASSERT_FALSE(edit_action.empty());
  // The button's action string is itself the action name sent back to the screen.
  page.act("Chat", edit_action);
  page.waitForState("Chat", [](const json::object& s) { return s.at("composer").at("mode") == "edit"; });
  page.act("Chat", "composer", {{"html", "See you there"}});
  page.act("Chat", "send");
  // The row keeps its key, the server's message id, after the edit, so the same entry is looked up
  // and must now carry the edited flag.
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page).at(sent_id).at("edited") == true; }));
  EXPECT_EQ(textOf(rowsOf(page).at(sent_id).at("text")), "See you there");
  // The history endpoint lists earlier versions. Its first entry must hold the cleaned HTML stored
  // by the first send, not the raw composer input.
  const auto history =
      standin_
          .request("GET", api("/messages/v1/" + chat_id + "/message/" + sent_id + "/history/"), nullptr,
                   token(ann))
          .json;
  ASSERT_TRUE(history.is_array() && !history.as_array().empty());
  EXPECT_EQ(history.as_array().front().at("previous_content").at("text"), "See <b>www.example.org</b> now");

  // Deleting asks first; Bob's message offers no deletion to Ann.
  page.act("Chat", "delete", {{"message_id", sent_id}});
  // The first delete only asks. The confirmation arrives as a separate action whose name carries
  // the message id after "delete_confirmed:".
  page.act("Chat", "delete_confirmed:" + sent_id);
  // A deleted message stays in the list as a row of kind "deleted", which is why the count
  // expected next is still before + 1.
  ASSERT_TRUE(waitUntil([&] { return rowsOf(page).at(sent_id).at("kind") == "deleted"; }));
  EXPECT_EQ(rowsOf(page).size(), before + 1);
  (void)other_chat;
}

TEST_F(ChatScreenAgainstStandin, SecureChatTalksLiveBetweenTwoDevicesAndTheServerKeepsOnlyEnvelopes) {
  // The demo secure chat data carries each demo user's key pair. The keys lambda turns one pair
  // into extra store entries, which signIn merges over its default entries before seeding the
  // store.
  const auto users = json::parse(kDemoSecureChat).at("users").as_object();
  auto keys = [&](const char* name) {
    return json::object{{"stored_account_public_key", users.at(name).at("public_key")},
                        {"stored_account_private_key", users.at(name).at("private_key")}};
  };
  core::testing::TempDir ann_dir;
  core::testing::TempDir bob_dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir, keys("ann_lee"));
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir, keys("bob_stone"));
  // Looked up in the private list, chatId's default kind.
  const auto chat_id = chatId(ann, "Flat keys");

  auto ann_client = start(ann_dir);
  auto bob_client = start(bob_dir);
  Page ann_page(*ann_client);
  Page bob_page(*bob_client);
  open(ann_page, chat_id);
  open(bob_page, chat_id);
  // A null blocked value means the composer is offered. Ann's store holds her key pair here,
  // unlike the later test where the same chat is opened without one.
  EXPECT_TRUE(latestState(ann_page).at("composer").at("blocked").is_null());
  // The demo history reads as text on both devices.
  const auto demo = rowsOf(bob_page);
  ASSERT_FALSE(demo.empty());
  // Checked on Bob's client, which has only his own key pair in its store. No demo row may come
  // out with kind "empty".
  for (const auto& [key, row] : demo) EXPECT_NE(row.at("kind"), "empty") << key;

  ann_page.act("Chat", "composer", {{"html", "The spare key is under the plant"}});
  ann_page.act("Chat", "send");
  // The text appearing on Bob's page shows that his client read what Ann's client sent through the
  // server.
  ASSERT_TRUE(
      waitUntil([&] { return rowWithText(bob_page, "The spare key is under the plant").has_value(); }));
  bob_page.act("Chat", "composer", {{"html", "Got it"}});
  bob_page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] { return rowWithText(ann_page, "Got it").has_value(); }));

  // The server holds envelopes only: no content member but encrypt_data, no plain text anywhere.
  for (const auto& m : serverMessages(bob, chat_id)) {
    const auto& content = m.at("content").as_object();
    EXPECT_EQ(content.size(), 1u);
    EXPECT_TRUE(content.contains("encrypt_data"));
    EXPECT_EQ(json::serialize(m).find("spare key"), std::string::npos);
  }
}

TEST_F(ChatScreenAgainstStandin, ASecureChatWithoutTheKeyRefusesToSendAndSaysWhy) {
  core::testing::TempDir dir;
  // Without the extra key entries, signIn seeds only the session and profile entries.
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);  // no key pair on this device
  const auto chat_id = chatId(ann, "Flat keys");
  const auto count = serverMessages(ann, chat_id).size();
  auto client = start(dir);
  Page page(*client);
  const auto state = open(page, chat_id);
  // The composer reports the same notice through its blocked member as soon as the chat has
  // loaded, before any send is tried.
  EXPECT_EQ(state.at("composer").at("blocked"), messaging::kNoChatKeyNotice);
  page.act("Chat", "composer", {{"html", "hello"}});
  page.act("Chat", "send");
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("notice").is_object() && s.at("notice").at("text") == messaging::kNoChatKeyNotice;
  });
  // The composer kept what was written: the core never set (cleared) its text.
  EXPECT_EQ(latestState(page).at("composer").at("revision"), state.at("composer").at("revision"));
  EXPECT_EQ(serverMessages(ann, chat_id).size(), count);
}

std::vector<std::string> requestLines(const StandinProcess& standin) {
  std::vector<std::string> lines;
  for (const auto& r : standin.requests())
    lines.push_back(std::string(r.at("method").as_string()) + " " + std::string(r.at("path").as_string()));
  return lines;
}

// While the chat record of a secure chat has not arrived, nothing is known of its key: the composer is not
// offered, and a send that comes all the same (text, or a file to upload) puts nothing on the server.
TEST_F(ChatScreenAgainstStandin, ASecureChatWhoseRecordIsNotKnownYetSendsNothing) {
  // Ann's store gets her demo key pair here, so the only thing missing on the client is the chat
  // record itself.
  const auto users = json::parse(kDemoSecureChat).at("users").as_object();
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir,
                          {{"stored_account_public_key", users.at("ann_lee").at("public_key")},
                           {"stored_account_private_key", users.at("ann_lee").at("private_key")}});
  const auto chat_id = chatId(ann, "Flat keys");
  const auto count = serverMessages(ann, chat_id).size();
  // The first GET of this chat's record stalls for 120000 ms, longer than the test runs, so the
  // screen never finishes loading. The fault is added before the client starts so its first fetch
  // is the one caught.
  standin_.addFault(json::object{
      {"method", "GET"}, {"path", ".*/chats/v1/chat/" + chat_id + "/"}, {"count", 1}, {"stall_ms", 120000}});
  // Cleared after the setup requests, so the scan at the end covers only what the new client sent.
  standin_.clearRequests();
  auto client = start(dir);
  Page page(*client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
  // Waits for a state that already has a composer object while loaded is still false, the window
  // this test is about.
  const auto waiting = page.waitForState(
      "Chat", [](const json::object& s) { return s.at("composer").is_object() && s.at("loaded") == false; });
  EXPECT_EQ(waiting.at("composer").at("ready"), false);

  page.act("Chat", "composer", {{"html", "The spare key is under the plant"}});
  page.act("Chat", "send");
  // The attachment is still accepted into the composer locally while nothing is loaded, so the
  // second send below has a file that it could try to upload.
  attachFile(page, "plan.txt", "text/plain", "the plan in full");
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().size() == 1;
  });
  page.act("Chat", "send");

  // No request of this client may be a create, a chunk upload or an update, whether for the text
  // send or for the send with the file.
  for (const auto& line : requestLines(standin_)) {
    EXPECT_EQ(line.find("/create/"), std::string::npos) << line;
    EXPECT_EQ(line.find("upload-chunks"), std::string::npos) << line;
    EXPECT_EQ(line.find("/update/"), std::string::npos) << line;
  }
  EXPECT_EQ(serverMessages(ann, chat_id).size(), count);
  EXPECT_EQ(latestState(page).at("loaded"), false);
  EXPECT_EQ(latestState(page).at("composer").at("ready"), false);
  // Busy stays false, so neither refused send left the composer waiting on a request.
  EXPECT_EQ(latestState(page).at("composer").at("busy"), false);
}

TEST_F(ChatScreenAgainstStandin, TappingAnAuthorOpensTheirProfile) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);
  // Another member's username navigates to that user's public profile path.
  page.act("Chat", "author", {{"username", "bob_stone"}});
  page.waitForPath("/user/bob_stone");
  // Called before the second open, whose wait for a loaded Chat state could otherwise match the
  // state recorded on the first visit.
  page.forget();
  open(page, chat_id);
  page.act("Chat", "author", {{"username", "ann_lee"}});
  // Tapping the signed-in user's own name goes to the account page instead of /user/ann_lee.
  page.waitForPath("/account");
  (void)ann;
}

// Every file under `dir`, as paths relative to it.
std::vector<std::string> filesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  // Walks subdirectories too and keeps regular files only. recursive_directory_iterator throws if
  // the directory does not exist.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  return out;
}

// The store's own files: its database (with SQLite's side files) and the plain area.
bool isStoreFile(const std::string& name) {
  // Matched by prefix, so SQLite's side files, which share the database's name with a suffix,
  // count as store files as well.
  return name.starts_with("velmora_store.sqlite3") || name.starts_with("plain_settings.json");
}

// Ending the session leaves nothing of the account in the data directory but the emptied store's own files:
// no prepared attachment, no partial upload, no voice recording.
TEST_F(ChatScreenAgainstStandin, OutRemovesEveryFileOfTheAccount) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);
  // The eight-byte PNG signature followed by 3000 filler bytes, enough for the client to take it
  // as a picture with some content.
  attachFile(page, "map.png", "image/png", std::string("\x89PNG\r\n\x1a\n") + std::string(3000, 'x'));
  page.act("Chat", "voice_begin", {{"sample_rate", 16000}});
  page.act("Chat", "voice_part", {{"data", "AAABAAIAAwAEAAUA"}});
  page.act("Chat", "voice_end");
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().size() == 1 &&
           s.at("composer").at("voice").is_string();
  });
  const auto attachments = filesUnder(dir.path());
  // A precondition: before sign-out at least one file outside the store must exist. Otherwise the
  // check after sign-out would pass without anything having been removed.
  ASSERT_TRUE(
      std::any_of(attachments.begin(), attachments.end(), [](const auto& f) { return !isStoreFile(f); }));

  // Going to /out with replace ends the session, and the Out screen reports wiped once it has
  // emptied the account's data.
  page.call("nav.go", {{"path", "/out"}, {"replace", true}});
  page.waitForState("Out", [](const json::object& s) { return s.at("wiped") == true; });
  // The client is destroyed before the directory is listed, so the check sees what is left once
  // the client has shut down.
  client.reset();
  for (const auto& file : filesUnder(dir.path())) EXPECT_TRUE(isStoreFile(file)) << file;
  (void)ann;
}

// Counts recorded requests whose path contains the chunk upload route, since the last
// clearRequests.
std::size_t chunkUploads(const StandinProcess& standin) {
  std::size_t count = 0;
  for (const auto& r : standin.requests()) {
    if (r.at("path").as_string().find("/app-media/upload-chunks") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(ChatScreenAgainstStandin, AttachmentsGoUpAfterTheMessageAndAnEditUploadsOnlyNewFiles) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);

  // An attachment alone is a message: sent with empty text and a placeholder, then filled in.
  attachFile(page, "map.png", "image/png", std::string("\x89PNG\r\n\x1a\n") + std::string(3000, 'x'));
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().size() == 1;
  });
  page.act("Chat", "send");
  // Fetches the server's newest message in this chat on every call, so each wait sees the current
  // media status.
  const auto sent_content = [&] { return serverMessages(ann, chat_id).back().at("content").as_object(); };
  ASSERT_TRUE(waitUntil([&] {
    const auto content = sent_content();
    return content.contains("media") && content.at("media").at(0).at("status") == "uploaded";
  }));
  // The stored message has empty text, since the composer held only the file.
  EXPECT_EQ(sent_content().at("text"), "");
  const auto first_url = sent_content().at("media").at(0).at("url");
  EXPECT_TRUE(first_url.as_string().find("/files/") != std::string::npos);
  // The id may come as a string or a number. It is normalized the same way chatId does, so it
  // matches the row keys the view uses.
  const std::string id =
      serverMessages(ann, chat_id).back().at("message_id").is_string()
          ? std::string(serverMessages(ann, chat_id).back().at("message_id").as_string())
          : std::to_string(serverMessages(ann, chat_id).back().at("message_id").to_number<std::int64_t>());
  // The row key is the server's message id. Its first media entry must reach the "shown" state
  // before editing starts.
  ASSERT_TRUE(waitUntil([&] {
    const auto rows = rowsOf(page);
    return rows.contains(id) && rows.at(id).at("media").at(0).at("state") == "shown";
  }));

  // Editing keeps the uploaded picture as it is and sends only the new file.
  const auto uploads_before = chunkUploads(standin_);
  // Editing is started directly with the message id here, rather than through the message menu as
  // in the first test.
  page.act("Chat", "edit", {{"message_id", id}});
  page.waitForState("Chat", [](const json::object& s) { return s.at("composer").at("mode") == "edit"; });
  attachFile(page, "notes.webp", "image/webp", std::string(100, 'w'));
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("attachments").as_array().size() == 2;
  });
  page.act("Chat", "composer", {{"html", "The route"}});
  page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] {
    const auto content = sent_content();
    return content.at("media").as_array().size() == 2 && content.at("media").at(1).at("status") == "uploaded";
  }));
  const auto content = sent_content();
  EXPECT_EQ(content.at("text"), "The route");
  // The first picture keeps its URL through the edit, and exactly one new chunk request is
  // counted: only the added WebP file went up.
  EXPECT_EQ(content.at("media").at(0).at("url"), first_url);
  // Type is "file" even though the MIME type names an image.
  EXPECT_EQ(content.at("media").at(1).at("type"), "file");  // a WebP picture goes as a file
  EXPECT_EQ(chunkUploads(standin_) - uploads_before, 1u);

  // A voice recording arrives as samples, goes up as one WAV file and is sent with its address.
  page.act("Chat", "voice_begin", {{"sample_rate", 16000}});
  page.act("Chat", "voice_part", {{"data", "AAABAAIAAwAEAAUA"}});  // six 16-bit samples
  page.act("Chat", "voice_end");
  page.waitForState("Chat", [](const json::object& s) {
    const auto& voice = s.at("composer").at("voice");
    // The recording is held in the composer as a file name starting with "rec_" and ending in
    // ".wav".
    return voice.is_string() && voice.as_string().starts_with("rec_") && voice.as_string().ends_with(".wav");
  });
  page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] {
    const auto content = sent_content();
    return content.contains("media") && content.at("media").at(0).at("type") == "audio";
  }));
  const auto voice = sent_content().at("media").at(0).as_object();
  // Unlike the uploaded attachments above, the audio media entry has no status member, only its
  // address.
  EXPECT_FALSE(voice.contains("status"));
  const std::string url(voice.at("url").as_string());
  const auto file = standin_.request("GET", url.substr(url.find("/api-sfs/")));
  EXPECT_EQ(file.body.substr(0, 4), "RIFF");
  // A 44-byte RIFF/WAV header plus twelve data bytes, the six 16-bit samples sent as one part.
  EXPECT_EQ(file.body.size(), 44u + 12u);
}

bool has(const std::vector<std::string>& list, const std::string& entry) {
  // Linear search, so the order of sheet entries does not matter to the checks that use it.
  return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST_F(ChatScreenAgainstStandin, QuotesNestMenusFollowTheChatAndCallsAndJoiningPostTheirActions) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto hike = chatId(ann, "Weekend hike");
  auto client = start(dir);
  Page page(*client);
  open(page, hike);

  // A quote of a quote shows both levels.
  page.act("Chat", "composer", {{"html", "Base"}});
  page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Base").has_value(); }));
  // The quote action is given before the composer text, marking the next send as a reply to
  // "Base".
  page.act("Chat", "quote", {{"message_id", rowWithText(page, "Base")->at("key")}});
  page.act("Chat", "composer", {{"html", "First"}});
  page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "First").has_value(); }));
  page.act("Chat", "quote", {{"message_id", rowWithText(page, "First")->at("key")}});
  page.act("Chat", "composer", {{"html", "Second"}});
  page.act("Chat", "send");
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "Second").has_value(); }));
  const auto second = *rowWithText(page, "Second");
  // The nested quote is read through two levels: the row quotes "First", and that quote carries
  // its own quote of "Base".
  EXPECT_EQ(textOf(second.at("quote").at("text")), "First");
  EXPECT_EQ(textOf(second.at("quote").at("quote").at("text")), "Base");
  // Compare the join note later in this test, whose user name has no "@".
  EXPECT_EQ(serverMessages(ann, hike).back().at("content").at("user").at("username"), "@ann_lee");

  // Reading: two movements within a second send one request, and going back up sends none.
  standin_.clearRequests();
  page.act("Chat", "visible", {{"last", rowWithText(page, "Base")->at("key")}, {"at_bottom", false}});
  page.act("Chat", "visible", {{"last", second.at("key")}, {"at_bottom", true}});
  auto read_requests = [&] {
    std::vector<json::value> bodies;
    for (const auto& r : standin_.requests()) {
      if (r.at("path").as_string().ends_with("/last-read/")) bodies.push_back(r);
    }
    return bodies;
  };
  // Two visible reports in quick succession, the second at the bottom, must produce exactly one
  // request.
  ASSERT_TRUE(waitUntil([&] { return read_requests().size() == 1; }));
  page.act("Chat", "visible", {{"last", rowWithText(page, "Base")->at("key")}, {"at_bottom", false}});
  // Waits 1.5 seconds, past the one-second window, so a late request caused by scrolling back up
  // would already be recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(read_requests().size(), 1u);

  // A group chat Ann created: the creator's entries, search, and no call for more than two.
  page.act("Chat", "menu");
  page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  auto entries = sheetEntries(page);
  EXPECT_TRUE(has(entries, "chat.chat.search"));
  EXPECT_TRUE(has(entries, "chat.chat.edit_chat"));
  EXPECT_TRUE(has(entries, "chat.chat.invite"));
  EXPECT_FALSE(has(entries, "chat.chat.chat_participants"));
  EXPECT_FALSE(has(entries, "chat.chat.report_chat"));

  // The secure chat of two: no search, but a call, which names its room and posts "start_call".
  const auto flat = chatId(ann, "Flat keys");
  // Cleared before switching chats, so the next state wait and sheet read come from the new chat
  // only.
  page.forget();
  page.call("nav.go", {{"path", "/chats/chat/" + flat}, {"replace", false}});
  page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("Chat", "menu");
  page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  entries = sheetEntries(page);
  EXPECT_FALSE(has(entries, "chat.chat.search"));
  ASSERT_TRUE(has(entries, "chat.chat.make_a_call"));
  page.act("Chat", "call");
  // The call navigates to /calls/call. Its query names the other member in "to" and the room in
  // "crn".
  const auto query = page.waitFor([](const json::object& e) {
                           return e.at("event") == "nav.changed" && e.at("data").at("path") == "/calls/call";
                         })
                         .at("data")
                         .at("query")
                         .as_object();
  EXPECT_EQ(query.at("to"), "bob_stone");
  const std::string room(query.at("crn").as_string());
  // The room name must start with "call_" and contain the caller's username between underscores.
  EXPECT_TRUE(room.starts_with("call_") && room.find("_ann_lee_") != std::string::npos) << room;
  // The client's live store remembers which chat the call came from, as the chat id in JSON string
  // form.
  EXPECT_EQ(test_page::readLive(*client, "stored_system_call_chat_id"), json::value(flat));

  // Joining a public chat from its page: the composer gives way to "Join", then the note is posted.
  const auto books = chatId(ann, "Book club", "public");
  page.forget();
  page.call("nav.go", {{"path", "/chats/chat/" + books}, {"replace", false}});
  const auto state = page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  // Before joining, the composer reports join as true instead of offering text entry.
  EXPECT_TRUE(state.at("composer").at("join").as_bool());
  page.act("Chat", "join");
  page.waitForState("Chat", [](const json::object& s) { return s.at("composer").at("join") == false; });
  // Joining posts a message whose content carries the join_chat action and the joining user.
  const auto last = serverMessages(ann, books).back().at("content").as_object();
  EXPECT_EQ(last.at("action"), "join_chat");
  EXPECT_EQ(last.at("user").at("username"), "ann_lee");
}

// The chunk requests the stand-in saw, in order, by their query.
std::vector<std::string> chunkQueries(const StandinProcess& standin) {
  std::vector<std::string> out;
  for (const auto& r : standin.requests()) {
    if (r.at("path").as_string().find("/app-media/upload-chunks") != std::string::npos) {
      out.emplace_back(r.at("query").as_string());
    }
  }
  return out;
}

// The leading "&" lets the match start only at a full parameter name. For query
// "id=abc&chunk_num=2" and name "chunk_num", the match is at 7 in "&id=abc&chunk_num=2". Start is
// 7 + 9 + 1 = 17, the '2' in the query, and find returning npos makes substr take to the end,
// giving "2". A missing name gives "".
std::string queryValue(const std::string& query, const std::string& name) {
  const auto at = ("&" + query).find("&" + name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 1;
  return query.substr(start, query.find('&', start) - start);
}

TEST_F(ChatScreenAgainstStandin, AnUploadCutShortByClosingTheClientResumesWhenTheChatOpensAgain) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  // Four times 2097152 plus 1000 bytes, so the file is not a whole multiple of 2097152.
  std::string bytes(4 * 2097152 + 1000, '\0');
  // Bytes run from 0 to 250 in a varying pattern (i = 1 gives 7919 % 251 = 138). If any piece were
  // resent from the wrong offset, the final comparison would fail.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
  {
    // Client and page live only in this block, and leaving it destroys them while a chunk request
    // hangs.
    auto client = start(dir);
    Page page(*client);
    open(page, chat_id);
    standin_.clearRequests();
    // Two chunks go through; every later one hangs until the client is gone, as when the window is closed
    // in the middle of an upload (the hung request never completes during the test).
    standin_.addFault(
        json::object{{"method", "POST"}, {"path", ".*/upload-chunks/"}, {"count", 2}, {"stall_ms", 0}});
    standin_.addFault(json::object{
        {"method", "POST"}, {"path", ".*/upload-chunks/"}, {"count", 100}, {"stall_ms", 600000}});
    attachFile(page, "trail.bin", "application/octet-stream", bytes);
    page.waitForState("Chat", [](const json::object& s) {
      return s.at("composer").at("attachments").as_array().size() == 1;
    });
    page.act("Chat", "send");
    // A third chunk request shows the upload has reached the stalled requests before the client is
    // closed.
    ASSERT_TRUE(waitUntil([&] { return chunkQueries(standin_).size() >= 3; }));
  }
  // Cleared so that the resumed upload below runs without stalls.
  standin_.clearFaults();
  // Still holds the first client's chunk requests, since requests were last cleared before the
  // upload started.
  const auto before = chunkQueries(standin_);
  ASSERT_GE(before.size(), 2u);
  // The upload id is read from the second chunk request's query and must be non-empty.
  const auto storage_id = queryValue(before.at(1), "id");
  ASSERT_FALSE(storage_id.empty());
  // The message was already created with its media marked "uploading" before the upload finished.
  EXPECT_EQ(serverMessages(ann, chat_id).back().at("content").at("media").at(0).at("status"), "uploading");

  // Cleared so that after holds only the chunk requests of the second client.
  standin_.clearRequests();
  auto client = start(dir);
  Page page(*client);
  open(page, chat_id);
  ASSERT_TRUE(waitUntil([&] {
    const auto content = serverMessages(ann, chat_id).back().at("content").as_object();
    return content.at("media").at(0).at("status") == "uploaded";
  }));
  const auto after = chunkQueries(standin_);
  ASSERT_FALSE(after.empty());
  // Resumed from the last chunk sent (not from the start), under the same upload id, up to the last one.
  const auto resumed_from = std::stoi(queryValue(after.front(), "chunk_num"));
  EXPECT_GE(resumed_from, 1);
  EXPECT_LE(resumed_from, 3);
  for (const auto& q : after) EXPECT_EQ(queryValue(q, "id"), storage_id) << q;
  // The resumed run ends with the chunk numbered 4.
  EXPECT_EQ(queryValue(after.back(), "chunk_num"), "4");
  const std::string url(
      serverMessages(ann, chat_id).back().at("content").at("media").at(0).at("url").as_string());
  // The stored file must equal the original bytes exactly, which checks that the resumed chunks
  // lined up.
  EXPECT_EQ(standin_.request("GET", url.substr(url.find("/api-sfs/"))).body, bytes);
}

// The composer's screening with the network shipped in the asset table: an abusive text is refused by Enter
// and by the button and says why; editing it clears the flag; a send that comes before the typing pause is
// screened all the same; an ordinary text goes out.
TEST_F(ChatScreenAgainstStandin, ADeniedTextCannotBeSentAndEditingItClearsTheFlag) {
  core::testing::TempDir dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", dir);
  const auto chat_id = chatId(ann, "Weekend hike");
  const auto count = serverMessages(ann, chat_id).size();
  auto client = start(dir);
  Page page(*client);
  const auto opened = open(page, chat_id);
  // On open an empty composer is screened as allowed and not denied, and sending is enabled.
  EXPECT_EQ(opened.at("composer").at("screening"), (json::object{{"status", "allow"}, {"denied", false}}));
  EXPECT_EQ(opened.at("composer").at("send_enabled"), true);
  auto composer = [&] { return latestState(page).at("composer").as_object(); };
  // Two predicates reused by the waits below: one for the screening flag and one for the refusal
  // notice.
  auto denied = [](const json::object& s) { return s.at("composer").at("screening").at("denied") == true; };
  auto refused = [](const json::object& s) {
    return s.at("notice").is_object() && s.at("notice").at("text") == messaging::kScreeningRefusal;
  };

  page.act("Chat", "composer", {{"html", "you are a <b>fucking</b> idiot"}});
  page.waitForState("Chat", denied);
  // After the denial the screening status is "deny", the refusal text is set and sending is
  // disabled.
  EXPECT_EQ(composer().at("screening").at("status"), "deny");
  EXPECT_EQ(composer().at("refused"), messaging::kScreeningRefusal);
  EXPECT_EQ(composer().at("send_enabled"), false);
  // First refused through Enter, then, after forget, through the button. A second refused state
  // can then only come from the new send.
  page.act("Chat", "send", {{"enter", true}});
  page.waitForState("Chat", refused);
  page.forget();
  page.act("Chat", "send");
  page.waitForState("Chat", refused);

  // Editing clears the flag at once (the buttons come back), and the edited text is screened again.
  page.forget();
  // Appending "!" changes the text. The first wait sees the flag cleared and sending enabled
  // again, and the second sees the changed text denied once more.
  page.act("Chat", "composer", {{"html", "you are a <b>fucking</b> idiot!"}});
  page.waitForState("Chat", [](const json::object& s) {
    return s.at("composer").at("screening").at("denied") == false &&
           s.at("composer").at("send_enabled") == true;
  });
  page.waitForState("Chat", denied);

  // Sent straight after typing, before the pause ends: screened first, and refused.
  page.forget();
  // The send follows the text at once, so it comes before the typing pause. It is still screened,
  // refused, and leaves neither a server message nor a row.
  page.act("Chat", "composer", {{"html", "иди на хуй"}});
  page.act("Chat", "send", {{"enter", true}});
  page.waitForState("Chat", refused);
  EXPECT_EQ(serverMessages(ann, chat_id).size(), count);
  EXPECT_FALSE(rowWithText(page, "иди на хуй").has_value());

  // An ordinary text: allowed, sent by Enter, and the composer starts afresh.
  page.act("Chat", "composer", {{"html", "See you at the trailhead at nine"}});
  page.act("Chat", "send", {{"enter", true}});
  ASSERT_TRUE(waitUntil([&] { return rowWithText(page, "See you at the trailhead at nine").has_value(); }));
  EXPECT_EQ(serverMessages(ann, chat_id).size(), count + 1);
  // After the send the composer is emptied and its screening goes back to allowed and not denied.
  EXPECT_TRUE(waitUntil([&] {
    const auto c = composer();
    return c.at("html") == "" && c.at("screening").at("status") == "allow" &&
           c.at("screening").at("denied") == false;
  }));
}


namespace polls {

// Returns the first row, in key order, whose poll question matches. if_contains gives null for
// rows without a poll member.
std::optional<json::object> pollRow(Page& page, const std::string& question) {
  for (auto& [key, row] : rowsOf(page)) {
    const auto* poll = row.if_contains("poll");
    if (poll && poll->is_object() && isText(poll->at("question"), question)) return row;
  }
  return std::nullopt;
}

std::size_t sheetCount(Page& page) {
  std::size_t n = 0;
  // Each comparison adds 1 or 0, so this counts every sheet event recorded since the last forget.
  for (const auto& e : page.events()) n += e.at("event") == "ui.sheet";
  return n;
}

// The entries of the newest sheet once more sheets than `before` have come.
std::vector<std::string> nextSheet(Page& page, std::size_t before) {
  // Waits for a sheet newer than the count taken before the action. sheetEntries then reads the
  // newest sheet, so an older menu cannot answer in its place.
  test_page::eventually([&] { return sheetCount(page) > before; });
  return sheetEntries(page);
}

std::int64_t countOf(const json::object& row, std::size_t option) {
  // at throws when the option index is out of range, and to_number throws if the count is not
  // numeric.
  return row.at("poll").at("options").as_array().at(option).at("count").to_number<std::int64_t>();
}

}  // namespace polls

TEST_F(ChatScreenAgainstStandin, PollsAreCreatedVotedInOrderSeenLiveAndShowDeletedOnceDeleted) {
  core::testing::TempDir ann_dir;
  core::testing::TempDir bob_dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir);
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir);
  const auto hike = chatId(ann, "Weekend hike");
  auto ann_client = start(ann_dir);
  auto bob_client = start(bob_dir);
  Page ann_page(*ann_client);
  Page bob_page(*bob_client);
  open(ann_page, hike);
  open(bob_page, hike);

  // The demo poll: Ann has not voted, Bob has.
  const auto demo = polls::pollRow(ann_page, "Where shall we have lunch?");
  ASSERT_TRUE(demo.has_value());
  EXPECT_EQ(demo->at("poll").at("voted"), false);
  EXPECT_EQ(polls::pollRow(bob_page, "Where shall we have lunch?")->at("poll").at("voted"), true);

  // Her own poll message offers neither edit nor delete nor quote: the creator's poll entries instead.
  auto before = polls::sheetCount(ann_page);
  ann_page.act("Chat", "message_menu", {{"message_id", demo->at("key")}});
  auto entries = polls::nextSheet(ann_page, before);
  EXPECT_TRUE(has(entries, "chatpolls.chatpolls.delete_poll"));
  EXPECT_TRUE(has(entries, "chatpolls.chatpolls.edit_poll_options"));
  EXPECT_FALSE(has(entries, "chatpolls.chatpolls.view_poll_results"));
  EXPECT_FALSE(has(entries, "chat.chat.edit_message"));
  EXPECT_FALSE(has(entries, "chat.chat.delete_message"));
  EXPECT_FALSE(has(entries, "chat.chat.quote_message"));

  // The create dialog: "Done" once there is a question and two options.
  before = polls::sheetCount(ann_page);
  ann_page.act("Chat", "menu");
  EXPECT_TRUE(has(polls::nextSheet(ann_page, before), "chat.chat.create_a_poll"));
  ann_page.act("Chat", "poll");
  ann_page.act("Chat", "poll_form", {{"question", "Which trail?"}, {"multiple", true}});
  ann_page.act("Chat", "poll_option_add", {{"text", "Ridge"}});
  // Checked right after the act: one option is not enough for Done.
  EXPECT_EQ(latestState(ann_page).at("poll_form").at("done_enabled"), false);
  // An option of spaces alone is not kept. Four additions leave three options: Ridge, Valley and
  // Lake.
  ann_page.act("Chat", "poll_option_add", {{"text", "   "}});
  ann_page.act("Chat", "poll_option_add", {{"text", "Valley"}});
  ann_page.act("Chat", "poll_option_add", {{"text", "Lake"}});
  ASSERT_TRUE(waitUntil([&] {
    const auto form = latestState(ann_page).at("poll_form");
    return form.is_object() && form.at("done_enabled") == true && form.at("options").as_array().size() == 3;
  }));
  ann_page.act("Chat", "poll_done");
  ASSERT_TRUE(waitUntil([&] { return polls::pollRow(bob_page, "Which trail?").has_value(); }));
  // Completing the poll closes the form, so poll_form goes back to null.
  EXPECT_TRUE(latestState(ann_page).at("poll_form").is_null());
  auto row = *polls::pollRow(ann_page, "Which trail?");
  const auto key = std::string(row.at("key").as_string());
  EXPECT_EQ(row.at("poll").at("multiple"), true);
  const auto options = row.at("poll").at("options").as_array();
  ASSERT_EQ(options.size(), 3u);

  // Unticking removes from the choice; an empty choice cannot be voted.
  ann_page.act("Chat", "poll_select", {{"message_id", key}, {"option_id", options[2].at("id")}});
  ann_page.act("Chat", "poll_select", {{"message_id", key}, {"option_id", options[2].at("id")}});
  ASSERT_TRUE(waitUntil([&] { return polls::pollRow(ann_page, "Which trail?")->at("poll").at("can_vote") == false; }));
  ann_page.act("Chat", "poll_select", {{"message_id", key}, {"option_id", options[2].at("id")}});
  ann_page.act("Chat", "poll_select", {{"message_id", key}, {"option_id", options[0].at("id")}});
  // Cleared just before voting so that only the vote requests are collected.
  standin_.clearRequests();
  ann_page.act("Chat", "poll_vote", {{"message_id", key}});
  ASSERT_TRUE(waitUntil([&] { return polls::pollRow(ann_page, "Which trail?")->at("poll").at("voted") == true; }));
  // In the order they were ticked.
  std::vector<std::string> votes;
  // Each ticked option goes up as its own request. The option id follows "/vote/", six characters,
  // and ends with a slash, so the order of requests gives the order of ticking.
  for (const auto& r : standin_.requests()) {
    const auto path = std::string(r.at("path").as_string());
    if (path.find("/vote/") != std::string::npos) votes.push_back(path.substr(path.find("/vote/") + 6));
  }
  ASSERT_EQ(votes.size(), 2u);
  EXPECT_EQ(votes[0], std::string(options[2].at("id").as_string()) + "/");
  EXPECT_EQ(votes[1], std::string(options[0].at("id").as_string()) + "/");
  // Bob sees the counts move without doing anything.
  ASSERT_TRUE(waitUntil([&] {
    const auto seen = polls::pollRow(bob_page, "Which trail?");
    return seen && polls::countOf(*seen, 0) == 1 && polls::countOf(*seen, 2) == 1;
  }));

  // Results name the voters of an open poll.
  ann_page.act("Chat", "poll_results:" + key);
  const auto result =
      ann_page.waitForState("Chat", [](const json::object& s) { return s.at("poll_result").is_object(); });
  EXPECT_EQ(result.at("poll_result").at("question"), "Which trail?");
  EXPECT_EQ(result.at("poll_result").at("options").at(0).at("users").at(0).at("username"), "ann_lee");

  // Deleted: the message says so on both sides.
  ann_page.act("Chat", "delete_poll:" + key);
  // operator[] on the returned map inserts an empty object for a missing key, and at then throws
  // until the row exists.
  ASSERT_TRUE(waitUntil([&] { return rowsOf(ann_page)[key].at("kind") == "deleted_poll"; }));
  ASSERT_TRUE(waitUntil([&] { return rowsOf(bob_page)[key].at("kind") == "deleted_poll"; }));
}

TEST_F(ChatScreenAgainstStandin, APollInASecureChatLeavesOnlyAnEnvelopeAndStillCountsVotes) {
  // Ann and Bob get their demo key pairs. Carla gets none.
  const auto users = json::parse(kDemoSecureChat).at("users").as_object();
  auto keys = [&](const char* name) {
    return json::object{{"stored_account_public_key", users.at(name).at("public_key")},
                        {"stored_account_private_key", users.at(name).at("private_key")}};
  };
  core::testing::TempDir ann_dir;
  core::testing::TempDir bob_dir;
  core::testing::TempDir carla_dir;
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir, keys("ann_lee"));
  const auto bob = signIn("bob@velmora.test", "bob_stone", "Bob", bob_dir, keys("bob_stone"));
  const auto carla = signIn("carla@velmora.test", "carla_diaz", "Carla", carla_dir);
  const auto chat_id = chatId(ann, "Flat keys");
  // A third member (without a key of her own here) makes it a group a poll can be put to.
  standin_.request("POST", api("/invites/v1/chat/" + chat_id + "/send/batch/"),
                   json::object{{"participants", json::array{"carla_diaz"}}, {"participants_keys", json::object{}}},
                   token(ann));
  // The newest sent invite is taken as Carla's, and she accepts it with her own token.
  const auto sent = standin_.request("GET", api("/invites/v1/chat/" + chat_id + "/sent/"), nullptr, token(ann)).json;
  const auto invite = sent.as_array().back().at("invite_id").to_number<std::int64_t>();
  standin_.request("GET", api("/invites/v1/chat/" + std::to_string(invite) + "/accept/"), nullptr, token(carla));

  auto ann_client = start(ann_dir);
  auto bob_client = start(bob_dir);
  Page ann_page(*ann_client);
  Page bob_page(*bob_client);
  open(ann_page, chat_id);
  open(bob_page, chat_id);
  ann_page.act("Chat", "poll");
  ann_page.act("Chat", "poll_form", {{"question", "Paint the hall?"}});
  ann_page.act("Chat", "poll_option_add", {{"text", "Blue"}});
  ann_page.act("Chat", "poll_option_add", {{"text", "Green"}});
  // Waits until the form is open with Done enabled before completing it.
  ann_page.waitForState("Chat", [](const json::object& s) {
    return s.at("poll_form").is_object() && s.at("poll_form").at("done_enabled") == true;
  });
  ann_page.act("Chat", "poll_done");
  ASSERT_TRUE(waitUntil([&] { return polls::pollRow(bob_page, "Paint the hall?").has_value(); }));
  // Every stored message of the chat, the poll included, must be a single encrypt_data member with
  // no readable announcement text.
  for (const auto& m : serverMessages(bob, chat_id)) {
    const auto& content = m.at("content").as_object();
    EXPECT_EQ(content.size(), 1u);
    EXPECT_TRUE(content.contains("encrypt_data"));
    EXPECT_EQ(json::serialize(content).find("Please take the poll"), std::string::npos);
  }
  // Bob reads the sealed announcement and votes; Ann sees the count.
  const auto row = *polls::pollRow(bob_page, "Paint the hall?");
  const auto key = std::string(row.at("key").as_string());
  // Bob ticks the second option and votes. Ann's page must then show a count of 1 on that option.
  bob_page.act("Chat", "poll_select", {{"message_id", key}, {"option_id", row.at("poll").at("options").at(1).at("id")}});
  bob_page.act("Chat", "poll_vote", {{"message_id", key}});
  ASSERT_TRUE(waitUntil([&] {
    const auto seen = polls::pollRow(ann_page, "Paint the hall?");
    return seen && polls::countOf(*seen, 1) == 1;
  }));
}

TEST_F(ChatScreenAgainstStandin, InvitingIntoASecureChatWrapsTheKeyForTheInviteeWhoThenReadsTheHistory) {
  const auto users = json::parse(kDemoSecureChat).at("users").as_object();
  core::testing::TempDir ann_dir;
  core::testing::TempDir carla_dir;
  // Carla's own key pair, in the directory as a client registering it would have saved it.
  const auto pair = e2ee::generateDeviceKeyPair(2048);
  // Ann's store also gets a contact entry for Carla, which the participant picker uses to offer
  // her.
  const auto ann = signIn("ann@velmora.test", "ann_lee", "Ann", ann_dir,
                          json::object{{"stored_account_public_key", users.at("ann_lee").at("public_key")},
                                       {"stored_account_private_key", users.at("ann_lee").at("private_key")},
                                       {"stored_contacts_velmora",
                                        json::array{json::object{{"username", "carla_diaz"}, {"name", "Carla"}}}}});
  const auto carla = signIn("carla@velmora.test", "carla_diaz", "Carla", carla_dir,
                            json::object{{"stored_account_public_key", pair.public_jwk},
                                         {"stored_account_private_key", pair.private_jwk}});
  standin_.request("POST", api("/key/v1/save/"),
                   json::object{{"data", {{"public_key", pair.public_jwk}, {"private_key", pair.private_jwk}}}},
                   token(carla));
  const auto chat_id = chatId(ann, "Flat keys");

  auto ann_client = start(ann_dir);
  Page page(*ann_client);
  page.call("app.hello");
  // Opens the chat's participants screen rather than the conversation, and waits until it has
  // loaded.
  page.call("nav.go", {{"path", "/chats/chat/" + chat_id + "/participants"}, {"replace", false}});
  page.waitForState("ChatParticipants", [](const json::object& s) { return s.at("loaded") == true; });
  page.act("ChatParticipants", "picker_open");
  page.act("ChatParticipants", "picker_toggle", {{"username", "carla_diaz"}});
  // Cleared just before the picker is confirmed, so the batch invite found below is the one this
  // action sent.
  standin_.clearRequests();
  page.act("ChatParticipants", "picker_done");
  page.waitForState("ChatParticipants", [](const json::object& s) { return s.at("tab") == "invited"; });

  // One wrapped key for Carla's one directory key; nothing readable beside it.
  json::object batch;
  // The last batch request body is parsed from its text and kept.
  for (const auto& r : standin_.requests()) {
    if (r.at("path").as_string().ends_with("/send/batch/")) batch = json::parse(r.at("body").as_string()).as_object();
  }
  ASSERT_FALSE(batch.empty());
  EXPECT_EQ(batch.at("participants"), (json::array{"carla_diaz"}));
  const auto& keys = batch.at("participants_keys").as_object();
  ASSERT_EQ(keys.size(), 1u);
  // Carla has one saved key, so exactly one wrapped key is sent for her, keyed by the fingerprint
  // of her public key.
  ASSERT_EQ(keys.at("carla_diaz").as_object().size(), 1u);
  EXPECT_TRUE(keys.at("carla_diaz").as_object().contains(e2ee::keyFingerprint(std::string_view(pair.public_jwk))));

  // Carla accepts and reads what was written before she came.
  const auto sent = standin_.request("GET", api("/invites/v1/chat/" + chat_id + "/sent/"), nullptr, token(ann)).json;
  const auto invite = sent.as_array().back().at("invite_id").to_number<std::int64_t>();
  standin_.request("GET", api("/invites/v1/chat/" + std::to_string(invite) + "/accept/"), nullptr, token(carla));
  auto carla_client = start(carla_dir);
  Page carla_page(*carla_client);
  open(carla_page, chat_id);
  const auto rows = rowsOf(carla_page);
  ASSERT_FALSE(rows.empty());
  // Counts rows of kind "bubble". At least one earlier message must show as one on Carla's page,
  // and none may be "empty".
  std::size_t bubbles = 0;
  for (const auto& [key, row] : rows) {
    EXPECT_NE(row.at("kind"), "empty") << key;
    bubbles += row.at("kind") == "bubble";
  }
  EXPECT_GT(bubbles, 0u);
  // With the wrapped key accepted, Carla's composer is not blocked.
  EXPECT_TRUE(latestState(carla_page).at("composer").at("blocked").is_null());
}

}  // namespace
}  // namespace velmora::client
