#include "timelines/screens/timelines_screens.h"

#include <memory>

#include "timelines/screens/timeline_screen.h"

namespace velmora::timelines {

void addTimelineScreens(core::ClientContext& cc, const i18n::DateFormatter& dates) {
  const std::pair<const char*, Place> screens[] = {
      {kTimelineRoute, Place::kHome}, {kTagTimelineRoute, Place::kTag}, {kTimelineCategoryRoute, Place::kCategory}};
  for (const auto& [route, place] : screens) {
    cc.app.registerScreen(route, [&cc, &dates, place](auto ex, core::ScreenPublisher& p, const core::ScreenArgs& a) {
      return std::make_shared<TimelineScreen>(ex, p, cc, dates, a, place);
    });
  }
}

}  // namespace velmora::timelines
