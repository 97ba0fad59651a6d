#pragma once

// Registers the messaging screens with the app.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/app/client_context.h"
#include "messaging/screens/chats_screen.h"

namespace velmora::messaging {

class ScreeningWorker;
class Outbox;
namespace p2p {
class P2PChatStore;
}
// The signed-in session's peer-to-peer chats, or none.
using P2PStoreSource = std::function<std::shared_ptr<p2p::P2PChatStore>()>;

// `deps` must outlive the app: the screens format dates and read the shared counters through it. Pending
// attachments keep their chunk files under `data_dir`. The conversation's composer asks `screening` (when
// given; it outlives the app) about its text.
// The conversations keep what cannot be sent yet in `outbox` (when given).
void addMessagingScreens(core::ClientContext& cc, ChatsScreenDeps deps, std::filesystem::path data_dir,
                         ScreeningWorker* screening = nullptr, std::shared_ptr<Outbox> outbox = nullptr,
                         P2PStoreSource p2p = {});

}  // namespace velmora::messaging
