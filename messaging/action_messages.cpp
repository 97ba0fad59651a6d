#include "messaging/action_messages.h"

#include <boost/json.hpp>
#include <chrono>

#include "e2ee/encrypted_content.h"
#include "messaging/chat_cache.h"
#include "messaging/messages_api.h"

namespace velmora::messaging {

namespace json = boost::json;

std::string joinedName(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (!name.empty()) name += ' ';
    name += part;
  }
  return name;
}

json::object actionContent(std::string_view action, const ContentUser& user, std::int64_t now_s) {
  return json::object{
      {"user",
       json::object{{"username", user.username}, {"fullname", user.fullname}, {"avatar", user.avatar}}},
      {"action", action},
      {"timestamp", std::to_string(now_s)}};
}

ContentUser removedUser(const json::object& participant) {
  auto text = [&](const char* name) {
    const auto* value = participant.if_contains(name);
    return value && value->is_string() ? std::string(value->as_string()) : std::string{};
  };
  return ContentUser{text("username"),
                     text("first_name") + " " + text("third_name") + " " + text("last_name"), text("avatar")};
}

core::Task<ContentUser> currentActionUser(core::Context& ctx, std::string fullname) {
  const json::value username = co_await ctx.store.read("stored_account_username");
  const json::value avatar = co_await ctx.store.read("stored_account_avatar");
  co_return ContentUser{username.is_string() ? std::string(username.as_string()) : std::string{},
                        std::move(fullname),
                        avatar.is_string() ? std::string(avatar.as_string()) : std::string{}};
}

core::Task<std::optional<json::value>> contentForChat(core::Context& ctx, std::string chat_id,
                                                      json::value content, const core::AbortSignal& signal) {
  auto chat = co_await cachedOrFetchedChat(ctx, chat_id, signal);
  if (!chat) co_return std::nullopt;
  co_return co_await e2ee::encryptContentForChat(ctx, std::move(content), chat->json);
}

core::Task<std::optional<MessageRecord>> postActionMessage(core::Context& ctx, std::string chat_id,
                                                           std::string action, ContentUser user,
                                                           const core::AbortSignal& signal) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto content = co_await contentForChat(ctx, chat_id, actionContent(action, user, now), signal);
  if (!content) co_return std::nullopt;
  co_return co_await createMessage(ctx, chat_id, std::move(*content), signal);
}

}  // namespace velmora::messaging
