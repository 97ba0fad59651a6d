#pragma once

// The platform's dialogs as awaitables for the key screens. Same contract as core::saveFile, core::openFile
// and core::confirmUser (resume on the loop, callbacks from any thread), written so that no lambda is a
// temporary of a co_await expression: GCC 12 destroys such temporaries twice.

#include <optional>
#include <string>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/async.h"

namespace velmora::e2ee {

core::Task<bool> saveFileWith(core::Context& ctx, core::Platform& platform, std::string suggested_name,
                              std::string bytes);
core::Task<std::optional<std::string>> openFileWith(core::Context& ctx, core::Platform& platform,
                                                    std::string title);
core::Task<bool> confirmUserWith(core::Context& ctx, core::Platform& platform, std::string title,
                                 std::string message);

}  // namespace velmora::e2ee
