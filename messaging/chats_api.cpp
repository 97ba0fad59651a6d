/*
 * Builds each chats REST call as a path under "/chats/<version>/" and hands it to the shared send
 * coroutine, then shapes the answer by kind. Three helpers cover the common answers: list reads
 * chat records, record reads one record, and success turns any accepted answer into true. When
 * send yields nothing, every operation passes that empty result on unchanged. The two creation
 * calls read the new chat's id from the answer's chat_id. Ids, usernames and gallery kinds are
 * percent-encoded before they go into a path.
 */
#include "messaging/chats_api.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::percentEncode;
using core::Method;
using core::send;

namespace {

// The version is inserted as given, so "v1" yields "/chats/v1/"; every path in this file starts
// here.
std::string base(const std::string& version) { return "/chats/" + version + "/"; }

// Used by every list operation: it sends a GET with no body and the given query options, then
// passes the answer and the context's log to chatRecordsFrom.
Task<std::optional<std::vector<ChatRecord>>> list(Context& ctx, const AbortSignal& signal, std::string path,
                                                  core::RequestOptions options = {}) {
  auto answer = co_await send(ctx, signal, Method::kGet, std::move(path), nullptr, std::move(options));
  // An empty send result stays empty rather than becoming an empty list, so callers can tell "no
  // answer" from "no chats".
  if (!answer) co_return std::nullopt;
  co_return chatRecordsFrom(*answer, &ctx.log);
}

// Used by the one-record operations with any method and no body; anything ChatRecord::fromJson
// throws on an unreadable answer leaves the task as an exception.
Task<std::optional<ChatRecord>> record(Context& ctx, const AbortSignal& signal, Method method,
                                       std::string path) {
  auto answer = co_await send(ctx, signal, method, std::move(path));
  if (!answer) co_return std::nullopt;
  co_return ChatRecord::fromJson(*answer);
}

// The answer body is never read: any answer that send returns counts as accepted and becomes true.
Task<std::optional<bool>> success(Context& ctx, const AbortSignal& signal, Method method, std::string path) {
  auto answer = co_await send(ctx, signal, method, std::move(path));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// Takes chat_id only from an object answer; for any other answer idText gets a null pointer. When
// idText yields nothing, RecordError is thrown, so createChat and createDirectChat either return
// an id or throw.
std::string chatIdFrom(const json::value& answer) {
  const json::value* id = answer.is_object() ? answer.as_object().if_contains("chat_id") : nullptr;
  auto text = idText(id);
  if (!text) throw RecordError("creation answer without a usable chat_id");
  return *text;
}

}  // namespace

// Example: version "v1", id "42" and rest "info/" give "/chats/v1/chat/42/info/"; an empty rest,
// as getChat uses, leaves the path ending in "42/".
std::string chatPath(const std::string& version, const std::string& chat_id, std::string_view rest) {
  return base(version) + "chat/" + percentEncode(chat_id) + "/" + std::string(rest);
}

Task<std::optional<std::vector<ChatRecord>>> privateChats(Context& ctx, const AbortSignal& signal,
                                                          std::string version) {
  return list(ctx, signal, base(version) + "private/");
}

Task<std::optional<std::vector<ChatRecord>>> privateChatsWith(Context& ctx, std::string username,
                                                              const AbortSignal& signal,
                                                              std::string version) {
  // The username becomes its own encoded path segment after "private/".
  return list(ctx, signal, base(version) + "private/" + percentEncode(username) + "/");
}

Task<std::optional<std::vector<ChatRecord>>> publicChats(Context& ctx, const AbortSignal& signal,
                                                         std::string version) {
  return list(ctx, signal, base(version) + "public/");
}

Task<std::optional<std::vector<ChatRecord>>> eventChats(Context& ctx, const AbortSignal& signal,
                                                        std::string version) {
  return list(ctx, signal, base(version) + "events/");
}

Task<std::optional<std::vector<ChatRecord>>> favoriteChats(Context& ctx, const AbortSignal& signal,
                                                           std::string version) {
  return list(ctx, signal, base(version) + "favorites/");
}

Task<std::optional<std::vector<ChatRecord>>> allAvailableChats(Context& ctx, const AbortSignal& signal,
                                                               std::string version) {
  return list(ctx, signal, base(version) + "all-available-chats/");
}

Task<std::optional<std::vector<ChatRecord>>> searchChats(Context& ctx, std::string search_term,
                                                         const AbortSignal& signal, std::string version) {
  // The term travels as the search_term query parameter, not in the path, so it does not go
  // through percentEncode here.
  core::RequestOptions options;
  options.query["search_term"] = search_term;
  return list(ctx, signal, base(version) + "search/", std::move(options));
}

Task<std::optional<ChatRecord>> chatInfo(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version) {
  return record(ctx, signal, Method::kGet, chatPath(version, chat_id, "info/"));
}

Task<std::optional<ChatRecord>> getChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                        std::string version) {
  return record(ctx, signal, Method::kGet, chatPath(version, chat_id, ""));
}

Task<std::optional<ChatRecord>> joinChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version) {
  return record(ctx, signal, Method::kPost, chatPath(version, chat_id, "join/"));
}

Task<std::optional<ChatRecord>> leaveChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                          std::string version) {
  return record(ctx, signal, Method::kDelete, chatPath(version, chat_id, "leave/"));
}

Task<std::optional<bool>> addToFavorites(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version) {
  // Adding uses GET and removing uses DELETE on sibling paths; mute and unmute below follow the
  // same pairing.
  return success(ctx, signal, Method::kGet, chatPath(version, chat_id, "add-to-favorites/"));
}

