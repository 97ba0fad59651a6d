/*
 * Registers one factory per people route with the app. Each factory builds a new screen from the
 * executor and publisher the app hands it, the shared client context and its own copy of `deps`.
 * The user route is the only one that also receives the screen arguments.
 */
#include "people/screens/people_screens.h"

#include <memory>

#include "people/screens/blocked_users_screen.h"
#include "people/screens/contacts_screen.h"
#include "people/screens/contacts_search_screen.h"
#include "people/screens/notifications_screen.h"
#include "people/screens/user_screen.h"

namespace velmora::people {

// `cc` is captured by reference, so it must outlive every registered factory. `deps` is copied
// into each lambda, so the caller's copy may go away once registration is done.
void addPeopleScreens(core::ClientContext& cc, PeopleDeps deps) {
  auto& app = cc.app;
  app.registerScreen(kContactsRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<ContactsScreen>(ex, publisher, cc, deps);
                     });
  app.registerScreen(kContactsSearchRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<ContactsSearchScreen>(ex, publisher, cc, deps);
                     });
  app.registerScreen(kGlobalUserSearchRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<GlobalUserSearchScreen>(ex, publisher, cc, deps);
                     });
  app.registerScreen(kUserRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs& args) {
                       // Only the user screen reads the route arguments, taking the username from
                       // them.
                       return std::make_shared<UserScreen>(ex, publisher, cc, deps, args);
                     });
  // Both blocked-user routes build the same screen type without deps. They differ only in the flag
  // passed: false here and true for the search route.
  app.registerScreen(kBlockedUsersRoute,
                     [&cc](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<BlockedUsersScreen>(ex, publisher, cc, false);
                     });
  app.registerScreen(kBlockedUsersSearchRoute,
                     [&cc](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<BlockedUsersScreen>(ex, publisher, cc, true);
                     });
  app.registerScreen(kNotificationsRoute,
                     [&cc, deps](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
                       return std::make_shared<NotificationsScreen>(ex, publisher, cc, deps);
                     });
}

}  // namespace velmora::people
