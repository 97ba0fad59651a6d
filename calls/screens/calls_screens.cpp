/*
 * Registers a factory for each of the three calls routes, and each call of a factory builds a new
 * screen.
 */
#include "calls/screens/calls_screens.h"

#include <memory>

#include "calls/screens/call_screen.h"
#include "calls/screens/calls_screen.h"
#include "calls/screens/calls_search_screen.h"

namespace velmora::calls {

void addCallsScreens(core::ClientContext& cc, CallsScreensDeps deps) {
  // The factories keep cc and dates by reference, so both must outlive the app; translate is
  // copied into the call screen's factory.
  cc.app.registerScreen(kCallsRoute, [&cc, &dates = deps.dates](auto ex, core::ScreenPublisher& publisher,
                                                               const core::ScreenArgs& args) {
    return std::make_shared<CallsScreen>(ex, publisher, cc, CallsScreenDeps{dates}, args);
  });
  cc.app.registerScreen(kCallsSearchRoute, [&cc, &dates = deps.dates](auto ex, core::ScreenPublisher& publisher,
                                                                     const core::ScreenArgs& args) {
    return std::make_shared<CallsSearchScreen>(ex, publisher, cc, CallsSearchScreenDeps{dates}, args);
  });
  cc.app.registerScreen(kCallRoute, [&cc, translate = deps.translate](auto ex, core::ScreenPublisher& publisher,
                                                                      const core::ScreenArgs& args) {
    // Only translate is set, so the call screen's clock stays steady_clock::now.
    return std::make_shared<CallScreen>(ex, publisher, cc, CallScreenDeps{.translate = translate}, args);
  });
}

}  // namespace velmora::calls
