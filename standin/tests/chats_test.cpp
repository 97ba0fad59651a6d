// Chats and messages of the stand-in against the real process: who may read and write, unread counts and
// counters, the frames every change sends, and what a secure chat accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <openssl/evp.h>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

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

json::value parse(const std::optional<std::string>& message) {
  if (!message) return nullptr;
  boost::system::error_code ec;
  auto value = json::parse(*message, ec);
  return ec ? json::value(nullptr) : value;
}

using Unread = std::pair<std::int64_t, std::int64_t>;

struct Account {
  std::string username;
  std::string token;
};

class StandinChatsTest : public ::testing::Test {
 protected:
  StandinChatsTest() : ann(account("ann")), bob(account("bob")), carla(account("carla")) {}

  Account account(const std::string& name) {
    auto created = standin.createUser(name, name + "@example.test");
    return {name, std::string(created.at("access").as_string())};
  }
  HttpResult call(const Account& who, const std::string& method, const std::string& path,
                  const json::value& body = nullptr) {
    return standin.request(method, api(path), body, who.token);
  }
  std::string createChat(const Account& who, json::object body) {
    auto answer = call(who, "POST", "/chats/v1/chat/create/", body);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return std::string(answer.json.at("chat_id").as_string());
  }
  json::value post(const Account& who, const std::string& chat, const std::string& text) {
    auto answer = call(who, "POST", "/messages/v1/message/" + chat + "/create/",
                       json::object{{"content", json::object{{"text", text}}}});
    EXPECT_EQ(answer.status, 201) << answer.body;
    return answer.json;
  }
  // The chat's entry of a list, or null.
  json::value entry(const Account& who, const std::string& list, const std::string& chat) {
    auto answer = call(who, "GET", "/chats/v1/" + list + "/");
    EXPECT_EQ(answer.status, 200) << answer.body;
    for (const auto& item : answer.json.as_array()) {
      if (item.at("chat_id") == json::value(chat)) return item;
    }
    return nullptr;
  }
  json::value counters(const Account& who) {
    return call(who, "GET", "/counters/v1/get/all/").json.at("data");
  }
  std::unique_ptr<WebSocketClient> channel(const Account& who, const std::string& topic) {
    auto socket = std::make_unique<WebSocketClient>(standin.port(), "/ws/" + topic + "/");
    socket->send(json::serialize(json::object{{"token", who.token}}));
    EXPECT_EQ(socket->receive(), "Authentication successful.");
    return socket;
  }

  StandinProcess standin;
  Account ann, bob, carla;
};

