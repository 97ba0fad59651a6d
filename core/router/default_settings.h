#pragma once

// First-start defaults: on the very first run every setting and account value the screens rely on gets its
// default, so that later code can read them without guessing.

#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/build_settings.h"
#include "core/runtime/async.h"

namespace velmora::core {

class SecureStore;
class DiagnosticLog;

// What the defaults depend on outside the store. The core knows no catalogue, so the language value is
// worked out by the caller from the system's preferred-language list ("en", "ru", "es", "fr", "de", "pt"
// or "auto").
struct FirstStartEnvironment {
  std::string language_setting = "auto";
  std::string system_language_tag;  // the system locale as a language tag ("de-AT"); empty means "en-US"
  std::string default_avatar_url;
};

// The default avatar on the resources host.
std::string defaultAvatarUrl(const BuildSettings& settings);

// First day of the week for a language tag: 1 (Monday) or 7 (Sunday).
int guessWeekStart(std::string_view system_language_tag);

// Every settings and account key with a first-start default, and its value.
std::vector<std::pair<std::string, boost::json::value>> firstStartDefaults(const FirstStartEnvironment& env);

// Writes each default whose key is absent, "stored_system_backend_ip" = "" when absent, and then, whatever
// happened before (a failure is logged when `log` is given), "stored_system_are_default_settings_applied" =
// true, so that a store that refuses one value cannot trap the client in a restart loop. The caller then
// restarts the client.
Task<void> applyDefaultSettings(SecureStore& store, FirstStartEnvironment env, DiagnosticLog* log = nullptr);

}  // namespace velmora::core
