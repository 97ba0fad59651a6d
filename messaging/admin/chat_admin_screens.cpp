/*
 * Wires each chat management route to a factory that builds a fresh view model from the executor,
 * publisher and arguments it is given. The lambdas capture the client context, and some also the
 * date formatter, by reference, so both must outlive every registration.
 */
#include "messaging/admin/chat_admin_screens.h"

#include <memory>

#include "messaging/admin/chat_customization_screen.h"
#include "messaging/admin/chat_details_screen.h"
#include "messaging/admin/chat_gallery_screen.h"
#include "messaging/admin/chat_participants_screen.h"
#include "messaging/admin/chat_statistics_screen.h"
#include "messaging/admin/edit_chat_screen.h"

namespace velmora::messaging {

void addChatAdminScreens(core::ClientContext& cc, const i18n::DateFormatter& dates) {
  auto& app = cc.app;
  app.registerScreen(kChatDetailsRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatDetailsScreen>(ex, p, cc, dates, a);
                     });
  app.registerScreen(kChatStatisticsRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatStatisticsScreen>(ex, p, cc, dates, a, false);
                     });
  // The delete route reuses the statistics screen; only the final true argument tells it apart
  // from the statistics route above.
  app.registerScreen(kDeleteChatRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatStatisticsScreen>(ex, p, cc, dates, a, true);
                     });
  app.registerScreen(kChatGalleryRoute,
                     [&cc, &dates](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatGalleryScreen>(ex, p, cc, dates, a);
                     });
  // Customisation, participants and editing need no date formatting, so these factories capture
  // only the context.
  app.registerScreen(kChatCustomizationRoute,
                     [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatCustomizationScreen>(ex, p, cc, a);
                     });
  app.registerScreen(kChatParticipantsRoute,
                     [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                       return std::make_shared<ChatParticipantsScreen>(ex, p, cc, a);
                     });
  app.registerScreen(kEditChatRoute, [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
    return std::make_shared<EditChatScreen>(ex, p, cc, a);
  });
}

}  // namespace velmora::messaging
