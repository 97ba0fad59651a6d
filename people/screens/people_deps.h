#pragma once

// What the people screens need from the run beyond the client context.

#include <functional>
#include <string>

namespace velmora::i18n {
class DateFormatter;
class MessageCatalogue;
}  // namespace velmora::i18n
namespace velmora::realtime {
class CountersState;
}

namespace velmora::people {

struct PeopleDeps {
  const i18n::DateFormatter& dates;
  // Texts the core itself hands to the platform (the title of the native open dialog).
  const i18n::MessageCatalogue& catalogue;
  realtime::CountersState& counters;
  // Starts the client again at `path` (after the first contacts synchronisation and after adding a
  // contact). Called after the caller has returned: the restart ends this run and its screens.
  std::function<void(const std::string& path)> restart;
};

}  // namespace velmora::people
