/*
 * Registers a factory for each of the seven events routes with the app, and each factory builds
 * its screen from the route's arguments. One CalendarState is created here and handed to every
 * Events screen, so the selected days, tab, picker date, hidden-weeks flag and fetched weeks carry
 * over from one screen to the next for the whole run. One abort signal is created here too and
 * passed only to CreateEventScreen. The factories capture cc and dates by reference, which is why
 * both must outlive the app.
 */
#include "events/screens/events_screens.h"

#include <memory>

#include "events/screens/create_event_screen.h"
#include "events/screens/delete_event_screen.h"
#include "events/screens/edit_event_screen.h"
#include "events/screens/event_details_screen.h"
#include "events/screens/event_participants_screen.h"
#include "events/screens/events_screen.h"
#include "events/screens/events_search_screen.h"

namespace velmora::events {

void addEventsScreens(core::ClientContext& cc, const i18n::DateFormatter& dates) {
  // subEventStore: one per run, shared by every Events screen shown.
  auto calendar = std::make_shared<CalendarState>();
  // Fires when the app (and with it every screen) goes: work a screen leaves behind is bound to it.
  auto lifetime = std::make_shared<core::AbortSignal>();
  // calendar is captured by shared pointer, so each new EventsScreen gets the same state object.
  // The Events screen ignores its route arguments.
  cc.app.registerScreen(kEventsRoute, [&cc, &dates, calendar](auto ex, core::ScreenPublisher& publisher,
                                                              const core::ScreenArgs&) {
    return std::make_shared<EventsScreen>(ex, publisher, cc, EventsScreenDeps{dates, calendar});
  });
  cc.app.registerScreen(kEventDetailsRoute, [&cc, &dates](auto ex, core::ScreenPublisher& publisher,
                                                          const core::ScreenArgs& args) {
    return std::make_shared<EventDetailsScreen>(ex, publisher, cc, dates, args);
  });
  cc.app.registerScreen(kEventParticipantsRoute,
                        [&cc](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs& args) {
                          return std::make_shared<EventParticipantsScreen>(ex, publisher, cc, args);
                        });
  cc.app.registerScreen(kEventsSearchRoute, [&cc, &dates](auto ex, core::ScreenPublisher& publisher,
                                                          const core::ScreenArgs& args) {
    return std::make_shared<EventsSearchScreen>(ex, publisher, cc, dates, args);
  });
  // Only this factory receives lifetime.
  cc.app.registerScreen(kCreateEventRoute, [&cc, &dates, lifetime](auto ex, core::ScreenPublisher& publisher,
                                                                   const core::ScreenArgs& args) {
    return std::make_shared<CreateEventScreen>(ex, publisher, cc, dates, lifetime, args);
  });
  cc.app.registerScreen(kEditEventRoute, [&cc, &dates](auto ex, core::ScreenPublisher& publisher,
                                                       const core::ScreenArgs& args) {
    return std::make_shared<EditEventScreen>(ex, publisher, cc, dates, args);
  });
  cc.app.registerScreen(kDeleteEventRoute, [&cc, &dates](auto ex, core::ScreenPublisher& publisher,
                                                         const core::ScreenArgs& args) {
    return std::make_shared<DeleteEventScreen>(ex, publisher, cc, dates, args);
  });
}

}  // namespace velmora::events
