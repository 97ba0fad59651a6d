/*
 * Puts the chat actions that several screens share in one place: joining and leaving with their
 * action messages and cache writes, favourite and mute calls, flag updates on a record, and
 * marking a chat read. Each async helper checks the abort signal after every await. Once aborted,
 * it returns an empty result (nullopt or false), so callers do not act for a screen that is gone.
 * Joining announces after the server's record is cached; leaving announces before the leave call.
 */
#include "messaging/chat_actions.h"

#include <boost/json.hpp>

#include "messaging/action_messages.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

Task<void> announce(core::Context& ctx, std::string chat_id, std::string action,
                    const core::AbortSignal& signal) {
  const auto alive = signal.watch();
  try {
    // The author of the message is looked up first and moved into the post.
    auto user = co_await currentActionUser(ctx);
    if (alive.aborted()) co_return;
    co_await postActionMessage(ctx, chat_id, action, std::move(user), signal);
  } catch (const std::exception& e) {
    // Cancellation is rethrown so that the caller's coroutine stops; any other failure is logged
    // with its action name and goes no further.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    ctx.log(json::object{{"error", e.what()}, {"action", action}}, "posting an action message failed");
  }
}

Task<std::optional<ChatRecord>> joinAndAnnounce(core::Context& ctx, std::string chat_id,
                                                const core::AbortSignal& signal) {
  const auto alive = signal.watch();
  auto joined = co_await joinChat(ctx, chat_id, signal);
  // Both an abort and an empty answer from joinChat end here, before anything is cached.
  if (alive.aborted() || !joined) co_return std::nullopt;
  // The cache receives the server's JSON as it came; is_subscribed is set afterwards, on the
  // returned record only.
  co_await cacheChat(ctx, *joined);
  if (alive.aborted()) co_return std::nullopt;
  joined->is_subscribed = true;
  // announce raises only on cancellation, so a failed join message still returns the joined
  // record.
  co_await announce(ctx, chat_id, "join_chat", signal);
  if (alive.aborted()) co_return std::nullopt;
  co_return joined;
}

Task<std::optional<ChatRecord>> announceAndLeave(core::Context& ctx, std::string chat_id,
                                                 const core::AbortSignal& signal) {
  const auto alive = signal.watch();
  // A failure to post is logged inside announce, so the leave call below runs anyway.
  co_await announce(ctx, chat_id, "left_chat", signal);
  if (alive.aborted()) co_return std::nullopt;
  auto left = co_await leaveChat(ctx, chat_id, signal);
  if (alive.aborted() || !left) co_return std::nullopt;
  // Same order as in joining: the server's JSON is cached, and the flag is then set on the
  // returned copy.
  co_await cacheChat(ctx, *left);
  if (alive.aborted()) co_return std::nullopt;
  left->is_subscribed = false;
  co_return left;
}

Task<bool> setFavorite(core::Context& ctx, std::string chat_id, bool favorite,
                       const core::AbortSignal& signal) {
  std::optional<bool> done;
  if (favorite) {
    done = co_await addToFavorites(ctx, chat_id, signal);
  } else {
    done = co_await removeFromFavorites(ctx, chat_id, signal);
  }
  // A nullopt (not started or cancelled) counts as false, and so does an abort that came after the
  // call returned.
  co_return done.value_or(false) && !signal.aborted();
}

Task<bool> setMuted(core::Context& ctx, std::string chat_id, bool muted, const core::AbortSignal& signal) {
  std::optional<bool> done;
  if (muted) {
    done = co_await muteChat(ctx, chat_id, signal);
  } else {
    done = co_await unmuteChat(ctx, chat_id, signal);
  }
  co_return done.value_or(false) && !signal.aborted();
}

void markFavorite(ChatRecord& chat, bool favorite) {
  chat.is_favorite = favorite;
  // Only an additional_data that already exists as an object is updated; otherwise only the struct
  // field changes.
  if (auto* data = chat.json.if_contains("additional_data"); data && data->is_object()) {
    data->as_object()["is_favorite"] = favorite;
  }
}

void markMuted(ChatRecord& chat, bool muted) {
  chat.is_muted = muted;
  if (auto* data = chat.json.if_contains("additional_data"); data && data->is_object()) {
    data->as_object()["is_muted"] = muted;
  }
}

Task<bool> markReadAndDropLists(core::Context& ctx, ChatRecord chat, const core::AbortSignal& signal) {
  const auto alive = signal.watch();
  // The cached lists are dropped only after the server accepted.
  auto done = co_await markChatRead(ctx, chat.chat_id, signal);
  if (alive.aborted() || !done) co_return false;
  co_await dropListsOf(ctx, chat);
  // Returns false if the signal aborted during the erases, even though they were made.
  co_return !alive.aborted();
}

}  // namespace velmora::messaging
