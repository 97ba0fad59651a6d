#pragma once

// Registers the screens that manage one chat outside the conversation: details, edit, delete, statistics,
// gallery, customisation, participants and polls management.

#include <filesystem>

#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

void addChatAdminScreens(core::ClientContext& cc, const i18n::DateFormatter& dates);

}  // namespace velmora::messaging
