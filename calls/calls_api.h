#pragma once

// The calls REST API ("/calls/") and the public profile the call screens show, through the REST client
// factories. Every operation takes its own arguments, then the screen's abort signal, then the version text.
// An empty result means the request could not start (no token) or was cancelled: the caller stops quietly.
// Error answers raise core::ApiError. The update is addressed by the room name, the read and delete by
// `call_id`; both are percent-encoded into the path.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "calls/records.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::calls {

using core::AbortSignal;
using core::Context;
using core::Task;

// A call update: members without a value are left out of the body.
struct CallUpdate {
  std::optional<bool> is_accepted;
  std::optional<bool> is_dropped;
  std::optional<bool> is_ended;
  std::optional<std::int64_t> duration;

  boost::json::object toJson() const;
  bool operator==(const CallUpdate&) const = default;
};

Task<std::optional<std::vector<CallRecord>>> callHistory(Context& ctx, const AbortSignal& signal,
                                                         std::string version = "v1");
// POST history/add/ {call_record_name, participants}: the callees, without the caller.
Task<std::optional<bool>> addToHistory(Context& ctx, std::string room_name, std::vector<std::string> participants,
                                       const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> updateCall(Context& ctx, std::string room_name, CallUpdate update,
                                     const AbortSignal& signal, std::string version = "v1");
// Raises RecordError-like std::runtime_error when the answer is not a usable record.
Task<std::optional<CallRecord>> oneCall(Context& ctx, std::string call_id, const AbortSignal& signal,
                                        std::string version = "v1");
Task<std::optional<bool>> deleteCall(Context& ctx, std::string call_id, const AbortSignal& signal,
                                     std::string version = "v1");
Task<std::optional<bool>> clearHistory(Context& ctx, const AbortSignal& signal, std::string version = "v1");
// GET history/search/?search_term=...: the answer's `data`.
Task<std::optional<std::vector<CallRecord>>> searchHistory(Context& ctx, std::string search_term,
                                                           const AbortSignal& signal, std::string version = "v1");

// GET "/user/v1/<username>/profile/" through the public client (no token): the public profile.
Task<std::optional<boost::json::object>> publicProfile(Context& ctx, std::string username,
                                                       const AbortSignal& signal, std::string version = "v1");

}  // namespace velmora::calls
