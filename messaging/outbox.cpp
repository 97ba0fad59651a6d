/*
 * Keeps messages that could not be sent yet in a list mirrored to the store, and sends them in
 * order once a server answers. Every change to `entries_` is followed by `persist()`, which
 * rewrites the whole list, and by `notify()` to the listeners. `drain()` starts at most one
 * `drainRound()` at a time. The round hands each entry to `deliver()`, which either finds it
 * already on the server through `findSent()` or seals and posts it; `settle()` then removes the
 * entry or marks it refused. `load()` must finish before any round starts, and `lifetime_` lets
 * every suspended coroutine stop once the outbox is destroyed.
 */
#include "messaging/outbox.h"

#include <algorithm>
#include <boost/json.hpp>
#include <random>
#include <set>

#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "messaging/chat_cache.h"
#include "messaging/messages_api.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

// A missing or non-string field reads as "", which `fromJson` then treats as an absent id.
std::string text(const json::object& o, const char* name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool flag(const json::object& o, const char* name) {
  const auto* v = o.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

// A server error may pass; any other error answer is the server's word on this message.
bool refused(std::exception_ptr error) {
  // Rethrowing is how the exception's type is examined. An ApiError with a status below 500, such
  // as 404 or 413, counts as refused; a status of 500 or more, or any other exception, does not.
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiError& e) {
    return e.status() < 500;
  } catch (...) {
    return false;
  }
}

}  // namespace

json::object OutboxEntry::toJson() const {
  return json::object{{"chat_id", chat_id},       {"client_id", client_id}, {"content", content},
                      {"created_at", created_at}, {"failed", failed},       {"tried", tried}};
}

// An entry is kept only with both ids non-empty and object content. `created_at` stays 0 when it
// is absent or not an int64, and both flags default to false.
std::optional<OutboxEntry> OutboxEntry::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  OutboxEntry entry;
  entry.chat_id = text(o, "chat_id");
  entry.client_id = text(o, "client_id");
  const auto* content = o.if_contains("content");
  if (entry.chat_id.empty() || entry.client_id.empty() || !content || !content->is_object())
    return std::nullopt;
  entry.content = *content;
  if (const auto* at = o.if_contains("created_at"); at && at->is_int64()) entry.created_at = at->as_int64();
  entry.failed = flag(o, "failed");
  entry.tried = flag(o, "tried");
  return entry;
}

// True only for errors that `isServerFailure` accepts and that are not an ApiError below 500.
bool mayWaitInOutbox(std::exception_ptr error) { return core::isServerFailure(error) && !refused(error); }

// Builds 32 lowercase hex digits from two 64-bit draws of a per-thread engine, which is seeded
// once per thread from `std::random_device`.
std::string newClientId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr const char* kDigits = "0123456789abcdef";
  std::string id;
  for (int part = 0; part < 2; ++part) {
    auto bits = random();
    // Sixteen 4-bit steps use all 64 bits, lowest nibble first: a draw ending in 0x1a yields "a"
    // and then "1".
    for (int i = 0; i < 16; ++i, bits >>= 4) id += kDigits[bits & 15];
  }
  return id;
}

std::string clientIdOf(const json::value& content) {
  return content.is_object() ? text(content.as_object(), "client_id") : std::string();
}

Outbox::Outbox(core::Context& ctx) : ctx_(ctx) {}

// Aborting `lifetime_` makes each coroutine that checks its `alive` watch return without touching
// the destroyed members.
Outbox::~Outbox() { lifetime_.abort(); }