Task<std::optional<bool>> removeFromFavorites(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                              std::string version) {
  return success(ctx, signal, Method::kDelete, chatPath(version, chat_id, "remove-from-favorites/"));
}

Task<std::optional<bool>> muteChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                   std::string version) {
  return success(ctx, signal, Method::kGet, chatPath(version, chat_id, "mute/"));
}

Task<std::optional<bool>> unmuteChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                     std::string version) {
  return success(ctx, signal, Method::kDelete, chatPath(version, chat_id, "unmute/"));
}

Task<std::optional<bool>> markAllChatsRead(Context& ctx, const AbortSignal& signal, std::string version) {
  // Marks every chat read with one call on the version's base path, with no chat id.
  return success(ctx, signal, Method::kGet, base(version) + "mark-as-read/");
}

Task<std::optional<bool>> markChatRead(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                       std::string version) {
  // This is the only operation here that substitutes "v1" for an empty version; the others put an
  // empty version into the path as it is.
  if (version.empty()) version = "v1";
  return success(ctx, signal, Method::kGet, chatPath(version, chat_id, "mark-as-read/"));
}

// Each member is written only when it holds a value, so a default NewChat becomes {}; a value of
// false is still sent, e.g. is_public = false gives {"is_public": false}.
json::object NewChat::toJson() const {
  json::object body;
  if (chat_name) body["chat_name"] = *chat_name;
  if (chat_description) body["chat_description"] = *chat_description;
  if (chat_avatar) body["chat_avatar"] = *chat_avatar;
  // The participants become a JSON array of strings, in their given order.
  if (participants) {
    json::array names;
    for (const auto& name : *participants) names.emplace_back(name);
    body["participants"] = std::move(names);
  }
  if (is_public) body["is_public"] = *is_public;
  if (is_secure) body["is_secure"] = *is_secure;
  if (participants_keys) body["participants_keys"] = *participants_keys;
  if (is_p2p) body["is_p2p"] = *is_p2p;
  if (offer) body["offer"] = *offer;
  return body;
}

Task<std::optional<std::string>> createChat(Context& ctx, NewChat chat, const AbortSignal& signal,
                                            std::string version) {
  // The body is the NewChat's JSON; the answer must carry a usable chat_id, or chatIdFrom throws.
  auto answer = co_await send(ctx, signal, Method::kPost, base(version) + "chat/create/", chat.toJson());
  if (!answer) co_return std::nullopt;
  co_return chatIdFrom(*answer);
}

Task<std::optional<std::string>> createDirectChat(Context& ctx, std::string participant,
                                                  const AbortSignal& signal, std::string version) {
  // A direct chat sends only the other side's username, in a body with one member.
  json::object body;
  body["participant"] = participant;
  auto answer =
      co_await send(ctx, signal, Method::kPost, base(version) + "chat/create/direct/", std::move(body));
  if (!answer) co_return std::nullopt;
  co_return chatIdFrom(*answer);
}

Task<std::optional<json::value>> updateChat(Context& ctx, std::string chat_id, ChatChanges changes,
                                            const AbortSignal& signal, std::string version) {
  // Only the given changes go into the PATCH body, so with none set the body is an empty object;
  // the answer is returned untouched.
  json::object body;
  if (changes.chat_avatar) body["chat_avatar"] = *changes.chat_avatar;
  if (changes.chat_description) body["chat_description"] = *changes.chat_description;
  if (changes.chat_name) body["chat_name"] = *changes.chat_name;
  return send(ctx, signal, Method::kPatch, chatPath(version, chat_id, "update/"), std::move(body));
}

Task<std::optional<json::value>> deleteChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                            std::string version) {
  return send(ctx, signal, Method::kDelete, chatPath(version, chat_id, "delete/"));
}

Task<std::optional<json::value>> showInSafeMode(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                                std::string version) {
  // Both safe-mode calls are GETs; hiding differs from showing only by the extra "remove/"
  // segment.
  return send(ctx, signal, Method::kGet, chatPath(version, chat_id, "approve/"));
}

Task<std::optional<json::value>> hideFromSafeMode(Context& ctx, std::string chat_id,
                                                  const AbortSignal& signal, std::string version) {
  return send(ctx, signal, Method::kGet, chatPath(version, chat_id, "approve/remove/"));
}

Task<std::optional<json::array>> chatParticipants(Context& ctx, std::string chat_id,
                                                  const AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, chatPath(version, chat_id, "participants/"));
  if (!answer) co_return std::nullopt;
  // An answer that is not an array becomes an empty array rather than an error, while an empty
  // send result stays empty.
  co_return answer->is_array() ? answer->as_array() : json::array{};
}

Task<std::optional<json::value>> removeParticipant(Context& ctx, std::string chat_id, std::string username,
                                                   const AbortSignal& signal, std::string version) {
  // The username is encoded into its own segment between "participant/" and "delete/".
  return send(ctx, signal, Method::kDelete,
              chatPath(version, chat_id, "participant/" + percentEncode(username) + "/delete/"));
}

Task<std::optional<json::value>> chatStatistics(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                                std::string version) {
  return send(ctx, signal, Method::kGet, chatPath(version, chat_id, "statistics/"));
}

Task<std::optional<json::array>> chatGallery(Context& ctx, std::string chat_id, std::string kind,
                                             const AbortSignal& signal, std::string version) {
  // The kind is encoded into the segment between "gallery/" and "list/"; a non-array answer
  // becomes an empty array, as with participants.
  auto answer = co_await send(ctx, signal, Method::kGet,
                              chatPath(version, chat_id, "gallery/" + percentEncode(kind) + "/list/"));
  if (!answer) co_return std::nullopt;
  co_return answer->is_array() ? answer->as_array() : json::array{};
}

}  // namespace velmora::messaging
