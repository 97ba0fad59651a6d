/*
 * Registers each messaging route with the app as a factory that builds a new screen for each
 * visit. Each factory copies what it needs from the arguments, such as deps, data_dir, the outbox
 * and the peer-to-peer source, and refers to the client context by reference. The chat list
 * factory also stores its newest screen in a shared weak pointer, so the one counters listener
 * installed here reaches only a chat list that is still alive. The conversation factory builds its
 * attachments directory from the account files directory under data_dir and passes the screening
 * worker, outbox and peer-to-peer source on unchanged.
 */
#include "messaging/screens/messaging_screens.h"

#include <memory>

#include "core/store/secure_store.h"
#include "messaging/screens/chat_polls_screen.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/screens/chats_pane.h"
#include "messaging/screens/chat_search_screen.h"
#include "messaging/screens/chats_search_screen.h"
#include "messaging/screens/create_chat_screen.h"
#include "realtime/counters/counters.h"

namespace velmora::messaging {

void addMessagingScreens(core::ClientContext& cc, ChatsScreenDeps deps, std::filesystem::path data_dir,
                         ScreeningWorker* screening, std::shared_ptr<Outbox> outbox, P2PStoreSource p2p) {
  // One listener for the whole run, passed on to the chat list shown: a screen can outlive its route while
  // its last request unwinds, so it never registers (or unregisters) with the counters itself.
  auto shown = std::make_shared<std::weak_ptr<ChatsScreen>>();
  // The listener holds only the shared weak pointer. When no chat list was built yet, or the last
  // one is gone, lock() yields null and the change is dropped.
  deps.counters.listen([shown] {
    if (auto screen = shown->lock()) screen->countersChanged();
  });
  const core::ViewModelFactory chats = [&cc, deps, shown](auto ex, core::ScreenPublisher& publisher,
                                                         const core::ScreenArgs& args) {
    auto screen = std::make_shared<ChatsScreen>(ex, publisher, cc, deps, args);
    *shown = screen;
    return screen;
  };
  cc.app.registerScreen(kChatsRoute, chats);
  // Wide windows keep the chat list beside the conversation.
  addChatsPane(cc, chats);
  cc.app.registerScreen(
      kChatRoute, [&cc, deps, data_dir, screening, outbox, p2p](auto ex, core::ScreenPublisher& publisher,
                                                                const core::ScreenArgs& args) {
        // The attachments directory is derived again for every conversation from the lambda's own
        // copy of data_dir.
        return std::make_shared<ChatScreen>(
            ex, publisher, cc,
            ChatScreenDeps{.dates = deps.dates,
                           .attachments_dir = core::accountFilesDirectory(data_dir) / "attachments",
                           .screening = screening,
                           .outbox = outbox,
                           .p2p = p2p},
            args);
      });
  cc.app.registerScreen(kChatPollsRoute, [&cc, deps](auto ex, core::ScreenPublisher& publisher,
                                                     const core::ScreenArgs& args) {
    return std::make_shared<ChatPollsScreen>(ex, publisher, cc, deps.dates, args);
  });
  cc.app.registerScreen(kChatSearchRoute, [&cc, deps](auto ex, core::ScreenPublisher& publisher,
                                                      const core::ScreenArgs& args) {
    return std::make_shared<ChatSearchScreen>(ex, publisher, cc, deps.dates, args);
  });
  cc.app.registerScreen(kChatsSearchRoute,
                        [&cc](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs& args) {
                          return std::make_shared<ChatsSearchScreen>(ex, publisher, cc, args);
                        });
  cc.app.registerScreen(kCreateChatRoute,
                        [&cc, p2p](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs& args) {
                          return std::make_shared<CreateChatScreen>(ex, publisher, cc, args, p2p);
                        });
}

}  // namespace velmora::messaging
