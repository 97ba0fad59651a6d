#pragma once

// The rows the conversation publishes: one builder per row shape, pure functions of a message record and
// what the screen knows about its reader. Every member a view reads is set here (ui/src/messaging/types.ts
// is the other side of this shape).

#include <boost/json/object.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "messaging/message_list.h"
#include "messaging/poll_rules.h"
#include "messaging/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

// What a row needs to know besides its message.
struct RowContext {
  const i18n::DateFormatter& dates;
  // A remote picture's address as published (the client's picture cache), and a streamed media address.
  std::function<std::string(std::string_view)> picture;
  std::function<std::string(std::string_view)> media;
  std::string username;  // the reader
  std::string own_last;  // the reader's last message: the row that shows who has read it
  const std::map<std::string, std::pair<double, double>>* progress = nullptr;  // item id -> value, buffer
  bool previews = true;                                                        // link previews wanted
  bool menu = false;                                                           // the reader may act on rows
  const std::map<std::string, PollSelection>* selections = nullptr;  // message id -> the reader's poll choice
  const std::set<std::string>* voting = nullptr;                     // messages whose vote is being sent
};

// The catalogue key (under "chat.chat.") of an action message's text, also for the older spellings other
// clients still send; null for an action this client does not show.
const char* actionText(std::string_view action);
// The floating date: the short list date, hidden (empty) when it is a time of day.
std::string floatingDate(std::string_view list_date);
// The reader's last message that is not an action: its id, or "" when it is deleted or there is none.
std::string ownLastId(const MessageList& list, std::string_view username);

// A quoted message as shown inside a bubble (nested quotes at most 32 deep).
boost::json::object quoteRow(const boost::json::value& quoted, const RowContext& rc, int depth = 0);
// One row of the "messages" list, `index` its place in the list. Its "kind" says which members it has:
// "action", "deleted", "deleted_poll", "empty" or "bubble".
boost::json::object messageRow(const MessageRecord& m, std::size_t index, const RowContext& rc);

}  // namespace velmora::messaging
