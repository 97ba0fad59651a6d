#pragma once

// An open conversation's messages in order, and the rules for frames of the "messages" channel, which carries
// the records of all the user's chats.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/records.h"

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::messaging {

// Messages ordered by id (ids grow with time), identified by `message_id` compared as text.
class MessageList {
 public:
  enum class Change { kInserted, kReplaced };

  MessageList() = default;
  // Taken in the server's order (oldest first).
  explicit MessageList(std::vector<MessageRecord> messages) : messages_(std::move(messages)) {}

  // Replaces the message with the same id, or inserts it at its place: after every message with a smaller
  // id (at the end for the usual newest message).
  Change upsert(MessageRecord message);
  const MessageRecord* find(std::string_view message_id) const;
  MessageRecord* find(std::string_view message_id);
  const std::vector<MessageRecord>& messages() const { return messages_; }
  std::size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }

 private:
  std::vector<MessageRecord> messages_;
};

// What an open conversation does with one frame of the "messages" channel.
enum class FrameEffect {
  kIgnore,      // a control text, unreadable, another chat's, without content, or nothing to show
  kLeaveChat,   // the chat was deleted: back to "/chats"
  kReloadChat,  // another action: reload the chat record, participants and call participants
  kInserted,    // a new message was put into the list
  kReplaced,    // a listed message was replaced (an edit or a finished upload)
};

// Steps 1 and 2 of a frame: the record when the text is a message record with `content` of the open chat.
// Control texts and other chats' records give nothing; unreadable texts are logged and give nothing.
std::optional<MessageRecord> frameForChat(std::string_view text, std::string_view open_chat_id,
                                          core::DiagnosticLog* log);

// The rest, once the content is decrypted (the caller decrypts content carrying `encrypt_data` with the open
// chat's key): an action leaves or reloads; a message with text, media or a quote is put into the list; a
// deletion of a listed message replaces it.
FrameEffect applyFrameRecord(MessageList& list, MessageRecord record);

// Both steps for plain frames, with `decrypt` (may be empty) applied to content carrying `encrypt_data`.
FrameEffect handleMessagesFrame(MessageList& list, std::string_view text, std::string_view open_chat_id,
                                const std::function<boost::json::value(const boost::json::value&)>& decrypt,
                                core::DiagnosticLog* log);

}  // namespace velmora::messaging
