#pragma once

// The rules of the screens that manage one chat outside the conversation: the details menu, the fields the
// details show, the edit form's "Apply", the statistics and the gallery's day groups.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messaging/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

// "Actions for the chat" of the details: (catalogue key under "chatsettings.chatsettings.", verb), in order.
std::vector<std::pair<std::string, std::string>> detailsMenu(const ChatRecord& chat, bool creator,
                                                             std::size_t participants);
// "Chat polls management": the creator of a chat with more than two subscribers.
bool offersPollsManagement(const ChatRecord& chat, bool creator);

// The edit form: "Apply" once the name, the description or the avatar differs from what was loaded.
struct ChatEditFields {
  std::string name, description, avatar;
  bool operator==(const ChatEditFields&) const = default;
};
inline bool applyEnabled(const ChatEditFields& loaded, const ChatEditFields& current) {
  return loaded != current;
}

// The statistics as the statistics and delete screens show them: the counts, "Subscribers:" for a public
// chat or "Participants:" for a private one, and the age as days/months/years, each counted on its own.
boost::json::object statisticsView(const boost::json::object& statistics, const i18n::DateFormatter& dates);

// A gallery kind's entries, newest first, grouped by the calendar day of `creation_datetime` in the account's
// zone; each group {day, items: [{file, poster, name}]} headed by its date.
boost::json::array galleryGroups(const boost::json::array& entries, const i18n::DateFormatter& dates);
// The last segment of a file's address ("report.pdf" of ".../files/report.pdf?x=1").
std::string fileNameOf(std::string_view url);

}  // namespace velmora::messaging