TEST_F(StandinChatsTest, OnlyMembersReadAndWriteAPrivateChatWhileAPublicOneIsOpenToJoin) {
  const auto group =
      createChat(ann, {{"chat_name", "Hike"}, {"participants", {"bob"}}, {"is_public", false}});
  const auto lobby =
      createChat(ann, {{"chat_name", "Lobby"}, {"chat_description", "All"}, {"is_public", true}});
  post(ann, group, "secret plans");
  post(ann, lobby, "hello");

  struct Refusal {
    std::string method, path;
    json::value body;
    int status;
  };
  const Refusal refusals[] = {
      // A private chat is invisible to outsiders.
      {"GET", "/chats/v1/chat/" + group + "/info/", nullptr, 404},
      {"GET", "/messages/v1/" + group + "/all/", nullptr, 404},
      {"POST", "/messages/v1/message/" + group + "/create/", json::object{{"content", {{"text", "hi"}}}},
       404},
      {"POST", "/chats/v1/chat/" + group + "/join/", nullptr, 404},
      {"DELETE", "/chats/v1/chat/" + group + "/leave/", nullptr, 404},
      // A public chat is read by anyone but written only by its members.
      {"POST", "/messages/v1/message/" + lobby + "/create/", json::object{{"content", {{"text", "hi"}}}},
       403},
      {"GET", "/chats/v1/chat/" + lobby + "/mute/", nullptr, 403},
      {"DELETE", "/chats/v1/chat/" + lobby + "/delete/", nullptr, 403},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_EQ(call(carla, r.method, r.path, r.body).status, r.status);
  }
  // Bob may not change Ann's message.
  const auto first = std::to_string(post(ann, group, "mine").at("message_id").as_int64());
  EXPECT_EQ(call(bob, "PATCH", "/messages/v1/" + group + "/message/" + first + "/update/",
                 json::object{{"content", {{"text", "his"}}}})
                .status,
            403);
  EXPECT_EQ(call(bob, "DELETE", "/messages/v1/" + group + "/message/" + first + "/delete/").status, 403);

  EXPECT_EQ(call(carla, "GET", "/messages/v1/" + lobby + "/all/").status, 200);
  EXPECT_EQ(entry(carla, "public", lobby).at("additional_data").at("is_subscribed"), json::value(false));
  const auto joined = call(carla, "POST", "/chats/v1/chat/" + lobby + "/join/");
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(joined.json.at("additional_data").at("is_subscribed"), json::value(true));
  post(carla, lobby, "hi all");

  // An invitation shows as a placeholder until accepted; accepting makes a member.
  ASSERT_EQ(call(ann, "POST", "/invites/v1/chat/" + group + "/send/batch/",
                 json::object{{"participants", {"carla"}}})
                .status,
            201);
  const auto placeholder = entry(carla, "private", "0");
  ASSERT_TRUE(placeholder.is_object());
  EXPECT_EQ(placeholder.at("is_invite"), json::value(true));
  EXPECT_EQ(call(carla, "GET", "/messages/v1/" + group + "/all/").status, 403);
  // The invitee may look at the chat's record but not at what was said in it.
  const auto invited_view = call(carla, "GET", "/chats/v1/chat/" + group + "/");
  ASSERT_EQ(invited_view.status, 200);
  EXPECT_FALSE(invited_view.json.at("additional_data").as_object().contains("most_recent_message"));
  EXPECT_EQ(call(carla, "GET", "/chats/v1/chat/" + group + "/gallery/image/list/").status, 403);
  const auto invite = std::to_string(placeholder.at("invite_id").as_int64());
  ASSERT_EQ(call(carla, "GET", "/invites/v1/chat/" + invite + "/accept/").status, 200);
  EXPECT_TRUE(entry(carla, "private", "0").is_null());
  EXPECT_EQ(post(carla, group, "thanks").at("author"), json::value("carla"));

  // Leaving ends reading a private chat.
  ASSERT_EQ(call(carla, "DELETE", "/chats/v1/chat/" + group + "/leave/").status, 200);
  EXPECT_EQ(call(carla, "GET", "/messages/v1/" + group + "/all/").status, 404);

  // The others of a peer-to-peer chat are invited with the creator's offer instead of joined.
  const std::string offer = R"({"offer": {"type": "offer", "sdp": "v=0"}, "participants": ["carla"]})";
  const auto p2p = createChat(ann, {{"participants", {"carla"}}, {"is_p2p", true}, {"offer", offer}});
  EXPECT_EQ(call(carla, "GET", "/messages/v1/" + p2p + "/all/").status, 403);
  bool offered = false;
  const auto notifications = call(carla, "GET", "/notifications/v1/all/");
  for (const auto& n : notifications.json.at("data").as_array()) {
    const auto* invite = n.as_object().if_contains("chat_invite");
    if (invite && invite->at("chat_id") == json::value(std::stoll(p2p)))
      offered = invite->at("offer") == json::value(offer);
  }
  EXPECT_TRUE(offered);
}

// A client that lost the answer to a send may send it again: the same author's message with the same client
// id is posted once, while another author's message that happens to carry the same id is its own.
TEST_F(StandinChatsTest, ARepeatedSendWithTheSameClientIdIsPostedOnce) {
  const auto group =
      createChat(ann, {{"chat_name", "Hike"}, {"participants", {"bob"}}, {"is_public", false}});
  const json::object body{{"content", json::object{{"text", "once"}, {"client_id", "c0ffee"}}}};
  const auto first = call(ann, "POST", "/messages/v1/message/" + group + "/create/", body);
  const auto again = call(ann, "POST", "/messages/v1/message/" + group + "/create/", body);
  ASSERT_EQ(first.status, 201) << first.body;
  ASSERT_EQ(again.status, 201) << again.body;
  EXPECT_EQ(first.json.at("message_id"), again.json.at("message_id"));
  const auto bobs = call(bob, "POST", "/messages/v1/message/" + group + "/create/", body);
  ASSERT_EQ(bobs.status, 201) << bobs.body;
  EXPECT_NE(bobs.json.at("message_id"), first.json.at("message_id"));
  const auto all = call(ann, "GET", "/messages/v1/" + group + "/all/").json.at("data").as_array();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const json::value& m) { return m.at("content").at("text") == "once"; }),
            2);
}

