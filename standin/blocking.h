#pragma once

// Blocks between users. A block is enforced here, not by the clients: a blocked user's messages into a
// private chat of two and invitations to the blocker are refused, the blocker is not notified of what the
// blocked user does, and the blocker's lists leave out the chats of two and the notifications that come from
// the blocked user.

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

#include "standin/backend.h"

namespace velmora::standin::blocking {

void ensureSchema(Database& db);
// Whether `blocker` has blocked `blocked`.
bool blocks(Backend& backend, std::int64_t blocker, std::int64_t blocked);
// In a private chat of exactly two members: the other member, when they have blocked `author`.
std::optional<std::int64_t> blockedInChatOfTwo(Backend& backend, std::int64_t chat_id, std::int64_t author);
// Whether `viewer` has blocked the other member of a private chat of exactly two: the chat leaves the
// viewer's lists.
bool hidesChat(Backend& backend, std::int64_t chat_id, std::int64_t viewer);
// The user a notification record comes from (an invitation's sender, a chat message's author), if known.
std::optional<std::int64_t> senderOf(Backend& backend, const boost::json::object& record);

}  // namespace velmora::standin::blocking
