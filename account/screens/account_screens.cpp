/*
 * Registers a factory for every account, specialist and enterprise screen with the app, each under
 * its route constant. add() builds a screen from the executor, the publisher and cc, plus any
 * extra values. addWithArgs() also passes the route's ScreenArgs ahead of those extras.
 */
#include "account/screens/account_screens.h"

#include "account/screens/account_screen.h"
#include "account/screens/account_settings.h"
#include "account/screens/delete_account.h"
#include "account/screens/digital_id_customization.h"
#include "account/screens/digital_id_screen.h"
#include "account/screens/enterprise_forms.h"
#include "account/screens/enterprise_screens.h"
#include "account/screens/specialist_directory.h"
#include "account/screens/specialist_screens.h"

namespace velmora::account {

namespace {

// A factory for a screen made from (executor, publisher, cc, extra...).
template <typename Screen, typename... Extra>
void add(core::ClientContext& cc, const char* route, Extra... extra) {
  // cc is captured by reference and must outlive the registration; the extra values, such as hooks
  // or a mode, are copied into each factory.
  cc.app.registerScreen(route, [&cc, extra...](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
    return std::make_shared<Screen>(ex, publisher, cc, extra...);
  });
}

// The same for screens that read their route parameters.
template <typename Screen, typename... Extra>
void addWithArgs(core::ClientContext& cc, const char* route, Extra... extra) {
  cc.app.registerScreen(route, [&cc, extra...](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs& args) {
    return std::make_shared<Screen>(ex, publisher, cc, args, extra...);
  });
}

}  // namespace

void addAccountScreens(core::ClientContext& cc, const AccountHooks& hooks) {
  // Each screen gets its own copy of the hooks, taken now rather than when the screen is opened.
  add<AccountScreen>(cc, kAccountRoute, hooks);
  add<AccountSettings>(cc, kAccountSettingsRoute, hooks);
  add<DeleteAccount>(cc, kDeleteAccountRoute, hooks);
  add<DigitalIdScreen>(cc, kDigitalIdRoute, hooks);
  add<DigitalIdCustomization>(cc, kDigitalIdCustomizationRoute);

  add<SpecialistScreen>(cc, kSpecialistRoute);
  // One form class serves two routes, distinguished by its mode.
  add<SpecialistForm>(cc, kCreateSpecialistRoute, SpecialistForm::Mode::kCreate);
  add<SpecialistForm>(cc, kEditSpecialistRoute, SpecialistForm::Mode::kEdit);
  add<DeleteSpecialist>(cc, kDeleteSpecialistRoute);
  add<SpecialistsCategory>(cc, kSpecialistsCategoryRoute);
  // The same list screen backs both routes; only the flag passed after the route arguments
  // differs.
  addWithArgs<SpecialistsList>(cc, kSpecialistsRoute, false);
  addWithArgs<SpecialistsList>(cc, kSpecialistsSearchRoute, true);
  addWithArgs<UserSpecialist>(cc, kUserSpecialistRoute);
  add<HiddenSpecialists>(cc, kHiddenSpecialistsRoute);

  add<EnterpriseList>(cc, kEnterpriseRoute, hooks);
  add<EnterpriseSearch>(cc, kEnterpriseSearchRoute);
  addWithArgs<EnterpriseDetails>(cc, kEnterpriseDetailsRoute, hooks);
  addWithArgs<EnterpriseRequests>(cc, kEnterpriseRequestsRoute);
  addWithArgs<EnterpriseForm>(cc, kCreateEnterpriseRoute, hooks, EnterpriseForm::Mode::kCreate);
  addWithArgs<EnterpriseForm>(cc, kEditEnterpriseRoute, hooks, EnterpriseForm::Mode::kEdit);
  addWithArgs<EnterpriseParticipants>(cc, kEnterpriseParticipantsRoute);
  addWithArgs<DeleteEnterprise>(cc, kDeleteEnterpriseRoute);
  add<EnterpriseTest>(cc, kEnterpriseTestRoute, hooks);
}

}  // namespace velmora::account
