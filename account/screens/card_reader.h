#pragma once

// Reading a digital-ID card the scanner found: the card key of the moment decrypts it, the card's user's
// profile is loaded, and the result offers "Start direct chat", "Add to contacts" (unless that user already
// is a velmora contact), "View Details" and "Cancel".

#include <memory>

#include "account/screens/screen_base.h"
#include "auth/screens/scan_qr.h"

namespace velmora::account {

// The reader the scanner of this client gets.
std::unique_ptr<auth::CardReader> makeCardReader(core::ClientContext& cc, AccountHooks hooks);

// Whether the velmora contacts as stored hold this username.
bool isVelmoraContact(const json::value& contacts, std::string_view username);

}  // namespace velmora::account
