#pragma once

// One request of the account features through the client their endpoints belong to: the velmora client for
// "/account/" and "/specialists/", the general client for "/enterprise/", "/user/" and "/chats/", the public
// client (no token) for the card key. The answer body, or nothing when no client could be made (no token) or
// the request was cancelled. Failures raise as ApiClient says.

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/rest/request.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::account {

enum class Api { kVelmora, kGeneral, kPublic };

core::Task<std::optional<boost::json::value>> request(core::Context& ctx, const core::AbortSignal& signal, Api api,
                                                      core::Method method, std::string path,
                                                      boost::json::value body = nullptr,
                                                      core::RequestOptions options = {});

// The answer's `data` when it carries one, else the answer itself.
boost::json::value dataOf(boost::json::value body);

// A path segment from outside (a username, an id) percent-encoded.
std::string segment(std::string_view text);

}  // namespace velmora::account
