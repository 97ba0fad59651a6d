#pragma once

// Registers the account screens: the profile and its editing, deactivation, the digital ID, specialists and
// enterprises. The scanner's card reader is made with makeCardReader (card_reader.h).

#include "account/screens/screen_base.h"

namespace velmora::account {

void addAccountScreens(core::ClientContext& cc, const AccountHooks& hooks);

}  // namespace velmora::account
