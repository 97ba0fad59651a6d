#pragma once

// Inviting users into a chat, blog or event in one batch. A secure chat or a private blog is read only with
// its key, so the invitees get it wrapped for each of their keys with the batch; the item's key has to open
// on this device first, and nothing is sent when it does not.

#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "people/invitations_api.h"

namespace velmora::people {

// Whether invitations into the item described by `record` (a chat or blog record) carry wrapped keys.
bool invitationsCarryKeys(InviteKind kind, const boost::json::value& record);

// Sends the batch; `record` is the chat or blog record (its `specific_key` and `is_secure`/`is_public` decide
// whether keys go with it; unused for events). False when nothing could be sent (no token, cancelled).
// Throws e2ee::ChatKeyUnavailable when keys are needed and the item's key is not on this device.
core::Task<bool> inviteUsers(core::Context& ctx, InviteKind kind, std::string id, boost::json::value record,
                             std::vector<std::string> usernames, const core::AbortSignal& signal);

}  // namespace velmora::people
