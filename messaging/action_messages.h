#pragma once

// Action messages (someone created, joined or left a chat, started a call, was removed...) and the one way
// every sender puts content into a chat: sealed with the chat key when the chat has one.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/records.h"

namespace velmora::messaging {

// The parts that are not empty, joined by single spaces.
std::string joinedName(std::initializer_list<std::string_view> parts);

// {user: {username, fullname, avatar}, action, timestamp}: the time as decimal seconds.
boost::json::object actionContent(std::string_view action, const ContentUser& user, std::int64_t now_s);

// The user named by a "removed_user" message, from a participant record: first, third and last name joined
// by single spaces with empty parts keeping their blanks.
ContentUser removedUser(const boost::json::object& participant);

// The signed-in user as actions name them: "stored_account_username", "stored_account_avatar" and the
// account's display name: the real first, third and last names when the account has a digital ID, else the
// profile's, empty parts dropped.
core::Task<ContentUser> currentActionUser(core::Context& ctx);

// The content to send into a chat: its record from the cache (else fetched and cached), then sealed with its
// key; unchanged for a chat without `is_secure` and `specific_key`. Raises e2ee::ChatKeyUnavailable when the
// chat needs a key this device lacks; nothing when the record could not be fetched (no token, cancelled).
core::Task<std::optional<boost::json::value>> contentForChat(core::Context& ctx, std::string chat_id,
                                                             boost::json::value content,
                                                             const core::AbortSignal& signal);

// Posts an action message into a chat (sealed like any content). The created record, or nothing.
core::Task<std::optional<MessageRecord>> postActionMessage(core::Context& ctx, std::string chat_id,
                                                           std::string action, ContentUser user,
                                                           const core::AbortSignal& signal);

}  // namespace velmora::messaging
