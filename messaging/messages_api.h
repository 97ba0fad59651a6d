#pragma once

// The messages REST API ("/messages/"), through the general REST client, with the same conventions as the
// chats API: own arguments, then the abort signal, then the version; empty when it could not start or was
// cancelled; error answers raise core::ApiError, an unreadable single record raises RecordError.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/message_list.h"
#include "messaging/records.h"

namespace velmora::messaging {

using core::AbortSignal;
using core::Context;
using core::Task;

struct ChatMessages {
  std::vector<MessageRecord> data;  // oldest first
  std::int64_t unread = 0;
};

Task<std::optional<ChatMessages>> allMessages(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                              std::string version = "v1");

// The same answer as an open conversation keeps it (message_list.h): a long chat is taken on a worker, its
// records go to a file and the heap its answer took is returned to the system.
struct ChatMessageList {
  MessageList list;
  boost::json::array newest;  // the newest `keep_newest` records as the server sent them (sealed)
  std::int64_t unread = 0;
};
Task<std::optional<ChatMessageList>> allMessageList(Context& ctx, std::string chat_id, MessageListOptions options,
                                                    std::size_t keep_newest, const AbortSignal& signal,
                                                    std::string version = "v1");
Task<std::optional<bool>> setReadPosition(Context& ctx, std::string chat_id, std::string message_id,
                                          const AbortSignal& signal, std::string version = "v1");
// `content` is sent as given (already encrypted for a secure chat).
Task<std::optional<MessageRecord>> createMessage(Context& ctx, std::string chat_id,
                                                 boost::json::value content, const AbortSignal& signal,
                                                 std::string version = "v1");
Task<std::optional<MessageRecord>> getMessage(Context& ctx, std::string chat_id, std::string message_id,
                                              const AbortSignal& signal, std::string version = "v1");

struct MessageUpdate {
  boost::json::value content;
  bool not_update = false;                         // sent only when true
  std::optional<boost::json::array> gallery_list;  // sent only when given
};
Task<std::optional<MessageRecord>> updateMessage(Context& ctx, std::string chat_id, std::string message_id,
                                                 MessageUpdate update, const AbortSignal& signal,
                                                 std::string version = "v1");
Task<std::optional<bool>> deleteMessage(Context& ctx, std::string chat_id, std::string message_id,
                                        const AbortSignal& signal, std::string version = "v1");
// Entries {previous_content, change_datetime} as sent.
Task<std::optional<boost::json::array>> messageHistory(Context& ctx, std::string chat_id,
                                                       std::string message_id, const AbortSignal& signal,
                                                       std::string version = "v1");
Task<std::optional<bool>> addHistoryEntry(Context& ctx, std::string chat_id, std::string message_id,
                                          boost::json::value previous_content, const AbortSignal& signal,
                                          std::string version = "v1");
// The message's `reactions` after the change.
Task<std::optional<boost::json::array>> addReaction(Context& ctx, std::string chat_id, std::string message_id,
                                                    std::string reaction_id, const AbortSignal& signal,
                                                    std::string version = "v1");
Task<std::optional<boost::json::array>> deleteOwnReaction(Context& ctx, std::string chat_id,
                                                          std::string message_id, const AbortSignal& signal,
                                                          std::string version = "v1");
// `oldest_first` is sent only when given.
Task<std::optional<std::vector<MessageRecord>>> searchInChat(Context& ctx, std::string chat_id,
                                                             std::string search_term,
                                                             std::optional<bool> oldest_first,
                                                             const AbortSignal& signal,
                                                             std::string version = "v1");
Task<std::optional<bool>> addMessageTag(Context& ctx, std::string message_id, std::string tag,
                                        const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> removeMessageTag(Context& ctx, std::string message_id, std::string tag,
                                           const AbortSignal& signal, std::string version = "v1");
// The tag names.
Task<std::optional<std::vector<std::string>>> messageTags(Context& ctx, std::string message_id,
                                                          const AbortSignal& signal,
                                                          std::string version = "v1");

}  // namespace velmora::messaging
