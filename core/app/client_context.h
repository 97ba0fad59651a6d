#pragma once

// Everything a screen of any subsystem may reach: the core services, the machine's platform services and the
// app (navigation, shell messages). Subsystems register their screens with a function taking this.

#include "core/app/app.h"
#include "core/context.h"
#include "core/platform/platform.h"

namespace velmora::core {

struct ClientContext {
  Context& context;
  Platform& platform;
  App& app;
};

}  // namespace velmora::core
