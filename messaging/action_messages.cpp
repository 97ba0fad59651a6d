/*
 * Builds and sends action messages. actionContent shapes the payload from a ContentUser, which
 * comes either from the stored account (currentActionUser) or from a participant record
 * (removedUser). postActionMessage stamps the current time and passes the payload through
 * contentForChat, which finds the chat record and lets the e2ee layer seal it. Only then does it
 * create the message, and when the chat record cannot be found nothing is posted.
 */
#include "messaging/action_messages.h"

#include <boost/json.hpp>
#include <chrono>

#include "e2ee/encrypted_content.h"
#include "messaging/chat_cache.h"
#include "messaging/messages_api.h"

namespace velmora::messaging {

namespace json = boost::json;

// Example: {"Ann", "", "Lee"} gives "Ann Lee"; a space is added only between kept parts, so there
// are no leading, trailing or doubled spaces.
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

// Unlike joinedName, the three names are joined with two spaces whatever their content, so a
// participant with only the first name "Ann" gets "Ann" followed by two spaces; missing or
// non-string members count as empty.
ContentUser removedUser(const json::object& participant) {
  auto text = [&](const char* name) {
    const auto* value = participant.if_contains(name);
    return value && value->is_string() ? std::string(value->as_string()) : std::string{};
  };
  return ContentUser{text("username"),
                     text("first_name") + " " + text("third_name") + " " + text("last_name"), text("avatar")};
}

core::Task<ContentUser> currentActionUser(core::Context& ctx) {
  auto text = [](const json::value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); };
  const json::value username = co_await ctx.store.read("stored_account_username");
  const json::value avatar = co_await ctx.store.read("stored_account_avatar");
  const json::value has_digital_id = co_await ctx.store.read("stored_account_has_digital_id");
  std::string first, third, last;
  // Only a stored boolean true selects the real names; any other value falls back to the profile,
  // and with no profile object all three parts stay empty and the full name is empty.
  if (has_digital_id.is_bool() && has_digital_id.as_bool()) {
    first = text(co_await ctx.store.read("stored_account_real_first_name"));
    third = text(co_await ctx.store.read("stored_account_real_third_name"));
    last = text(co_await ctx.store.read("stored_account_real_last_name"));
  } else if (const json::value profile = co_await ctx.store.read("stored_account_profile");
             profile.is_object()) {
    const auto& p = profile.as_object();
    auto member = [&](std::string_view name) { return p.contains(name) ? text(p.at(name)) : std::string(); };
    first = member("first_name");
    third = member("third_name");
    last = member("last_name");
  }
  auto fullname = joinedName({first, third, last});
  co_return ContentUser{text(username), std::move(fullname), text(avatar)};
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
  // Whole seconds since the Unix epoch from the system clock, which actionContent writes as
  // decimal text.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto content = co_await contentForChat(ctx, chat_id, actionContent(action, user, now), signal);
  // A chat record that could not be found ends here without creating a message; errors raised
  // while sealing propagate to the caller.
  if (!content) co_return std::nullopt;
  co_return co_await createMessage(ctx, chat_id, std::move(*content), signal);
}

}  // namespace velmora::messaging
