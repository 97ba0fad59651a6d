#pragma once

// Blocking and unblocking. The back end enforces a block; the client keeps the list and, after every change,
// drops its cached content lists so that they are loaded afresh without (or again with) the other user's
// content.

#include <array>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::people {

using core::Task;

inline constexpr const char* kStoredBlockedUsers = "stored_account_blocked_users";
// The content caches a block or unblock makes stale.
inline constexpr std::array<const char*, 7> kBlockSensitiveGroups = {
    "storedBlogs",    "storedBookmarks",     "storedEvents", "storedChats",
    "storedTimeline", "storedNotifications", "storedCalls"};

// Removes the content caches and the cached blocked list.
Task<void> dropBlockSensitiveCaches(core::Context& ctx);

// Each changes the block on the server, then drops the caches. Nothing when the request could not start
// or was cancelled; error answers raise and drop nothing.
Task<std::optional<bool>> block(core::Context& ctx, std::string username, const core::AbortSignal& signal);
Task<std::optional<bool>> unblock(core::Context& ctx, std::string username, const core::AbortSignal& signal);
Task<std::optional<bool>> unblockAll(core::Context& ctx, const core::AbortSignal& signal);

}  // namespace velmora::people
