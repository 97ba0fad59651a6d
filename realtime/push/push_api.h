#pragma once

// The back end's push requests and the mark-as-read request a notification button sends (general REST
// client). Empty results: no token or cancelled; error answers raise.

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::realtime {

using core::Task;

// POST "/push/v1/new-call/" {external_id: usernames, room_name}: asks the back end to push a call invitation.
Task<std::optional<bool>> newCall(core::Context& ctx, std::vector<std::string> usernames,
                                  std::string room_name, const core::AbortSignal& signal,
                                  std::string version = "v1");
// GET "/push/v1/test-receiving/": asks the back end to push a test notification to this user.
Task<std::optional<bool>> testReceiving(core::Context& ctx, const core::AbortSignal& signal,
                                        std::string version = "v1");
// GET "/chats/v1/chat/<chat_id>/mark-as-read/".
Task<std::optional<bool>> markChatAsRead(core::Context& ctx, std::string chat_id,
                                         const core::AbortSignal& signal, std::string version = "v1");

}  // namespace velmora::realtime
