#include "messaging/screens/messaging_screens.h"

#include <memory>

namespace velmora::messaging {

void addMessagingScreens(core::ClientContext& cc, ChatsScreenDeps deps) {
  cc.app.registerScreen(kChatsRoute, [&cc, deps](auto ex, core::ScreenPublisher& publisher,
                                                 const core::ScreenArgs& args) {
    return std::make_shared<ChatsScreen>(ex, publisher, cc, deps, args);
  });
}

}  // namespace velmora::messaging
