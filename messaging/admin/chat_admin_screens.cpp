#include "messaging/admin/chat_admin_screens.h"

#include <memory>

#include "core/store/secure_store.h"
#include "messaging/admin/chat_customization_screen.h"
#include "messaging/admin/chat_details_screen.h"
#include "messaging/admin/chat_gallery_screen.h"
#include "messaging/admin/chat_participants_screen.h"
#include "messaging/admin/chat_statistics_screen.h"
#include "messaging/admin/edit_chat_screen.h"

namespace velmora::messaging {

void addChatAdminScreens(core::ClientContext& cc, const i18n::DateFormatter& dates,
                         std::filesystem::path data_dir) {
  auto& app = cc.app;
  app.registerScreen(kChatDetailsRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatDetailsScreen>(ex, p, cc, dates, a);
                     });
  app.registerScreen(kChatStatisticsRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatStatisticsScreen>(ex, p, cc, dates, a, false);
                     });
  app.registerScreen(kDeleteChatRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatStatisticsScreen>(ex, p, cc, dates, a, true);
                     });
  app.registerScreen(kChatGalleryRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatGalleryScreen>(ex, p, cc, dates, a);
                     });
  app.registerScreen(kChatCustomizationRoute,
                     [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatCustomizationScreen>(ex, p, cc, a);
                     });
  app.registerScreen(kChatParticipantsRoute,
                     [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatParticipantsScreen>(ex, p, cc, a);
                     });
  const auto transfers = core::accountFilesDirectory(data_dir) / "attachments" / "avatars";
  app.registerScreen(kEditChatRoute,
                     [&cc, transfers](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<EditChatScreen>(ex, p, cc, transfers, a);
                     });
}

}  // namespace velmora::messaging
