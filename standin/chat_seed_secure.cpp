#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

constexpr const char* kFixture =
#include "standin/demo_secure_chat.inc"
    ;

}  // namespace

void seedDemoSecureChat(Backend& backend) {
  const json::object fixture = json::parse(kFixture).as_object();
  std::vector<std::int64_t> members;
  for (const auto& [username, keys] : fixture.at("users").as_object()) {
    const auto user = backend.userByUsername(username);
    if (!user) return;
    members.push_back(*user);
    // Demo accounts only: their key pairs (with the server copy of the private half, as a client that keeps
    // one would have saved it) let a client signed in as them open the chat.
    if (!backend.db().queryOne("SELECT 1 FROM device_keys WHERE user_id = ?", {*user})) {
      backend.db().exec(
          "INSERT INTO device_keys(user_id, public_key, private_key, last_updated) VALUES (?, ?, ?, ?)",
          {*user, std::string(keys.at("public_key").as_string()),
           std::string(keys.at("private_key").as_string()), backend.now()});
    }
  }
  chats::Chat chat{.name = "Flat keys", .description = "Only we can read this"};
  chat.is_secure = true;
  chat.creator_id = members.front();
  chat.created_at = backend.now() - 7 * 24 * 3600;
  const auto id = chats::createChat(backend, chat, members);
  chats::storeChatKeys(backend, id, fixture.at("participants_keys").as_object());
  for (const auto& entry : fixture.at("messages").as_array()) {
    const auto& message = entry.as_object();
    const auto author = *backend.userByUsername(message.at("author").as_string());
    backend.db().exec(
        "INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
        {id, author, backend.now() - message.at("minutes_ago").to_number<std::int64_t>() * 60,
         json::serialize(message.at("content"))});
    chats::markRead(backend, id, author, backend.db().lastInsertId());
  }
}

}  // namespace velmora::standin