Task<void> Outbox::load() {
  if (loaded_ || loading_) co_return;
  loading_ = true;
  const auto alive = lifetime_.watch();
  const json::value stored = co_await ctx_.store.read(kStoredChatsOutbox);
  if (alive.aborted()) co_return;
  std::vector<OutboxEntry> read;
  if (stored.is_array()) {
    for (const auto& item : stored.as_array()) {
      if (auto entry = OutboxEntry::fromJson(item)) {
        read.push_back(std::move(*entry));
      } else {
        ctx_.log(json::object{}, "an unreadable outbox entry was left out");
      }
    }
  }
  // Entries added while loading come after the stored ones.
  read.insert(read.end(), std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
  entries_ = std::move(read);
  loaded_ = true;
  loading_ = false;
  for (const auto& e : entries_) notify({e.chat_id, e.client_id, std::nullopt});
  drain();
}

std::vector<OutboxEntry> Outbox::entriesOf(const std::string& chat_id) const {
  std::vector<OutboxEntry> out;
  for (const auto& e : entries_) {
    if (e.chat_id == chat_id) out.push_back(e);
  }
  return out;
}

bool Outbox::holdsFor(const std::string& chat_id) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.chat_id == chat_id; });
}

// The pointer is good only until `entries_` next changes, so callers look the entry up again after
// each await.
OutboxEntry* Outbox::find(const std::string& chat_id, const std::string& client_id) {
  for (auto& e : entries_) {
    if (e.chat_id == chat_id && e.client_id == client_id) return &e;
  }
  return nullptr;
}

Task<void> Outbox::persist() {
  json::array all;
  for (const auto& e : entries_) all.emplace_back(e.toJson());
  if (all.empty()) {
    co_await ctx_.store.erase(kStoredChatsOutbox);
  } else {
    co_await ctx_.store.write(kStoredChatsOutbox, std::move(all));
  }
}

Task<void> Outbox::add(OutboxEntry entry) {
  const auto alive = lifetime_.watch();
  if (!loaded_) co_await load();
  if (alive.aborted()) co_return;
  const OutboxEvent event{entry.chat_id, entry.client_id, std::nullopt};
  entries_.push_back(std::move(entry));
  co_await persist();
  if (alive.aborted()) co_return;
  notify(event);
  drain();
}

Task<void> Outbox::retry(std::string chat_id, std::string client_id) {
  const auto alive = lifetime_.watch();
  auto* entry = find(chat_id, client_id);
  // Only a refused entry can be retried. Clearing `failed` stops the next round from holding its
  // chat, so this entry and the entries behind it go.
  if (!entry || !entry->failed) co_return;
  entry->failed = false;
  co_await persist();
  if (alive.aborted()) co_return;
  notify({chat_id, client_id, std::nullopt});
  drain();
}

Task<void> Outbox::remove(std::string chat_id, std::string client_id) {
  const auto alive = lifetime_.watch();
  // An entry on its way out stays: its request may already be with the server.
  if (draining_ && !entries_.empty()) {
    const auto* entry = find(chat_id, client_id);
    if (entry && !entry->failed && entry->tried) co_return;
  }
  const auto before = entries_.size();
  std::erase_if(entries_, [&](const auto& e) { return e.chat_id == chat_id && e.client_id == client_id; });
  if (entries_.size() == before) co_return;
  co_await persist();
  if (alive.aborted()) co_return;
  notify({chat_id, client_id, std::nullopt});
}

void Outbox::drain() {
  if (lifetime_.aborted() || !loaded_) return;
  if (draining_) {
    // The running round sees `again_` and walks the list once more, so the new work is not missed.
    again_ = true;
    return;
  }
  retry_.reset();
  draining_ = true;
  round_ = std::make_shared<core::AsyncEvent>(ctx_.executor);
  // The completion handler runs however the round ends. When the round ended by exception, its own
  // cleanup did not run, so the flag is cleared and the waiters are released here.
  core::spawn(ctx_.executor, drainRound(), lifetime_,
              [this, alive = lifetime_.watch(), round = round_](std::exception_ptr e) {
                try {
                  std::rethrow_exception(e);
                } catch (const std::exception& failure) {
                  ctx_.log(json::object{{"error", failure.what()}}, "sending the outbox failed");
                }
                if (alive.aborted()) return;
                draining_ = false;
                round->notify();
              });
}

