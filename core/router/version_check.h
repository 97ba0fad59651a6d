#pragma once

// Whether the server announces a newer client than this one: both menus show a mark then.

#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/async.h"

namespace velmora::core {

// Compares dotted versions part by part from the left ("2.10.9" < "2.10.14"); a missing or non-numeric
// part counts as 0, so "2.10.14.1" is newer than "2.10.14" and "2.10" equals "2.10.0".
bool isNewerVersion(std::string_view server_version, std::string_view client_version);

struct Context;
class AbortSignal;

// GET "/utils/v1/version/": the server's `version`, or nothing when no request could be made.
Task<std::optional<std::string>> fetchServerVersion(Context& ctx, const AbortSignal* signal = nullptr);

}  // namespace velmora::core
