#pragma once

// Polls of the stand-in: the tables, the records the REST answers carry and the link between a poll and the
// message that announces it (a secure chat's message is sealed, so the link is kept here, never read from
// the content).

#include <boost/json.hpp>
#include <cstdint>
#include <optional>

#include "standin/backend.h"
#include "standin/chat_model.h"

namespace velmora::standin::polls {

void ensureSchema(Database& db);

// The poll a new message of `author` in `chat` announces: the one its open content names, or (sealed
// content) the author's newest poll of the chat that no message announces yet. Only the author's own polls
// of that chat are ever linked.
std::optional<std::int64_t> pollToAnnounce(Backend& backend, const chats::Chat& chat, std::int64_t author_id,
                                           const boost::json::value& content);
void linkMessage(Backend& backend, std::int64_t poll_id, std::int64_t message_id);

// The poll record as `viewer` sees it (`voted_for` holds the viewer's options); nothing for a deleted poll.
std::optional<boost::json::object> pollRecord(Backend& backend, std::int64_t poll_id, std::int64_t viewer_id);
// The record of the poll a message announces, if any.
std::optional<boost::json::object> pollOfMessage(Backend& backend, std::int64_t message_id,
                                                 std::int64_t viewer_id);

}  // namespace velmora::standin::polls
