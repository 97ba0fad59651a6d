#pragma once

// The endpoints of contacts, profiles and blocked users. Each takes its own arguments, then the screen's
// abort signal, then the version text; an empty result means the request could not start (no token) or was
// cancelled. Error answers raise core::ApiError. Usernames are percent-encoded into paths.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/rest/request.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::people {

using core::AbortSignal;
using core::Context;
using core::Task;

// One request through a fresh client of the given family: the answer body, or nothing.
Task<std::optional<boost::json::value>> call(Context& ctx, core::ApiFamily family, const AbortSignal& signal,
                                             core::Method method, std::string path,
                                             boost::json::value body = nullptr,
                                             core::RequestOptions options = {});

// --- Contacts (velmora client) ---------------------------------------------------------------------------

// The detection answer {phones: {...}, emails: {...}}.
Task<std::optional<boost::json::value>> detectUsers(Context& ctx, std::vector<std::string> phones,
                                                    std::vector<std::string> emails,
                                                    const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> deleteAllContacts(Context& ctx, const AbortSignal& signal,
                                            std::string version = "v1");
// The users found (the answer's `data`).
Task<std::optional<boost::json::array>> globalUserSearch(Context& ctx, std::string term,
                                                         const AbortSignal& signal,
                                                         std::string version = "v1");

// --- Profiles --------------------------------------------------------------------------------------------

// The public profile (public client, no token).
Task<std::optional<boost::json::object>> userProfile(Context& ctx, std::string username,
                                                     const AbortSignal& signal, std::string version = "v1");
// The first digital-ID record of the user; null when there is none.
Task<std::optional<boost::json::value>> userDigitalId(Context& ctx, std::string username,
                                                      const AbortSignal& signal, std::string version = "v1");
Task<std::optional<bool>> reportUser(Context& ctx, std::string by, std::string subject, std::string reason,
                                     const AbortSignal& signal, std::string version = "v1");

// --- Blocked users (velmora client) ----------------------------------------------------------------------

Task<std::optional<bool>> isBlocked(Context& ctx, std::string username, const AbortSignal& signal,
                                    std::string version = "v1");
Task<std::optional<boost::json::array>> blockedUsers(Context& ctx, const AbortSignal& signal,
                                                     std::string version = "v1");
Task<std::optional<boost::json::array>> searchBlockedUsers(Context& ctx, std::string term,
                                                           const AbortSignal& signal,
                                                           std::string version = "v1");
Task<std::optional<bool>> blockUser(Context& ctx, std::string username, const AbortSignal& signal,
                                    std::string version = "v1");
Task<std::optional<bool>> unblockUser(Context& ctx, std::string username, const AbortSignal& signal,
                                      std::string version = "v1");
Task<std::optional<bool>> unblockEveryone(Context& ctx, const AbortSignal& signal,
                                          std::string version = "v1");

// --- Notifications (general client) ----------------------------------------------------------------------

Task<std::optional<boost::json::array>> notifications(Context& ctx, const AbortSignal& signal,
                                                      std::string version = "v1");
Task<std::optional<bool>> deleteNotification(Context& ctx, std::string id, const AbortSignal& signal,
                                             std::string version = "v1");
Task<std::optional<bool>> deleteAllNotifications(Context& ctx, const AbortSignal& signal,
                                                 std::string version = "v1");

// The answer's `data` when it is an object carrying one, else the answer itself.
const boost::json::value& dataOf(const boost::json::value& answer);

}  // namespace velmora::people
