#pragma once

// Registers the messaging screens with the app.

#include "core/app/client_context.h"
#include "messaging/screens/chats_screen.h"

namespace velmora::messaging {

// `deps` must outlive the app: the screens format dates and read the shared counters through it.
void addMessagingScreens(core::ClientContext& cc, ChatsScreenDeps deps);

}  // namespace velmora::messaging
