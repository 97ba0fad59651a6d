#pragma once

// The desktop preferences as the settings screen stores them, read for the platform.

#include <string>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/async.h"

namespace velmora::account {

// The stored desktop preferences (each at its default when nothing is stored), with `language` the
// interface language.
core::Task<core::DesktopPreferences> readDesktopPreferences(core::Context& ctx, std::string language);

}  // namespace velmora::account
