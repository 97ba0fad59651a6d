/*
 * Registers each timeline-related route with the app router as a factory that builds a fresh
 * screen on every visit. The three timeline routes share TimelineScreen and differ only by the
 * Place passed in. Paired routes, such as plain and search lists or create and edit forms, are
 * registered in loops over a flag. The factories keep references to cc and dates, so both must
 * outlive the router's registrations; audio is copied as a pointer and may be null.
 */
#include "timelines/screens/timelines_screens.h"

#include <memory>

#include "timelines/screens/tag_screens.h"
#include "timelines/screens/timeline_screen.h"

namespace velmora::timelines {

void addTimelineScreens(core::ClientContext& cc, const i18n::DateFormatter& dates,
                        core::GlobalAudioPlayer* audio) {
  // Route and place pairs; adding a row here is enough to give a route a TimelineScreen with that
  // place.
  const std::pair<const char*, Place> screens[] = {
      {kTimelineRoute, Place::kHome}, {kTagTimelineRoute, Place::kTag}, {kTimelineCategoryRoute, Place::kCategory}};
  for (const auto& [route, place] : screens) {
    cc.app.registerScreen(
        route, [&cc, &dates, place, audio](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
          return std::make_shared<TimelineScreen>(ex, p, cc, dates, a, place, audio);
        });
  }
  // false registers the plain route and true the search route, so each of these screen types gets
  // both, with the flag passed on to its constructor.
  for (const bool search : {false, true}) {
    cc.app.registerScreen(search ? kTagSubscriptionsSearchRoute : kTagSubscriptionsRoute,
                          [&cc, search](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
                            return std::make_shared<TagSubscriptionsScreen>(ex, p, cc, search);
                          });
    cc.app.registerScreen(search ? kSearchNamedTimelineRoute : kNamedTimelinesRoute,
                          [&cc, search](auto ex, core::ScreenPublisher& p, const core::ScreenArgs&) {
                            return std::make_shared<NamedTimelinesScreen>(ex, p, cc, search);
                          });
  }
  // The form screen takes the screen args in both modes; editing decides only which route it
  // answers.
  for (const bool editing : {false, true}) {
    cc.app.registerScreen(editing ? kEditNamedTimelineRoute : kCreateNamedTimelineRoute,
                          [&cc, editing](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                            return std::make_shared<NamedTimelineFormScreen>(ex, p, cc, a, editing);
                          });
  }
  cc.app.registerScreen(kDeleteNamedTimelineRoute,
                        [&cc](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
                          return std::make_shared<DeleteNamedTimelineScreen>(ex, p, cc, a);
                        });
}

}  // namespace velmora::timelines
