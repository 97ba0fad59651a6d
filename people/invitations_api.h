#pragma once

// The one invitations API of chats, blogs and events: the owner sends a batch and sees and withdraws the
// pending ones; the invited user accepts or rejects. The participants screens of all three and the
// notification centre use it.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::people {

enum class InviteKind { kChat, kBlog, kEvent };

// "chat", "blog", "event": the path segment of every invitation request.
std::string_view inviteKindName(InviteKind kind);
std::optional<InviteKind> inviteKindFrom(std::string_view name);

// An entry of the pending ("sent") list.
struct PendingInvite {
  std::string invite_id;
  std::string user;
  std::string avatar;
  std::string fullname;
  static std::optional<PendingInvite> fromJson(const boost::json::value& value);
};

// Sends one batch. `participants_keys` maps each username to {device key -> wrapped key} for a secure chat or
// a private blog; null for everything else (events never carry keys). False when nothing could be sent (no
// token, cancelled). Failures raise.
core::Task<bool> sendInvites(core::Context& ctx, InviteKind kind, std::string id,
                             std::vector<std::string> usernames, boost::json::value participants_keys,
                             const core::AbortSignal& signal);
// The pending invitations of a chat, blog or event; entries that cannot be read are left out.
core::Task<std::optional<std::vector<PendingInvite>>> pendingInvites(core::Context& ctx, InviteKind kind,
                                                                     std::string id,
                                                                     const core::AbortSignal& signal);
// Withdraws a pending invitation (its own `invite_id`, from the pending list).
core::Task<bool> withdrawInvite(core::Context& ctx, InviteKind kind, std::string id, std::string invite_id,
                                const core::AbortSignal& signal);
// Accepts or rejects a received invitation (the `invite_id` the notification carried).
core::Task<bool> acceptInvite(core::Context& ctx, InviteKind kind, std::string invite_id,
                              const core::AbortSignal& signal);
core::Task<bool> rejectInvite(core::Context& ctx, InviteKind kind, std::string invite_id,
                              const core::AbortSignal& signal);

}  // namespace velmora::people
