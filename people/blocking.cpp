/*
 * Each function changes the block on the server first and drops the content caches only once that
 * change succeeded and was not cancelled, so a failed or cancelled change leaves every cache in
 * place.
 */
#include "people/blocking.h"

#include "people/people_api.h"

namespace velmora::people {

Task<void> dropBlockSensitiveCaches(core::Context& ctx) {
  for (const char* group : kBlockSensitiveGroups) co_await ctx.store.group(group).drop();
  co_await ctx.store.erase(kStoredBlockedUsers);
}

Task<std::optional<bool>> block(core::Context& ctx, std::string username, const core::AbortSignal& signal) {
  auto done = co_await blockUser(ctx, std::move(username), signal);
  // The signal is checked after the request as well, so a cancellation that fired while the
  // request ran still yields nothing and drops nothing.
  if (!done || signal.aborted()) co_return std::nullopt;
  co_await dropBlockSensitiveCaches(ctx);
  co_return true;
}

Task<std::optional<bool>> unblock(core::Context& ctx, std::string username, const core::AbortSignal& signal) {
  auto done = co_await unblockUser(ctx, std::move(username), signal);
  if (!done || signal.aborted()) co_return std::nullopt;
  co_await dropBlockSensitiveCaches(ctx);
  co_return true;
}

Task<std::optional<bool>> unblockAll(core::Context& ctx, const core::AbortSignal& signal) {
  auto done = co_await unblockEveryone(ctx, signal);
  if (!done || signal.aborted()) co_return std::nullopt;
  co_await dropBlockSensitiveCaches(ctx);
  co_return true;
}

}  // namespace velmora::people
