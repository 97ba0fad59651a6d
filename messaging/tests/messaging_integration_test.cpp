// The chats and messages APIs and the chat caches against a real velmora-standin process on loopback.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/key_directory.h"
#include "messaging/action_messages.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/message_list.h"
#include "messaging/messages_api.h"
#include "standin/testing/standin_process.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;

// One signed-in client with its own store.
class Client {
 public:
  // Points the only API candidate at the standin's loopback port and keeps the store in a
  // temporary directory. The services are built before any write, because write goes through
  // services_. Each token is copied from the sign-in answer with at(), which throws if the answer
  // lacks it.
  Client(const StandinProcess& standin, const json::object& tokens) {
    settings_.api_candidates = {"http://test-api.localhost:" + std::to_string(standin.port())};
    core::SecureStoreOptions options;
    options.directory = dir_.path();
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, options, [](const std::string&) {}, nullptr);
    write("stored_account_access_token", tokens.at("access"));
    write("stored_account_refresh_token", tokens.at("refresh"));
    write("stored_account_enterprise_token", tokens.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    write("stored_api_server", json::string(settings_.api_candidates.front()));
  }
  core::Context& ctx() { return services_->context(); }
  template <typename T>
  T run(core::Task<T> task) {
    // Drives the task to completion on this client's own loop, so two Clients in one test never
    // share an executor and each call returns only after its task has finished.
    return core::testing::runOn(loop_, std::move(task));
  }
  // Store access is made synchronous through run, so a test can check what a call left in the
  // cache right after it returns.
  json::value read(const std::string& key) { return run(services_->store().read(key)); }
  void write(const char* key, json::value value) { run(services_->store().write(key, std::move(value))); }

 private:
  // Members are destroyed in reverse order, so services_ and its store go before dir_ deletes the
  // directory they write to; moving dir_ below services_ would delete the files while the store
  // still holds them.
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
};

// Email sign-in in two steps: request a code, then confirm with the verify_id from the first
// answer and the latest code the standin issued for that address. The confirmed body is the token
// object Client expects; as_object throws if the body is not an object.
json::object signIn(const StandinProcess& standin, const std::string& email) {
  auto login = standin.request("POST", api("/auth/v1/login-email/"), json::object{{"data", email}});
  auto confirmed = standin.request(
      "POST", api("/auth/v1/login-email/confirm/"),
      json::object{{"verify_id", login.json.at("verify_id")}, {"verify_token", standin.latestCode(email)}});
  return confirmed.json.as_object();
}

// Returns a pointer into the caller's vector, valid only while that vector is alive and unchanged.
// On duplicate names the first match wins; with no match it returns nullptr.
const ChatRecord* named(const std::vector<ChatRecord>& chats, std::string_view name) {
  for (const auto& chat : chats) {
    if (chat.chat_name == name) return &chat;
  }
  return nullptr;
}

TEST(MessagingAgainstStandin, TwoUsersCreateAChatPostAndReadBack) {
  // Every test starts its own standin process, so users and chats never carry over between tests.
  StandinProcess standin;
  Client ann(standin, standin.createUser("ann", "ann@example.test"));
  Client bob(standin, standin.createUser("bob", "bob@example.test"));
  core::AbortSignal signal;

  NewChat chat;
  chat.chat_name = "Pair";
  chat.participants = std::vector<std::string>{"bob"};
  chat.is_public = false;
  // Only bob is listed because ann creates the chat; an empty optional means no chat was created.
  const auto chat_id = ann.run(createChat(ann.ctx(), chat, signal));
  ASSERT_TRUE(chat_id.has_value());

  auto created =
      ann.run(postActionMessage(ann.ctx(), *chat_id, "created_chat", ContentUser{"ann", "Ann", ""}, signal));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->content.action, "created_chat");
  auto sent = ann.run(createMessage(ann.ctx(), *chat_id, json::object{{"text", "hello <b>bob</b>"}}, signal));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->chat, *chat_id);
  EXPECT_EQ(sent->author, "ann");

  // Bob's list, fetched, shaped and cached: the saved-messages chat first, then the unread one.
  auto personal = bob.run(fetchList(bob.ctx(), ChatList::kPersonal, signal));
  ASSERT_TRUE(personal.has_value());
  ASSERT_EQ(personal->chats.size(), 2u);
  EXPECT_TRUE(personal->chats[0].isSavedMessages());
  EXPECT_EQ(personal->chats[1].chat_id, *chat_id);
  // Two unread because bob has read neither the created_chat action message nor the text message
  // ann posted.
  EXPECT_EQ(personal->chats[1].unread_messages, 2);
  EXPECT_EQ(personal->chats[1].most_recent_message->content.text, "hello <b>bob</b>");
  // Depends on the fetchList above having run: the cached list must match the fetched one exactly
  // once both are serialized.
  auto cached = bob.run(cachedList(bob.ctx(), ChatList::kPersonal));
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE(cached->from_cache);
  EXPECT_EQ(toJsonArray(cached->chats), toJsonArray(personal->chats));

  auto messages = bob.run(allMessages(bob.ctx(), *chat_id, signal));
  ASSERT_TRUE(messages.has_value());
  // The action message comes first and the text message second, which is why the text is at index
  // 1.
  ASSERT_EQ(messages->data.size(), 2u);
  EXPECT_EQ(messages->data[1].message_id, sent->message_id);
  EXPECT_EQ(messages->unread, 2);

  // The read position is moved to the newest message, so nothing after it is left and unread drops
  // from 2 to 0.
  EXPECT_EQ(bob.run(setReadPosition(bob.ctx(), *chat_id, sent->message_id, signal)), true);
  EXPECT_EQ(bob.run(allMessages(bob.ctx(), *chat_id, signal))->unread, 0);

  // An edit with its history, then a deletion.
  MessageUpdate update;
  update.content = json::object{{"text", "hello again"}};
  auto edited = ann.run(updateMessage(ann.ctx(), *chat_id, sent->message_id, update, signal));
  ASSERT_TRUE(edited.has_value());
  EXPECT_TRUE(edited->is_edited);
  // The history entry gets the content captured in `sent` before the edit, so the history holds
  // the old text and not "hello again".
  EXPECT_EQ(ann.run(addHistoryEntry(ann.ctx(), *chat_id, sent->message_id, sent->json.at("content"), signal)),
            true);
  auto history = bob.run(messageHistory(bob.ctx(), *chat_id, sent->message_id, signal));
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(ann.run(deleteMessage(ann.ctx(), *chat_id, sent->message_id, signal)), true);
  // A deleted message is still returned, flagged is_deleted, instead of failing to load.
  EXPECT_TRUE(bob.run(getMessage(bob.ctx(), *chat_id, sent->message_id, signal))->is_deleted);

  // The chat record is cached once fetched; the cache then answers.
  auto record = bob.run(cachedOrFetchedChat(bob.ctx(), *chat_id, signal));
  ASSERT_TRUE(record.has_value());
  // Reading the key directly from bob's store shows that cachedOrFetchedChat wrote the fetched
  // record to the cache.
  EXPECT_EQ(bob.read(chatInfoKey(*chat_id)).at("chat_name"), json::value("Pair"));

  // Ids are percent-encoded into one path segment: a crafted id cannot reach another route.
  try {
    // If the call returns instead of throwing, FAIL reports it; the catch also requires the status
    // to be exactly 404.
    ann.run(getChat(ann.ctx(), *chat_id + "/../1", signal));
    FAIL() << "a crafted id reached a route";
  } catch (const core::ApiError& error) {
    EXPECT_EQ(error.status(), 404u);
  }
  // A refusal arrives as an error answer.
  Client carla(standin, standin.createUser("carla", "carla@example.test"));
  // carla is not a member, so the server refuses her and the call throws ApiError instead of
  // returning an empty result.
  EXPECT_THROW(carla.run(allMessages(carla.ctx(), *chat_id, signal)), core::ApiError);
}

