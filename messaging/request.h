#pragma once

// One request of the chats and messages APIs through a fresh general REST client.

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::messaging::detail {

enum class Method { kGet, kPost, kPatch, kDelete };

// The answer body; nothing when the client could not be made (no token) or the request was cancelled.
core::Task<std::optional<boost::json::value>> send(core::Context& ctx, const core::AbortSignal& signal,
                                                   Method method, std::string path,
                                                   boost::json::value body = nullptr,
                                                   core::RequestOptions options = {});

}  // namespace velmora::messaging::detail