TEST_F(StandinChatsTest, AMessageBookmarkIsTheReadersOwnAndNeedsTheMessagesChat) {
  const auto group =
      createChat(ann, {{"chat_name", "Hike"}, {"participants", {"bob"}}, {"is_public", false}});
  const auto other = createChat(ann, {{"chat_name", "Other"}, {"participants", {"bob"}}, {"is_public", false}});
  const auto id = std::to_string(post(ann, group, "meet at nine").at("message_id").as_int64());
  const auto path = "/bookmarks/v1/message/" + group + "/" + id + "/";
  const auto bookmarked = [&](Account& who) {
    return call(who, "GET", "/messages/v1/" + group + "/message/" + id + "/").json.at("is_bookmarked");
  };

  ASSERT_EQ(call(bob, "POST", path + "add/").status, 200);
  EXPECT_EQ(bookmarked(bob), json::value(true));
  EXPECT_EQ(bookmarked(ann), json::value(false));
  // An outsider cannot bookmark what he cannot read, and the path's chat must be the message's.
  EXPECT_EQ(call(carla, "POST", path + "add/").status, 404);
  EXPECT_EQ(call(bob, "POST", "/bookmarks/v1/message/" + other + "/" + id + "/add/").status, 404);
  ASSERT_EQ(call(bob, "DELETE", path + "remove/").status, 200);
  EXPECT_EQ(bookmarked(bob), json::value(false));
}

TEST_F(StandinChatsTest, UnreadCountsFollowPostsReadPositionsAndMarkAsRead) {
  const auto chat = createChat(ann, {{"chat_name", "Pair"}, {"participants", {"bob"}}});
  std::vector<std::string> ids;
  for (const char* text : {"one", "two", "three"}) {
    ids.push_back(std::to_string(post(ann, chat, text).at("message_id").as_int64()));
  }
  auto unread = [&](const Account& who) {
    return std::pair(entry(who, "private", chat).at("unread_messages").as_int64(),
                     counters(who).at("each_chat").at(chat).at("messages").as_int64());
  };
  EXPECT_EQ(unread(bob), Unread(3, 3));
  EXPECT_EQ(unread(ann), Unread(0, 0));
  EXPECT_EQ(counters(bob).at("chats_personal"), json::value(3));
  EXPECT_EQ(counters(bob).at("each_chat").at(chat).at("last_message").at("content").at("text"),
            json::value("three"));

  auto readUpTo = [&](json::value id) {
    return call(bob, "PATCH", "/messages/v1/" + chat + "/last-read/", json::object{{"last_message_read", id}})
        .status;
  };
  EXPECT_EQ(readUpTo(json::value(ids[1])), 200);
  EXPECT_EQ(unread(bob), Unread(1, 1));
  // A smaller position never moves it back.
  EXPECT_EQ(readUpTo(std::stoll(ids[0])), 200);
  EXPECT_EQ(unread(bob), Unread(1, 1));
  EXPECT_EQ(entry(bob, "private", chat).at("additional_data").at("last_message_id"),
            json::value(std::stoll(ids[1])));
  EXPECT_EQ(readUpTo("not an id"), 400);
  // Ann sees her second message read by Bob.
  const auto seen = call(ann, "GET", "/messages/v1/" + chat + "/message/" + ids[1] + "/");
  ASSERT_EQ(seen.json.at("readed_by").as_array().size(), 1u);
  EXPECT_EQ(entry(ann, "private", chat).at("additional_data").at("most_recent_message").at("status"),
            json::value("delivered"));

  ASSERT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat + "/mark-as-read/").status, 200);
  EXPECT_EQ(unread(bob), Unread(0, 0));
  EXPECT_EQ(entry(ann, "private", chat).at("additional_data").at("most_recent_message").at("status"),
            json::value("read"));

  // Deleted messages do not count; "mark everything read" clears every chat.
  post(ann, chat, "four");
  const auto five = std::to_string(post(ann, chat, "five").at("message_id").as_int64());
  ASSERT_EQ(call(ann, "DELETE", "/messages/v1/" + chat + "/message/" + five + "/delete/").status, 200);
  EXPECT_EQ(unread(bob), Unread(1, 1));
  ASSERT_EQ(call(bob, "GET", "/chats/v1/mark-as-read/").status, 200);
  EXPECT_EQ(counters(bob).at("chats"), json::value(0));
  post(ann, chat, "six");
  EXPECT_EQ(call(bob, "GET", "/counters/v1/sync/").json.at("data").at("each_chat").at(chat).at("messages"),
            json::value(1));
}

