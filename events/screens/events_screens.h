#pragma once

// Registers the events screens with the app.

#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

// `dates` must outlive the app. The calendar's state is kept for the whole run.
void addEventsScreens(core::ClientContext& cc, const i18n::DateFormatter& dates);

}  // namespace velmora::events
