#pragma once

// What each filter of the in-chat search shows out of the server's answer for the field's text:
//   "Messages"  every message found (the search runs again);
//   "Files"     messages carrying an attachment of any kind (pictures, videos, sounds, files);
//   "Links"     messages whose text holds a web address (written as a link or as a plain address);
//   "Users"     no messages: the chat's participants whose username, first or last name holds the text;
//   "Show all"  every message found and the matching participants.

#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

#include "messaging/records.h"

namespace velmora::messaging {

enum class SearchFilter { kMessages, kFiles, kLinks, kUsers, kAll };

// The filter an action names ("messages", "files", "links", "users", "show_all"), none for anything else.
std::optional<SearchFilter> searchFilterNamed(std::string_view name);
std::string_view searchFilterName(SearchFilter filter);

// Whether a message found is shown under `filter`.
bool searchShowsMessage(SearchFilter filter, const MessageRecord& message);
// Whether participants are listed under `filter`.
bool searchShowsUsers(SearchFilter filter);
// Whether a participant record ({username, first_name, last_name, ...}) matches the field's text (case
// folded for ASCII letters; an empty text matches nobody).
bool participantMatches(const boost::json::object& participant, std::string_view term);

}  // namespace velmora::messaging