TEST_F(StandinChatsTest, PostEditAndDeleteReachEveryMembersChannels) {
  const auto chat = createChat(ann, {{"chat_name", "Pair"}, {"participants", {"bob"}}});
  auto messages = channel(bob, "messages");
  auto counter_frames = channel(bob, "counters");
  auto outsider = channel(carla, "messages");
  WebSocketClient pushes(standin.port(), "/__standin/push/");
  pushes.send(R"({"external_id":"bob"})");
  ASSERT_EQ(pushes.receive(), "Subscribed.");

  const auto posted = post(ann, chat, "hello");
  const auto id = std::to_string(posted.at("message_id").as_int64());
  auto frame = parse(messages->receive());
  ASSERT_TRUE(frame.is_object());
  EXPECT_EQ(frame.at("chat"), json::value(chat));
  EXPECT_EQ(frame.at("content").at("text"), json::value("hello"));
  EXPECT_EQ(parse(counter_frames->receive()).at("each_chat").at(chat).at("messages"), json::value(1));
  const auto push = parse(pushes.receive());
  ASSERT_TRUE(push.is_object());
  const auto& data = push.at("notification").at("additionalData");
  EXPECT_EQ(data.at("notificationType"), json::value("new_message"));
  EXPECT_EQ(data.at("chat_id"), json::value(chat));
  EXPECT_EQ(data.at("message_id"), json::value(id));
  // A muted chat still delivers its frames but pushes nothing.
  ASSERT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat + "/mute/").status, 200);
  post(ann, chat, "quietly");
  EXPECT_EQ(parse(messages->receive()).at("content").at("text"), json::value("quietly"));
  EXPECT_EQ(pushes.receive(std::chrono::milliseconds(300)), std::nullopt);

  auto edited = call(ann, "PATCH", "/messages/v1/" + chat + "/message/" + id + "/update/",
                     json::object{{"content", {{"text", "hello again"}}}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  ASSERT_EQ(call(ann, "POST", "/messages/v1/" + chat + "/message/" + id + "/history/add/",
                 json::object{{"previous_content", {{"text", "hello"}}}})
                .status,
            201);
  frame = parse(messages->receive());
  EXPECT_EQ(frame.at("message_id"), posted.at("message_id"));
  EXPECT_EQ(frame.at("is_edited"), json::value(true));
  EXPECT_EQ(frame.at("content").at("text"), json::value("hello again"));
  const auto history = call(bob, "GET", "/messages/v1/" + chat + "/message/" + id + "/history/");
  ASSERT_EQ(history.json.as_array().size(), 1u);
  EXPECT_EQ(history.json.at(0).at("previous_content").at("text"), json::value("hello"));

  // A completed upload fills in addresses without marking the message edited.
  const auto second = post(ann, chat, "photo");
  parse(messages->receive());
  const auto second_id = std::to_string(second.at("message_id").as_int64());
  auto filled =
      call(ann, "PATCH", "/messages/v1/" + chat + "/message/" + second_id + "/update/",
           json::object{{"content", {{"text", "photo"}, {"media", {{{"type", "image"}, {"url", "u"}}}}}},
                        {"not_update", true},
                        {"gallery_list", {{{"type", "image"}, {"file", "u"}}}}});
  ASSERT_EQ(filled.status, 200) << filled.body;
  EXPECT_EQ(parse(messages->receive()).at("is_edited"), json::value(false));
  EXPECT_EQ(call(bob, "GET", "/chats/v1/chat/" + chat + "/gallery/image/list/").json.as_array().size(), 1u);

  ASSERT_EQ(call(ann, "DELETE", "/messages/v1/" + chat + "/message/" + id + "/delete/").status, 200);
  frame = parse(messages->receive());
  EXPECT_EQ(frame.at("is_deleted"), json::value(true));
  EXPECT_EQ(frame.at("content"), json::object{});

  // Deleting the chat tells its members; nobody else hears anything of it.
  ASSERT_EQ(call(ann, "DELETE", "/chats/v1/chat/" + chat + "/delete/").status, 200);
  frame = parse(messages->receive());
  EXPECT_EQ(frame.at("content").at("action"), json::value("deleted chat"));
  EXPECT_EQ(outsider->receive(std::chrono::milliseconds(300)), std::nullopt);
}

TEST_F(StandinChatsTest, ASecureChatKeepsOnlyEnvelopesAndHandsEachMemberTheirOwnWrappedKey) {
  auto save = [&](const Account& who, const std::string& n) {
    const std::string jwk = R"({"kty":"RSA","n":")" + n + R"(","e":"AQAB"})";
    EXPECT_EQ(call(who, "POST", "/key/v1/save/", json::object{{"data", {{"public_key", jwk}}}}).status, 201);
    return sha256Hex(n + ":AQAB");  // the key's fingerprint
  };
  const auto ann_fp = save(ann, "annmodulus");
  const auto bob_fp = save(bob, "bobmodulus");

  EXPECT_EQ(call(ann, "POST", "/chats/v1/chat/create/",
                 json::object{{"participants", {"bob"}}, {"is_secure", true}})
                .status,
            400);
  const auto chat = createChat(
      ann,
      {{"participants", {"bob"}},
       {"is_secure", true},
       {"participants_keys",
        {{"ann", {{ann_fp, "wrapped-for-ann"}}}, {"bob", {{bob_fp, "wrapped-for-bob"}, {"unknown", "x"}}}}}});
  auto specific_key = [&](const Account& who) {
    return call(who, "GET", "/chats/v1/chat/" + chat + "/").json.at("specific_key");
  };
  EXPECT_EQ(specific_key(ann), (json::object{{ann_fp, "wrapped-for-ann"}}));
  EXPECT_EQ(specific_key(bob), (json::object{{bob_fp, "wrapped-for-bob"}}));

  EXPECT_EQ(call(ann, "POST", "/messages/v1/message/" + chat + "/create/",
                 json::object{{"content", {{"text", "in the clear"}}}})
                .status,
            400);
  const json::object sealed{{"encrypt_data", "00112233445566778899aabbccddeeffU2VhbGVk"}};
  EXPECT_EQ(call(ann, "POST", "/messages/v1/message/" + chat + "/create/", json::object{{"content", sealed}})
                .status,
            201);
  EXPECT_EQ(call(bob, "GET", "/messages/v1/" + chat + "/all/").json.at("data").at(0).at("content"), sealed);

  // Key rotation re-wraps the chat key with the rest, and the chat then names the new key.
  const auto key_id = std::to_string(call(bob, "GET", "/key/v1/get/").json.at(0).at("key_id").as_int64());
  auto wrapped = call(bob, "GET", "/key/v1/get-symmetric-keys/" + key_id + "/").json.at("keys").as_array();
  ASSERT_EQ(wrapped.size(), 1u);
  wrapped[0].as_object()["symmetric_key"] = "rewrapped-for-bob";
  ASSERT_EQ(
      call(bob, "PATCH", "/key/v1/update-symmetric-keys/" + key_id + "/",
           json::object{{"keys", wrapped}, {"new_public_key", R"({"kty":"RSA","n":"bobnew","e":"AQAB"})"}})
          .status,
      200);
  EXPECT_EQ(specific_key(bob), (json::object{{sha256Hex("bobnew:AQAB"), "rewrapped-for-bob"}}));
}

TEST(StandinDemoChats, ADemoUserFindsEveryKindOfChatWithHistoryAndAnInvitation) {
  StandinProcess standin(StandinOptions{.seed = "demo"});
  auto login =
      standin.request("POST", api("/auth/v1/login-email/"), json::object{{"data", "ann@velmora.test"}});
  ASSERT_EQ(login.status, 200) << login.body;
  auto confirmed = standin.request("POST", api("/auth/v1/login-email/confirm/"),
                                   json::object{{"verify_id", login.json.at("verify_id")},
                                                {"verify_token", standin.latestCode("ann@velmora.test")}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  const std::string token(confirmed.json.at("access").as_string());
  auto list = [&](const std::string& kind) {
    return standin.request("GET", api("/chats/v1/" + kind + "/"), nullptr, token).json.as_array();
  };
  auto named = [](const json::array& chats, std::string_view name) -> json::value {
    for (const auto& chat : chats) {
      if (chat.at("chat_name") == json::value(name)) return chat;
    }
    return nullptr;
  };
  const auto personal = list("private");
  ASSERT_TRUE(named(personal, "vm_sm_title").is_object());
  EXPECT_EQ(named(personal, "Weekend hike").at("unread_messages"), json::value(3));
  const auto secure = named(personal, "Flat keys");
  ASSERT_TRUE(secure.is_object());
  EXPECT_EQ(secure.at("specific_key").as_object().size(), 1u);
  EXPECT_TRUE(secure.at("additional_data")
                  .at("most_recent_message")
                  .at("content")
                  .as_object()
                  .contains("encrypt_data"));
  EXPECT_TRUE(named(personal, "Trip plans").at("is_invite").as_bool());
  EXPECT_EQ(named(list("public"), "velmora lobby").at("chat_id"), json::value("1"));
  EXPECT_EQ(named(list("events"), "Spring meetup").at("additional_data").at("event").at("event_type"),
            json::value("future"));
  // Ann's directory entry carries the pair the secure chat's key was wrapped for.
  EXPECT_EQ(standin.request("GET", api("/key/v1/get/"), nullptr, token).json.as_array().size(), 1u);
}

}  // namespace
}  // namespace velmora::standin::testing
