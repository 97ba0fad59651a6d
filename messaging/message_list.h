#pragma once

// An open conversation's messages in order, and the rules for frames of the "messages" channel, which carries
// the records of all the user's chats.
//
// A long conversation keeps little of itself in memory: per message a small entry (its id, its author and
// the few facts the conversation's rules read without the record), while the records themselves stay as the
// server sent them (still sealed in a secure chat: nothing decrypted is ever written) in an unnamed file of
// their own, enciphered again with a key that exists only in memory, read back and decrypted when a row
// needs one. The records read back last are kept, a few
// hundred, so the rows around what is on screen cost no reading. Records that arrive later (the channel's
// frames, own messages, edits) are kept whole in memory. A short conversation keeps every record in memory;
// one whose file cannot be written keeps the records' text in memory instead, and loses nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "messaging/records.h"

namespace velmora::core {
class DiagnosticLog;
}

namespace velmora::messaging {

// Up to this many messages a conversation keeps every record in memory.
inline constexpr std::size_t kResidentMessages = 1000;
// The records read back from the file and kept: a window and a step.
inline constexpr std::size_t kReadBackRecords = 400;
// The client ids (see outbox.h) of this many of the newest messages are known without their records.
inline constexpr std::size_t kKnownClientIds = 1000;

using ContentDecrypt = std::function<boost::json::value(const boost::json::value&)>;

struct MessageListOptions {
  // Where the records' file goes (an unnamed file, readable only by this user); tried in turn. None: every
  // record stays in memory.
  std::vector<std::filesystem::path> spill_dirs;
  // More messages than this go to the file.
  std::size_t resident_limit = kResidentMessages;
  // Applied to content carrying `encrypt_data` (kept records, and each record read back). May be empty.
  ContentDecrypt decrypt;
  core::DiagnosticLog* log = nullptr;
};

// Messages ordered by id (ids grow with time), identified by `message_id` compared as text.
class MessageList {
 public:
  enum class Change { kInserted, kReplaced };
  using Record = std::shared_ptr<const MessageRecord>;

  MessageList();
  // Taken in the server's order (oldest first), content already decrypted; all kept in memory.
  explicit MessageList(std::vector<MessageRecord> messages);
  // The records of a list answer (the body itself or its `data`), in its order, content as the server sent
  // it; unusable records are logged and left out. Long lists go to a file: meant for a worker thread.
  static MessageList fromAnswer(const boost::json::value& answer, MessageListOptions options);
  ~MessageList();
  MessageList(MessageList&&) noexcept;
  MessageList& operator=(MessageList&&) noexcept;
  MessageList(const MessageList&) = delete;
  MessageList& operator=(const MessageList&) = delete;

  // Replaces the message with the same id, or inserts it at its place: after every message with a smaller
  // id (at the end for the usual newest message). The record is kept in memory.
  Change upsert(MessageRecord message);
  // The record (decrypted), or null when the id is not listed.
  Record find(std::string_view message_id) const;
  std::optional<std::size_t> indexOf(std::string_view message_id) const;
  // The record at a place (< size()).
  Record at(std::size_t index) const;
  std::string idAt(std::size_t index) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Read from the entries, without the records: the newest own message that is not an action ("" when it
  // was deleted or there is none), the own messages whose files are still on their way up, and whether a
  // message carries a client id (the newest kKnownClientIds messages and every one kept in memory).
  std::string ownLastId(std::string_view username) const;
  std::vector<std::string> uploadingIds(std::string_view username) const;
  bool hasClientId(std::string_view client_id) const;

  // Whether records live in the file, and how many records are in memory now (kept and read back).
  bool spilled() const;
  std::size_t recordsInMemory() const;

 private:
  struct Entry {
    // The id: a number, or -1 - its place in text_ids_ when it is not one.
    std::int64_t id = 0;
    // The record: its place in kept_ (flag kKept), else its offset in the file (low 40 bits) and its length
    // (high 24 bits; a longer record is kept in memory).
    std::uint64_t where = 0;
    std::uint32_t author = 0;  // its place in authors_
    std::uint8_t flags = 0;
  };
  struct Spill;

  std::uint32_t authorIndex(std::string_view author);
  std::optional<std::uint32_t> findAuthor(std::string_view author) const;
  // Also notes the record's client id when `with_client_id`.
  Entry entryFor(const MessageRecord& record, bool with_client_id = true);
  std::string idOf(const Entry& entry) const;
  bool less(const Entry& a, const Entry& b) const;
  Record readBack(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::vector<std::string> text_ids_;  // ids that are not plain decimal numbers
  std::vector<std::string> authors_;
  std::vector<Record> kept_;  // records in memory, by Entry::where
  std::set<std::string> client_ids_;
  std::unique_ptr<Spill> spill_;
  ContentDecrypt decrypt_;
  core::DiagnosticLog* log_ = nullptr;
  bool sorted_ = true;  // every id numeric and ascending: places are found by bisection
  // Read back lately, newest first; by the record's place in the file.
  mutable std::list<std::pair<std::uint64_t, Record>> recent_;
  mutable std::unordered_map<std::uint64_t, std::list<std::pair<std::uint64_t, Record>>::iterator> by_offset_;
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
