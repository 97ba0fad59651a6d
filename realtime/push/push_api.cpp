/*
 * Wraps three back-end requests in the general REST client. Each one waits for the client, then
 * sends its request with `version` placed in the path. It reports true once an answer comes. An
 * empty client or an empty answer gives an empty result.
 */
#include "realtime/push/push_api.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

// Built outside the coroutines: GCC 12 mishandles brace-initialised JSON inside a coroutine body.
json::value newCallBody(const std::vector<std::string>& usernames, const std::string& room_name) {
  json::array ids;
  for (const auto& name : usernames) ids.emplace_back(name);
  json::object body;
  body["external_id"] = std::move(ids);
  body["room_name"] = room_name;
  return body;
}

}  // namespace

Task<std::optional<bool>> newCall(core::Context& ctx, std::vector<std::string> usernames,
                                  std::string room_name, const core::AbortSignal& signal,
                                  std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  // The body is {"external_id": [usernames...], "room_name": room}, with one list entry per
  // username, in order.
  auto answer = co_await api->post("/push/" + version + "/new-call/", newCallBody(usernames, room_name));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> testReceiving(core::Context& ctx, const core::AbortSignal& signal,
                                        std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/push/" + version + "/test-receiving/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> markChatAsRead(core::Context& ctx, std::string chat_id,
                                         const core::AbortSignal& signal, std::string version) {
  auto api = co_await core::generalAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  // The chat id is percent-encoded so that a slash or other reserved character stays within one
  // path segment.
  auto answer =
      co_await api->get("/chats/" + version + "/chat/" + core::percentEncode(chat_id) + "/mark-as-read/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

}  // namespace velmora::realtime
