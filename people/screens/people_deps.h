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
  // Accepting a chat invitation that carries a peer-to-peer offer (its JSON text {offer, participants}) from
  // `sender` hands it to the session's peer-to-peer chats, unless they know one for the chat already.
  std::function<void(const std::string& chat_id, const std::string& offer_text, const std::string& sender)>
      hand_off_offer;
};

}  // namespace velmora::people
