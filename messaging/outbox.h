#pragma once

// The outbox: messages written while no server answered. Each is kept in the store (encrypted at rest like
// every entry; the content plain, sealed for a secure chat only when it goes out) until a server has it, and
// goes out by itself, in the order written, once a server answers again.
//
// Exactly once: every message carries the id its sender gave it ("client_id" in its content, sealed with
// the rest in a secure chat). An entry is marked as tried, durably, before its request leaves; an entry found
// tried (the answer was lost, or the client was killed in between) is first looked for among the chat's
// messages, and sent again only when the server does not hold it.
//
// An entry the server refused (an error answer other than a server error) stays as "not sent" until the
// person retries or deletes it; the entries after it in the same chat wait behind it. Loop thread only.

#include <boost/json/value.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "core/runtime/offload.h"
#include "messaging/records.h"

namespace velmora::messaging {

inline constexpr const char* kStoredChatsOutbox = "stored_chats_outbox";
// While entries wait and no server answers, the outbox tries again this often.
inline constexpr std::chrono::milliseconds kOutboxRetryPeriod{3000};

struct OutboxEntry {
  std::string chat_id;
  std::string client_id;
  boost::json::value content;   // as written, with "client_id"; never sealed here
  std::int64_t created_at = 0;  // seconds
  bool failed = false;          // refused: waits for "retry"
  bool tried = false;           // a request may have reached the server

  boost::json::object toJson() const;
  // Nothing for an entry that does not read (logged by the caller).
  static std::optional<OutboxEntry> fromJson(const boost::json::value& value);
};

// Whether a failed send may wait in the outbox: no server answered, or one failed on its side. An error
// answer about the message itself (refused, too large, not a member) is not cured by waiting.
bool mayWaitInOutbox(std::exception_ptr error);

// A fresh id for a message written on this device.
std::string newClientId();
// The id a message's (plain) content carries, or "".
std::string clientIdOf(const boost::json::value& content);

// What a listener hears: the chat whose entries changed ("" for all, when the outbox went offline or back)
// and, when one went out, the message as the server
// holds it (its content as the server sent it, sealed in a secure chat).
struct OutboxEvent {
  std::string chat_id;
  std::string client_id;
  std::optional<MessageRecord> sent;
};

class Outbox {
 public:
  explicit Outbox(core::Context& ctx);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Reads the stored entries (once; later calls wait for nothing) and starts sending them.
  core::Task<void> load();
  bool loaded() const { return loaded_; }

  std::vector<OutboxEntry> entriesOf(const std::string& chat_id) const;
  bool holdsFor(const std::string& chat_id) const;
  std::size_t size() const { return entries_.size(); }

  // Keeps a new message; returns once it is durable. Starts sending.
  core::Task<void> add(OutboxEntry entry);
  // A refused entry waits again (and the ones behind it go with it).
  core::Task<void> retry(std::string chat_id, std::string client_id);
  // Drops an entry that has not gone out.
  core::Task<void> remove(std::string chat_id, std::string client_id);

  // Sends what waits, unless a round runs already (then that round goes on to what was added).
  void drain();
  // Waits until the entry has gone out, was refused, or found no server (or is not there).
  core::Task<void> settled(std::string chat_id, std::string client_id);
  // The last round found no server: what waits is shown as waiting for a connection.
  bool offline() const { return offline_; }

  int listen(std::function<void(const OutboxEvent&)> fn);
  void unlisten(int id);

 private:
  core::Task<void> drainRound();
  // One entry: true when it is settled (sent or refused), false when no server answered.
  core::Task<bool> deliver(OutboxEntry entry);
  // The entry's message among the chat's, when the server holds it; `looked` false when the messages could
  // not be had (then nothing may be concluded).
  core::Task<std::optional<MessageRecord>> findSent(const OutboxEntry& entry, const std::string& username,
                                                    const ChatRecord& chat, bool& looked);
  core::Task<void> persist();
  // Sent: the entry leaves; refused: it is marked so. Either is stored.
  core::Task<void> settle(const OutboxEntry& entry, bool failed);
  OutboxEntry* find(const std::string& chat_id, const std::string& client_id);
  void notify(const OutboxEvent& event);

  core::Context& ctx_;
  std::vector<OutboxEntry> entries_;  // oldest first
  bool loaded_ = false;
  bool loading_ = false;
  bool draining_ = false;
  bool again_ = false;
  bool offline_ = false;
  std::shared_ptr<core::AsyncEvent> round_;  // set when the running round ends
  std::unique_ptr<core::AbortSignal> retry_;
  std::map<int, std::function<void(const OutboxEvent&)>> listeners_;
  int next_listener_ = 0;
  core::AbortSignal lifetime_;
};

}  // namespace velmora::messaging
