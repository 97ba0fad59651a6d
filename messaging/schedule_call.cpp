/*
 * Keeps the chat and participant list of a call being scheduled under one key of the storedChats
 * store group. setScheduleCallData normalises participant records into entries of the form {image:
 * {base64String}, username} and writes them. getScheduleCallDataLocal reads them back into typed
 * form, and clearScheduleCallData removes the key. Reading accepts a chat id stored as text or as
 * an integer and drops participants without a username.
 */
#include "messaging/schedule_call.h"

#include <boost/json.hpp>

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// An absent member, or one that is not a string, reads as empty text, which the callers treat as
// missing.
std::string textAt(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

core::StoreGroup chats(core::Context& ctx) { return ctx.store.group("storedChats"); }

}  // namespace

core::Task<void> setScheduleCallData(core::Context& ctx, std::string chat_id, json::array participants) {
  json::array list;
  for (const auto& p : participants) {
    if (!p.is_object()) continue;
    const auto& o = p.as_object();
    std::string username = textAt(o, "user");
    if (username.empty()) username = textAt(o, "username");
    // A participant with neither `user` nor `username` is left out; one with a name but no avatar
    // is kept with an empty `base64String`.
    if (username.empty()) continue;
    std::string avatar;
    if (const auto* data = o.if_contains("user_data"); data && data->is_object()) {
      avatar = textAt(data->as_object(), "avatar");
    }
    if (avatar.empty()) avatar = textAt(o, "avatar");
    list.push_back(json::object{{"image", json::object{{"base64String", avatar}}}, {"username", username}});
  }
  json::object data{{"chat_id", std::move(chat_id)}, {"chat_participants", std::move(list)}};
  auto group = chats(ctx);  // named: see CONVENTIONS on temporaries in co_await
  co_await group.write(kStoredScheduleCall, std::move(data));
}

core::Task<std::optional<ScheduleCallData>> getScheduleCallDataLocal(core::Context& ctx) {
  auto group = chats(ctx);
  const json::value stored = co_await group.read(kStoredScheduleCall);
  if (!stored.is_object()) co_return std::nullopt;
  ScheduleCallData data;
  const auto* id = stored.as_object().if_contains("chat_id");
  if (id && id->is_string()) data.chat_id = std::string(id->as_string());
  // An integer id becomes its decimal text, e.g. 42 gives "42"; an id of any other type leaves
  // chat_id empty, and the read then yields nothing.
  if (id && id->is_int64()) data.chat_id = std::to_string(id->as_int64());
  if (data.chat_id.empty()) co_return std::nullopt;
  if (const auto* list = stored.as_object().if_contains("chat_participants"); list && list->is_array()) {
    for (const auto& p : list->as_array()) {
      if (!p.is_object()) continue;
      ScheduleCallParticipant participant{textAt(p.as_object(), "username"), {}};
      if (const auto* image = p.as_object().if_contains("image"); image && image->is_object()) {
        participant.avatar = textAt(image->as_object(), "base64String");
      }
      if (!participant.username.empty()) data.chat_participants.push_back(std::move(participant));
    }
  }
  co_return data;
}

core::Task<void> clearScheduleCallData(core::Context& ctx) {
  auto group = chats(ctx);
  co_await group.remove(kStoredScheduleCall);
}

}  // namespace velmora::messaging
