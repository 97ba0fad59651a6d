#pragma once

// Chats and messages of the stand-in: the tables, who may see or change what, the records the REST answers
// and channel frames carry, and the per-user unread counters. Shared by the chats, messages and invitation
// routes and by the demo seed.

#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/backend.h"

namespace velmora::standin::chats {

// The saved-messages chat's name as the client expects it.
inline constexpr const char* kSavedMessagesName = "vm_sm_title";

struct Chat {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string avatar;
  std::int64_t creator_id = 0;
  std::int64_t created_at = 0;
  bool is_public = false;
  bool is_event = false;
  bool is_secure = false;
  bool is_p2p = false;
  bool is_saved = false;
  bool is_direct = false;
  std::optional<std::int64_t> event_id;
  std::string event_type;
};

// One user's relation to a chat. A row may exist without membership: favourites and mute of a public chat
// the user has not joined live there too.
struct Membership {
  bool is_subscribed = false;
  bool is_favorite = false;
  bool is_muted = false;
  bool is_safe_mode = false;
  std::int64_t last_read = 0;
};

void ensureSchema(Database& db);

std::optional<Chat> findChat(Backend& backend, std::int64_t chat_id);
// 404 when the chat does not exist.
Chat requireChat(Backend& backend, std::int64_t chat_id);
Membership membership(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
bool isMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
bool hasPendingInvite(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
// Members read everything; anyone reads a public chat; an invited user may look at the chat record.
bool mayRead(Backend& backend, const Chat& chat, std::int64_t user_id);
// 404 for a chat the user may not see (its existence is not revealed), 403 for a visible chat the user is
// not a member of.
Chat requireReadable(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
Chat requireMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id);

// Changes one flag of the user's row, creating the row (not subscribed) when needed.
void setFlag(Backend& backend, std::int64_t chat_id, std::int64_t user_id, const char* column, bool value);
void addMember(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
std::vector<std::int64_t> memberIds(Backend& backend, std::int64_t chat_id);

// The user's saved-messages chat, created on first use.
std::int64_t savedChatOf(Backend& backend, std::int64_t user_id);

std::int64_t createChat(Backend& backend, const Chat& chat, const std::vector<std::int64_t>& members);
// Stores each member's wrapped copies of a secure chat's key under the member's directory keys, so that key
// rotation re-wraps them with everything else. Entries for keys the directory does not know are dropped.
void storeChatKeys(Backend& backend, std::int64_t chat_id, const boost::json::object& participants_keys);
// {fingerprint: wrapped key} of the user's directory keys for the chat; empty when there is none.
boost::json::object specificKey(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
// The KeyFingerprint of a public JWK text: SHA-256 over `n` + ":" + `e`.
std::optional<std::string> fingerprintOf(const std::string& public_jwk);

// The chat as the given user sees it.
boost::json::object chatRecord(Backend& backend, const Chat& chat, std::int64_t user_id);
// A pending invitation shown in a list in place of the chat.
boost::json::object invitationPlaceholder(Backend& backend, const Chat& chat, std::int64_t invite_id);

// Messages.
struct StoredMessage {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  std::int64_t author_id = 0;
  std::int64_t created_at = 0;
  boost::json::value content;
  bool is_edited = false;
  bool is_deleted = false;
};
std::optional<StoredMessage> findMessage(Backend& backend, std::int64_t chat_id, std::int64_t message_id);
std::vector<StoredMessage> messagesOf(Backend& backend, std::int64_t chat_id);
std::optional<StoredMessage> lastMessage(Backend& backend, std::int64_t chat_id);
boost::json::object messageRecord(Backend& backend, const StoredMessage& message, std::int64_t viewer_id);
// The records of many messages (of one chat or several) as the viewer sees them, in the order given: each the
// same as messageRecord's, read with one query per kind for the whole list rather than several per message.
std::vector<boost::json::object> messageRecords(Backend& backend, std::vector<StoredMessage> messages,
                                                std::int64_t viewer_id);
// The same records handed to `take` one after the other, for a caller that writes each out at once.
void eachMessageRecord(Backend& backend, std::vector<StoredMessage> messages, std::int64_t viewer_id,
                       const std::function<void(boost::json::object)>& take);
std::int64_t unreadCount(Backend& backend, std::int64_t chat_id, std::int64_t user_id);
// Moves the user's read position forward (never back) to at most the chat's newest message.
void markRead(Backend& backend, std::int64_t chat_id, std::int64_t user_id,
              std::optional<std::int64_t> up_to = std::nullopt);

// Recomputes the user's chat counters (totals per list and `each_chat`) and announces them on "counters".
void refreshCounters(Backend& backend, std::int64_t user_id);
// The same for every member of the chat.
void refreshCountersOfMembers(Backend& backend, std::int64_t chat_id);
// Sends the record (as each member sees it) on every member's "messages" channel.
void publishMessage(Backend& backend, const StoredMessage& message);

// Inserts a message and does everything a new message causes: the author's read position, frames, counters,
// pushes and notifications for the other members.
StoredMessage postMessage(Backend& backend, const Chat& chat, std::int64_t author_id,
                          boost::json::value content);

}  // namespace velmora::standin::chats
