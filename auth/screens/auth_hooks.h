#pragma once

// What the sign-in, registration and session screens need from the running client beyond its context:
// a restart on a path, the push service of this run and its date formatter.

#include <functional>
#include <memory>
#include <string>

#include "core/runtime/async.h"
#include "i18n/dates.h"

namespace velmora::auth {

class CardReader;

struct AuthHooks {
  // Boots the client again and shows `path`. The restart destroys the calling screen, so it happens after
  // the caller has returned (the runtime posts it).
  std::function<void(const std::string& path)> restart;
  // Push service of this run: sign in under a username, sign out, ask for the permission prompt. Any of
  // them may be empty (tests); failures are raised and callers only log them.
  std::function<core::Task<void>(std::string username)> push_login;
  std::function<core::Task<void>()> push_logout;
  std::function<core::Task<void>()> push_prompt;
  // The run's date formatter (time zone and language); may be null in tests, then times show as sent.
  const i18n::DateFormatter* dates = nullptr;
  // Reads the digital-ID cards the scanner finds; empty while no reader is there (cards are then logged).
  std::function<std::unique_ptr<CardReader>()> card_reader;
};

}  // namespace velmora::auth
