#pragma once

// Registers the timeline screens with the router.

#include "core/app/client_context.h"

namespace velmora::core {
class GlobalAudioPlayer;
}
namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::timelines {

// `audio`: the run's global audio player, which carries the timelines' clips on when their rows scroll away.
void addTimelineScreens(core::ClientContext& cc, const i18n::DateFormatter& dates,
                        core::GlobalAudioPlayer* audio = nullptr);

}  // namespace velmora::timelines