TEST(MessagingAgainstStandin, ADemoUserReadsTheSeededSecureChatWithTheKeyFromTheDirectory) {
  // The demo seed supplies the demo accounts, the pending invitation and the encrypted chat named
  // below.
  StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  Client ann(standin, signIn(standin, "ann@velmora.test"));
  core::AbortSignal signal;
  // Keys must be restored before chatKeyOf is called, because the chat key is derived from them.
  ann.run(e2ee::restoreKeysAtSignIn(ann.ctx(), signal));

  auto personal = ann.run(fetchList(ann.ctx(), ChatList::kPersonal, signal));
  ASSERT_TRUE(personal.has_value());
  ASSERT_EQ(personal->invitations.size(), 1u);
  EXPECT_TRUE(personal->invitations[0].is_invite);
  const ChatRecord* secure = named(personal->chats, "Flat keys");
  ASSERT_NE(secure, nullptr);
  ASSERT_TRUE(secure->is_secure);

  auto key = ann.run(e2ee::chatKeyOf(ann.ctx(), secure->json));
  ASSERT_TRUE(key.has_value());
  auto messages = ann.run(allMessages(ann.ctx(), secure->chat_id, signal));
  ASSERT_TRUE(messages.has_value());
  // The demo seed stores three messages in this chat, and the first one is sealed.
  ASSERT_EQ(messages->data.size(), 3u);
  EXPECT_TRUE(messages->data[0].content.isEncrypted());
  const json::value plain = e2ee::decryptContent(messages->data[0].json.at("content"), *key);
  EXPECT_EQ(plain.at("text"),
            json::value("This chat is end-to-end encrypted: the server only sees envelopes."));

  // A reply sealed the same way reads back for the other member.
  auto sealed =
      ann.run(e2ee::encryptContentForChat(ann.ctx(), json::object{{"text", "see you"}}, secure->json));
  // The sealed content replaces the plain text with an encrypt_data member, and it is sent like
  // any other content.
  ASSERT_TRUE(sealed.as_object().contains("encrypt_data"));
  auto sent = ann.run(createMessage(ann.ctx(), secure->chat_id, sealed, signal));
  ASSERT_TRUE(sent.has_value());
  // Action messages go in sealed like everything else.
  auto joined = ann.run(postActionMessage(ann.ctx(), secure->chat_id, "start_call",
                                          ContentUser{"ann_lee", "Ann Lee", ""}, signal));
  ASSERT_TRUE(joined.has_value());
  EXPECT_TRUE(joined->content.isEncrypted());
  EXPECT_EQ(e2ee::decryptContent(joined->json.at("content"), *key).at("action"), json::value("start_call"));
  // bob signs in on his own store, restores his own keys and gets the chat record through his
  // still empty cache, so the key he derives does not come from ann's client.
  Client bob(standin, signIn(standin, "bob@velmora.test"));
  bob.run(e2ee::restoreKeysAtSignIn(bob.ctx(), signal));
  auto bobs_record = bob.run(cachedOrFetchedChat(bob.ctx(), secure->chat_id, signal));
  auto bobs_key = bob.run(e2ee::chatKeyOf(bob.ctx(), bobs_record->json));
  ASSERT_TRUE(bobs_key.has_value());
  auto bobs_copy = bob.run(getMessage(bob.ctx(), secure->chat_id, sent->message_id, signal));
  EXPECT_EQ(e2ee::decryptContent(bobs_copy->json.at("content"), *bobs_key).at("text"),
            json::value("see you"));
}

}  // namespace
}  // namespace velmora::messaging