Task<void> Outbox::settled(std::string chat_id, std::string client_id) {
  // Adding started a round, or the running one goes on to the new entry: its end settles it (sent, refused,
  // no server, or held behind a refused one).
  const auto* entry = find(chat_id, client_id);
  // The shared pointer is copied because a later `drain()` replaces `round_`, and this call must
  // wait on the round that was current when it was made.
  if (!entry || entry->failed || offline_ || !draining_ || !round_) co_return;
  auto round = round_;
  co_await round->wait();
}

Task<void> Outbox::drainRound() {
  const auto alive = lifetime_.watch();
  bool unreachable = false;
  do {
    again_ = false;
    unreachable = false;
    std::set<std::string> held;  // chats whose next entry was refused or could not go
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const auto entry = entries_[i];
      if (held.contains(entry.chat_id)) continue;
      // A refused entry holds its chat, so later entries of that chat are skipped this round and
      // their order is kept; other chats go on.
      if (entry.failed) {
        held.insert(entry.chat_id);
        continue;
      }
      const bool settled = co_await deliver(entry);
      if (alive.aborted()) co_return;
      // One entry finding no server ends the whole round.
      if (!settled) {
        unreachable = true;
        break;
      }
      // The list may have changed meanwhile: go on from where this entry stood, or after it.
      const auto still = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) {
        return e.chat_id == entry.chat_id && e.client_id == entry.client_id;
      });
      if (still != entries_.end()) {
        if (still->failed) held.insert(entry.chat_id);
        i = static_cast<std::size_t>(still - entries_.begin());
      } else {
        // With [A, B, C] and B at i = 1 sent and removed, i becomes 0 and the loop's increment
        // lands on C at index 1. At i = 0 the value wraps to the largest size_t, so the increment
        // gives 0.
        i = i == 0 ? static_cast<std::size_t>(-1) : i - 1;
      }
    }
  } while (again_ && !unreachable);
  draining_ = false;
  if (round_) round_->notify();
  if (unreachable != offline_) {
    offline_ = unreachable;
    notify({"", "", std::nullopt});
  }
  const bool waiting = std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return !e.failed; });
  // A retry timer is armed only while some entry could still go; refused entries alone wait for
  // the person.
  if (unreachable && waiting) {
    retry_ = std::make_unique<core::AbortSignal>();
    core::after(
        ctx_.executor, kOutboxRetryPeriod, [this] { drain(); }, *retry_);
  }
}

