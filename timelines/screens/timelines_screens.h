#pragma once

// Registers the timeline screens with the router.

#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::timelines {

void addTimelineScreens(core::ClientContext& cc, const i18n::DateFormatter& dates);

}  // namespace velmora::timelines
