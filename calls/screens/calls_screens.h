#pragma once

// Registers the calls screens with the app.

#include <functional>
#include <string>
#include <string_view>

#include "core/app/client_context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::calls {

// `dates` must outlive the app.
struct CallsScreensDeps {
  const i18n::DateFormatter& dates;
  std::function<std::string(std::string_view key)> translate;
};

void addCallsScreens(core::ClientContext& cc, CallsScreensDeps deps);

}  // namespace velmora::calls