Task<bool> Outbox::deliver(OutboxEntry entry) {
  const auto alive = lifetime_.watch();
  const auto username_value = co_await ctx_.store.read("stored_account_username");
  if (alive.aborted()) co_return false;
  const std::string username = username_value.is_string() ? std::string(username_value.as_string()) : "";
  try {
    const auto chat = co_await cachedOrFetchedChat(ctx_, entry.chat_id, lifetime_);
    if (alive.aborted()) co_return false;
    if (!chat) co_return false;
    std::optional<MessageRecord> sent;
    // A tried entry may already be on the server, so it is looked for first to avoid posting it
    // twice. When the chat's messages could not be read, nothing is concluded and the entry waits.
    if (entry.tried) {
      bool looked = false;
      sent = co_await findSent(entry, username, *chat, looked);
      if (alive.aborted() || !looked) co_return false;
    }
    if (!sent) {
      // Sealed now, with the chat's key as it stands; a secure chat whose key this device lacks keeps it.
      json::value body;
      bool no_key = false;
      try {
        body = co_await e2ee::encryptContentForChat(ctx_, entry.content, chat->json);
      } catch (const e2ee::ChatKeyUnavailable&) {
        no_key = true;
      }
      if (alive.aborted()) co_return false;
      // The entry is marked refused, so it and the entries behind it in its chat wait for a retry
      // instead of being tried every round.
      if (no_key) {
        ctx_.log(json::object{{"chat_id", entry.chat_id}}, "an outbox message waits for the chat key");
        co_await settle(entry, true);
        if (!alive.aborted()) notify({entry.chat_id, entry.client_id, std::nullopt});
        co_return true;
      }
      // `tried` is stored before the request leaves. If the answer is lost, or the client is
      // killed after sending, the next attempt looks for the message first.
      if (auto* e = find(entry.chat_id, entry.client_id); e && !e->tried) {
        e->tried = true;
        co_await persist();
        if (alive.aborted()) co_return false;
      }
      if (!find(entry.chat_id, entry.client_id)) co_return true;  // deleted meanwhile
      sent = co_await createMessage(ctx_, entry.chat_id, std::move(body), lifetime_);
      if (alive.aborted()) co_return false;
      if (!sent) co_return false;
    }
    co_await settle(entry, false);
    if (alive.aborted()) co_return true;
    notify({entry.chat_id, entry.client_id, std::move(sent)});
    co_return true;
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    const auto error = std::current_exception();
    // Errors that are not server failures, and errors that may wait, leave the entry for a later
    // round. What remains is a server failure that `refused()` classes as an error answer, and it
    // falls through to be marked refused.
    if (!core::isServerFailure(error) || mayWaitInOutbox(error)) {
      ctx_.log(json::object{{"error", e.what()}, {"chat_id", entry.chat_id}},
               "an outbox message could not go yet");
      co_return false;
    }
    ctx_.log(json::object{{"error", e.what()}, {"chat_id", entry.chat_id}},
             "the server refused an outbox message");
  }
  if (alive.aborted()) co_return false;
  co_await settle(entry, true);
  if (!alive.aborted()) notify({entry.chat_id, entry.client_id, std::nullopt});
  co_return true;
}

Task<void> Outbox::settle(const OutboxEntry& entry, bool failed) {
  if (failed) {
    if (auto* e = find(entry.chat_id, entry.client_id)) e->failed = true;
  } else {
    std::erase_if(entries_, [&](const auto& e) {
      return e.chat_id == entry.chat_id && e.client_id == entry.client_id;
    });
  }
  co_await persist();
}

// `looked` is set only once the chat's messages were read, so a false value tells the caller that
// nothing may be concluded.
Task<std::optional<MessageRecord>> Outbox::findSent(const OutboxEntry& entry, const std::string& username,
                                                    const ChatRecord& chat, bool& looked) {
  const auto alive = lifetime_.watch();
  auto messages = co_await allMessages(ctx_, entry.chat_id, lifetime_);
  if (alive.aborted() || !messages) co_return std::nullopt;
  looked = true;
  std::optional<e2ee::ChatKey> key;
  if (e2ee::needsKey(chat.json)) {
    key = co_await e2ee::chatKeyOf(ctx_, chat.json);
    if (alive.aborted()) co_return std::nullopt;
  }
  // Newest first: a message sent a moment ago is at the end.
  for (auto it = messages->data.rbegin(); it != messages->data.rend(); ++it) {
    if (it->author != username) continue;
    const auto* content = it->json.if_contains("content");
    if (!content) continue;
    const auto plain = key ? e2ee::decryptContent(*content, *key) : *content;
    if (clientIdOf(plain) == entry.client_id) co_return *it;
  }
  co_return std::nullopt;
}

int Outbox::listen(std::function<void(const OutboxEvent&)> fn) {
  listeners_[++next_listener_] = std::move(fn);
  return next_listener_;
}

void Outbox::unlisten(int id) { listeners_.erase(id); }

void Outbox::notify(const OutboxEvent& event) {
  // A listener may unlisten while it is told.
  auto listeners = listeners_;
  for (const auto& [id, fn] : listeners) {
    // A listener removed by an earlier one during this call is skipped.
    if (listeners_.contains(id)) fn(event);
  }
}

}  // namespace velmora::messaging
