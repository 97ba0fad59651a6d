#pragma once

// The chat actions several screens offer (the chat list, the conversation, the chat details): each lives
// here once, with its action message and its cache update; screens call them and redraw.

#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/records.h"

namespace velmora::messaging {

// Posts an action message ("join_chat", "left_chat", "start_call", ...) as the signed-in user. Membership is
// what the user asked for and the note in the chat is secondary: a failure is logged, never raised.
core::Task<void> announce(core::Context& ctx, std::string chat_id, std::string action,
                          const core::AbortSignal& signal);

// Joins: the server's record, cached and marked subscribed, then the join message. Nothing when the request
// could not start or was cancelled.
core::Task<std::optional<ChatRecord>> joinAndAnnounce(core::Context& ctx, std::string chat_id,
                                                      const core::AbortSignal& signal);
// Leaves: the leave message first (while still a member, so it can be posted), then the server's record,
// cached and marked not subscribed.
core::Task<std::optional<ChatRecord>> announceAndLeave(core::Context& ctx, std::string chat_id,
                                                       const core::AbortSignal& signal);

// Favourite and mute: the call for the wanted value; true once the server accepted.
core::Task<bool> setFavorite(core::Context& ctx, std::string chat_id, bool favorite,
                             const core::AbortSignal& signal);
core::Task<bool> setMuted(core::Context& ctx, std::string chat_id, bool muted,
                          const core::AbortSignal& signal);
// A record after such a change (its additional data too), ready to be cached.
void markFavorite(ChatRecord& chat, bool favorite);
void markMuted(ChatRecord& chat, bool muted);

// Marks a chat read and drops the cached lists of its kind so that they are fetched again; true once the
// server accepted.
core::Task<bool> markReadAndDropLists(core::Context& ctx, ChatRecord chat, const core::AbortSignal& signal);

}  // namespace velmora::messaging
