#pragma once

// createScheduleCallStore: the chat a call is being scheduled in and its participants, handed from the chat
// screen to the event form that schedules the call. Kept under the chats group so that a form opened again
// (a reload) finds them; cleared when the form closes.

#include <boost/json/array.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/async.h"

namespace velmora::messaging {

inline constexpr const char* kStoredScheduleCall = "store_chats_chat_creat_schedule_call";

struct ScheduleCallParticipant {
  std::string username;
  std::string avatar;  // `image.base64String`: the avatar's address
};

struct ScheduleCallData {
  std::string chat_id;
  std::vector<ScheduleCallParticipant> chat_participants;
};

// Fills the store from a chat's participant records (each one's `user`, else `username`, and its
// `user_data.avatar`, else `avatar`) and saves it.
core::Task<void> setScheduleCallData(core::Context& ctx, std::string chat_id, boost::json::array participants);
// The saved data, or nothing when there is none (or it cannot be read).
core::Task<std::optional<ScheduleCallData>> getScheduleCallDataLocal(core::Context& ctx);
core::Task<void> clearScheduleCallData(core::Context& ctx);

}  // namespace velmora::messaging
