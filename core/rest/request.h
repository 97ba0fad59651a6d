#pragma once

// One request of a domain API through a fresh REST client (general unless asked otherwise): the answer body, or nothing when no
// client could be made (no token) or the request was cancelled. Failures raise as ApiClient says.

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::core {

enum class Method { kGet, kPost, kPut, kPatch, kDelete };

Task<std::optional<boost::json::value>> send(Context& ctx, const AbortSignal& signal, Method method,
                                             std::string path, boost::json::value body = nullptr,
                                             RequestOptions options = {});
// The same through a client of another family (the velmora or the public API; anything else is general).
Task<std::optional<boost::json::value>> send(Context& ctx, ApiFamily family, const AbortSignal& signal,
                                             Method method, std::string path, boost::json::value body = nullptr,
                                             RequestOptions options = {});

}  // namespace velmora::core
