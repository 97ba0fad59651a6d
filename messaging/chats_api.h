#pragma once

// The chats REST API ("/chats/"), through the general REST client. Every operation takes its own arguments,
// then the screen's abort signal, then the version text. An empty result means the request could not start
// (no token) or was cancelled; the caller stops quietly. Error answers raise core::ApiError; a single
// record answer that cannot be read raises RecordError. Ids and usernames are percent-encoded into paths.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/records.h"

namespace velmora::messaging {

using core::AbortSignal;
using core::Context;
using core::Task;

// Lists: unreadable entries are logged and left out.
Task<std::optional<std::vector<ChatRecord>>> privateChats(Context& ctx, const AbortSignal& signal,
                                                          std::string version = "v1");
Task<std::optional<std::vector<ChatRecord>>> privateChatsWith(Context& ctx, std::string username,
                                                              const AbortSignal& signal,
                                                              std::string version = "v1");
Task<std::optional<std::vector<ChatRecord>>> publicChats(Context& ctx, const AbortSignal& signal,
                                                         std::string version = "v1");
Task<std::optional<std::vector<ChatRecord>>> eventChats(Context& ctx, const AbortSignal& signal,
                                                        std::string version = "v1");
Task<std::optional<std::vector<ChatRecord>>> favoriteChats(Context& ctx, const AbortSignal& signal,
                                                           std::string version = "v1");
Task<std::optional<std::vector<ChatRecord>>> allAvailableChats(Context& ctx, const AbortSignal& signal,
                                                               std::string version = "v1");
// GET search with `search_term`; the answer's `data`.
Task<std::optional<std::vector<ChatRecord>>> searchChats(Context& ctx, std::string search_term,
                                                         const AbortSignal& signal,
                                                         std::string version = "v1");

Task<std::optional<ChatRecord>> chatInfo(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version = "v1");
Task<std::optional<ChatRecord>> getChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                        std::string version = "v1");
Task<std::optional<ChatRecord>> joinChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version = "v1");
Task<std::optional<ChatRecord>> leaveChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                          std::string version = "v1");

// Success-only operations: true once the server accepted.
Task<std::optional<bool>> addToFavorites(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                         std::string version = "v1");
Task<std::optional<bool>> removeFromFavorites(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                              std::string version = "v1");
Task<std::optional<bool>> muteChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                   std::string version = "v1");
Task<std::optional<bool>> unmuteChat(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                     std::string version = "v1");
Task<std::optional<bool>> markAllChatsRead(Context& ctx, const AbortSignal& signal,
                                           std::string version = "v1");
// An empty version text is replaced by "v1" (push notifications call it without one).
Task<std::optional<bool>> markChatRead(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                       std::string version = "v1");

// What a new chat is made with; members without a value are not sent.
struct NewChat {
  std::optional<std::string> chat_name;
  std::optional<std::string> chat_description;
  std::optional<std::string> chat_avatar;
  std::optional<std::vector<std::string>> participants;
  std::optional<bool> is_public;
  std::optional<bool> is_secure;
  std::optional<boost::json::object> participants_keys;
  std::optional<bool> is_p2p;
  std::optional<std::string> offer;

  boost::json::object toJson() const;
};
// The new chat's id.
Task<std::optional<std::string>> createChat(Context& ctx, NewChat chat, const AbortSignal& signal,
                                            std::string version = "v1");
Task<std::optional<std::string>> createDirectChat(Context& ctx, std::string participant,
                                                  const AbortSignal& signal, std::string version = "v1");

// Members sent only when given.
struct ChatChanges {
  std::optional<std::string> chat_avatar;
  std::optional<std::string> chat_description;
  std::optional<std::string> chat_name;
};
// The answer body as sent (its screens read it).
Task<std::optional<boost::json::value>> updateChat(Context& ctx, std::string chat_id, ChatChanges changes,
                                                   const AbortSignal& signal, std::string version = "v1");
Task<std::optional<boost::json::value>> deleteChat(Context& ctx, std::string chat_id,
                                                   const AbortSignal& signal, std::string version = "v1");
Task<std::optional<boost::json::value>> showInSafeMode(Context& ctx, std::string chat_id,
                                                       const AbortSignal& signal, std::string version = "v1");
Task<std::optional<boost::json::value>> hideFromSafeMode(Context& ctx, std::string chat_id,
                                                         const AbortSignal& signal,
                                                         std::string version = "v1");
Task<std::optional<boost::json::array>> chatParticipants(Context& ctx, std::string chat_id,
                                                         const AbortSignal& signal,
                                                         std::string version = "v1");
Task<std::optional<boost::json::value>> removeParticipant(Context& ctx, std::string chat_id,
                                                          std::string username, const AbortSignal& signal,
                                                          std::string version = "v1");
Task<std::optional<boost::json::value>> chatStatistics(Context& ctx, std::string chat_id,
                                                       const AbortSignal& signal, std::string version = "v1");
// `kind`: "image", "video", "audio" or "file".
Task<std::optional<boost::json::array>> chatGallery(Context& ctx, std::string chat_id, std::string kind,
                                                    const AbortSignal& signal, std::string version = "v1");

// The path of an operation, for tests and logs: "/chats/v1/chat/<encoded id>/info/".
std::string chatPath(const std::string& version, const std::string& chat_id, std::string_view rest);

}  // namespace velmora::messaging
