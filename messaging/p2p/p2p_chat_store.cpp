/*
 * Keeps one peer connection per peer-to-peer chat, the offers received for chats not yet joined,
 * and the receivers attached to each chat, and routes signalling frames among them. The creating
 * side calls `prepareCreation()` under a provisional id and renames the entry with `updateChat()`.
 * It takes answers through `handleSignal()` and `applyAnswer()`, and offers again through
 * `openAsCreator()` and `offerAgain()`. A member's offer arrives through `handleSignal()` or
 * `handOffInvitation()` and is answered by `openAsMember()` via `accept()`. Connection events
 * reach receivers through `deliver()`, and outgoing frames leave through `signal()`. Coroutines
 * hold `shared_from_this()`, so a `shared_ptr` must own the store.
 */
#include "messaging/p2p/p2p_chat_store.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/store/device_key.h"

namespace velmora::messaging::p2p {

namespace json = boost::json;

// The prefix marks an id the others do not know yet; `isProvisional` checks for the same prefix.
std::string provisionalChatId() { return std::string(kProvisionalPrefix) + core::randomUuid(); }

std::string channelLabelFor(std::string_view chat_id) { return "chat_" + std::string(chat_id); }

namespace {

// Numbers are written in decimal, so a chat id sent as a number compares equal to its string form.
// Other types and a missing field give "".
std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// Anything but an array gives no names. Non-string and empty items are dropped, and duplicates are
// kept.
std::vector<std::string> usernames(const json::value& value) {
  std::vector<std::string> out;
  if (const auto* list = value.if_array()) {
    for (const auto& item : *list) {
      if (item.is_string() && !item.as_string().empty()) out.emplace_back(item.as_string());
    }
  }
  return out;
}

json::array toArray(const std::vector<std::string>& names) {
  json::array out;
  for (const auto& name : names) out.emplace_back(name);
  return out;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isProvisional(std::string_view chat_id) { return chat_id.starts_with(kProvisionalPrefix); }

}  // namespace

// The returned handler holds the store weakly, so a pending task does not keep it alive. Once the
// store is gone, or has no log, the failure is dropped. Errors not derived from std::exception are
// logged as "unknown".
std::function<void(std::exception_ptr)> P2PChatStore::failureLogger(std::weak_ptr<P2PChatStore> weak,
                                                                    std::string chat_id, const char* what) {
  return [weak = std::move(weak), chat_id = std::move(chat_id), what](std::exception_ptr e) {
    auto store = weak.lock();
    if (!store || !store->log_) return;
    std::string error = "unknown";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      error = ex.what();
    } catch (...) {
    }
    store->log_(json::object{{"chat_id", chat_id}, {"error", error}}, what);
  };
}

P2PChatStore::P2PChatStore(boost::asio::any_io_executor ex, IceServers servers, Log log)
    : ex_(std::move(ex)), servers_(std::move(servers)), log_(std::move(log)) {}

P2PChatStore::~P2PChatStore() { close(); }

void P2PChatStore::close() {
  // Aborting first stops the spawned tasks. Clearing the sender and the buffer means nothing more
  // leaves, and frames signalled afterwards are only buffered.
  lifetime_.abort();
  send_signal_ = {};
  unsent_.clear();
  receivers_.clear();
  offers_.clear();
  // Closing a connection drops the tasks waiting on it, which may hold entries: the map goes first.
  auto chats = std::move(chats_);
  chats_.clear();
  for (auto& [id, entry] : chats) {
    if (entry.connection) entry.connection->close();
  }
}

std::shared_ptr<PeerConnection> P2PChatStore::newConnection(const std::string& chat_id) {
  (void)chat_id;
  // The handlers find their entry by connection: an entry may change its id (a provisional one).
  auto connection = std::make_shared<PeerConnection>(ex_, servers_);
  const PeerConnection* self = connection.get();
  std::weak_ptr<P2PChatStore> weak = weak_from_this();
  // Scans `chats_` for the entry that holds this connection and runs `fn` on it. Nothing runs when
  // the store is gone or when the entry was removed or given a newer connection, so a stale
  // connection's events are dropped.
  auto entryOf = [weak, self](const std::function<void(P2PChatStore&, P2PChatEntry&)>& fn) {
    auto store = weak.lock();
    if (!store) return;
    for (auto& [id, entry] : store->chats_) {
      if (entry.connection.get() == self) {
        fn(*store, entry);
        return;
      }
    }
  };
  connection->setHandlers(PeerHandlers{
      .on_candidate =
          [entryOf](IceCandidate candidate) {
            entryOf([&](P2PChatStore& store, P2PChatEntry& entry) {
              // A provisional id means nothing to the others; the offer carries what was gathered by then.
              if (isProvisional(entry.chat_id)) return;
              // Candidate frames carry no "from", because `signal()` adds it only to frames of
              // other types.
              store.signal(json::object{{"type", "candidate"},
                                        {"targets", toArray(entry.participants)},
                                        {"chat_id", entry.chat_id},
                                        {"candidate", toJson(candidate)}});
            });
          },
      .on_open =
          [entryOf] {
            // The channel opening and closing reach the chat's receivers as `on_state(true)` and
            // `on_state(false)`.
            entryOf([](P2PChatStore& store, P2PChatEntry& entry) {
              store.deliver(entry.chat_id, [](const P2PReceiver& r) {
                if (r.on_state) r.on_state(true);
              });
            });
          },
      .on_message =
          [entryOf](std::string text) {
            entryOf([&](P2PChatStore& store, P2PChatEntry& entry) {
              store.deliver(entry.chat_id, [&](const P2PReceiver& r) {
                if (r.on_message) r.on_message(text);
              });
            });
          },
      .on_close =
          [entryOf] {
            entryOf([](P2PChatStore& store, P2PChatEntry& entry) {
              store.deliver(entry.chat_id, [](const P2PReceiver& r) {
                if (r.on_state) r.on_state(false);
              });
            });
          },
  });
  return connection;
}

void P2PChatStore::signal(json::object frame) {
  if (!username_.empty() && frame.at("type") != "candidate") frame["from"] = username_;
  if (!send_signal_) {
    // Without a sender at most 64 frames wait; when the buffer is full, each new frame pushes out
    // the oldest.
    if (unsent_.size() >= 64) unsent_.erase(unsent_.begin());
    unsent_.push_back(std::move(frame));
    return;
  }
  send_signal_(std::move(frame));
}

// Frames waiting for a sender go out in the order they were signalled. An empty function only
// clears the sender, and later frames wait again.
void P2PChatStore::setSignalSender(std::function<void(json::object)> send) {
  send_signal_ = std::move(send);
  if (!send_signal_) return;
  auto unsent = std::move(unsent_);
  unsent_.clear();
  for (auto& frame : unsent) {
    // Made before the user was known: the sender's name goes in now.
    if (!username_.empty() && frame.at("type") != "candidate") frame["from"] = username_;
    send_signal_(std::move(frame));
  }
}

void P2PChatStore::deliver(const std::string& chat_id, const std::function<void(const P2PReceiver&)>& fn) {
  // A receiver may detach while it is called: the ones to call are taken first.
  std::vector<P2PReceiver> targets;
  // The receivers are copied out first, so one that detaches or attaches another during its call
  // does not disturb this loop.
  for (const auto& [id, receiver] : receivers_) {
    if (receiver.first == chat_id) targets.push_back(receiver.second);
  }
  for (const auto& receiver : targets) fn(receiver);
}

// Only the creating side makes the data channel. An existing entry under the same id is replaced;
// the new one has `creator` true and no pending offer.
P2PChatEntry& P2PChatStore::createChat(std::string chat_id, std::vector<std::string> participants) {
  auto connection = newConnection(chat_id);
  connection->createDataChannel(channelLabelFor(chat_id));
  auto& entry = chats_[chat_id];
  entry = P2PChatEntry{chat_id, std::move(participants), std::move(connection), true, std::nullopt};
  return entry;
}

// The entry moves to the new key with its connection, and the connection's handlers, which find
// entries by connection, follow it. Returns false when no entry has the old id; an entry already
// under the new id is overwritten.
bool P2PChatStore::updateChat(const std::string& old_id, std::string new_id) {
  auto found = chats_.find(old_id);
  if (found == chats_.end()) return false;
  auto entry = std::move(found->second);
  chats_.erase(found);
  entry.chat_id = new_id;
  chats_[new_id] = std::move(entry);
  return true;
}

void P2PChatStore::storeOffer(std::string chat_id, SessionDescription offer, std::vector<std::string> targets,
                              std::string from) {
  // A later offer for the same chat replaces the earlier one, together with its buffered
  // candidates.
  auto& stored = offers_[chat_id];
  stored = P2PChatOffer{chat_id, std::move(offer), std::move(targets), std::move(from), {}};
}

void P2PChatStore::removeOffer(const std::string& chat_id) { offers_.erase(chat_id); }

void P2PChatStore::removeChat(const std::string& chat_id) { chats_.erase(chat_id); }

core::Task<void> P2PChatStore::applyAnswer(std::string chat_id, SessionDescription answer) {
  auto self = shared_from_this();
  auto* entry = getChat(chat_id);
  if (entry == nullptr || !entry->connection) co_return;
  auto connection = entry->connection;
  co_await connection->setRemoteDescription(std::move(answer));
  // The entry is looked up again after the await. The pending offer is cleared only while the
  // entry still holds the answered connection, so an answer to a replaced connection leaves the
  // newer offer in place.
  if (auto* now = getChat(chat_id); now != nullptr && now->connection == connection)
    now->pending_offer.reset();
}

// A candidate goes to the chat's connection when the chat has one. Otherwise it waits with a
// stored offer, up to 64 per offer, and is dropped when there is neither or the limit is reached.
void P2PChatStore::addCandidate(const std::string& chat_id, const IceCandidate& candidate) {
  if (auto* entry = getChat(chat_id); entry != nullptr && entry->connection) {
    entry->connection->addCandidate(candidate);
    return;
  }
  // Candidates of an offer not taken yet wait with it.
  if (auto found = offers_.find(chat_id); found != offers_.end() && found->second.candidates.size() < 64) {
    found->second.candidates.push_back(candidate);
  }
}

core::Task<P2PChatEntry*> P2PChatStore::accept(std::string chat_id, std::string own_username) {
  auto self = shared_from_this();
  auto found = offers_.find(chat_id);
  if (found == offers_.end()) co_return nullptr;
  auto offer = std::move(found->second);
  // The offer leaves the map before the await, so a second accept of the same chat finds none.
  offers_.erase(found);
  auto connection = newConnection(chat_id);
  co_await connection->setRemoteDescription(offer.offer);
  for (const auto& candidate : offer.candidates) connection->addCandidate(candidate);
  std::vector<std::string> participants;
  // Participants are the targets without this user and without duplicates, then the sender:
  // targets [u1, u2, u3], own name u2 and sender u4 give [u1, u3, u4].
  for (auto& target : offer.targets) {
    if (target != own_username && !contains(participants, target)) participants.push_back(target);
  }
  if (!offer.from.empty() && offer.from != own_username && !contains(participants, offer.from)) {
    participants.push_back(offer.from);
  }
  auto& entry = chats_[chat_id];
  entry = P2PChatEntry{chat_id, std::move(participants), std::move(connection), false, std::nullopt};
  co_return &entry;
}

P2PChatEntry* P2PChatStore::getChat(const std::string& chat_id) {
  auto found = chats_.find(chat_id);
  return found == chats_.end() ? nullptr : &found->second;
}

const P2PChatOffer* P2PChatStore::getOffer(const std::string& chat_id) const {
  auto found = offers_.find(chat_id);
  return found == offers_.end() ? nullptr : &found->second;
}

void P2PChatStore::handleSignal(const std::string& text) {
  // That exact text is not a signalling frame and is ignored before parsing.
  if (text == "Authentication successful.") return;
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec || !value.is_object()) return;
  const auto& frame = value.as_object();
  const auto type = textOf(frame, "type");
  const auto chat_id = textOf(frame, "chat_id");
  const auto from = textOf(frame, "from");
  // Unparsable text, a non-object, or a frame without a chat id is ignored without logging.
  if (chat_id.empty()) return;
  // Logs under the frame's chat id and returns void, so the branches below can `return
  // failed(...)`.
  const auto failed = [this, &chat_id](const char* what) {
    if (log_) log_(json::object{{"chat_id", chat_id}}, what);
  };
  if (type == "offer") {
    const auto* offer = frame.if_contains("offer");
    auto description = offer ? sessionDescriptionFrom(*offer) : std::nullopt;
    if (!description || description->type != "offer" || from.empty())
      return failed("a signalled offer was unreadable");
    // A chat of which this client is the creator takes no offers.
    if (auto* entry = getChat(chat_id); entry != nullptr && entry->creator) return;
    auto targets = usernames(frame.contains("targets") ? frame.at("targets") : json::value());
    storeOffer(chat_id, std::move(*description), std::move(targets), from);
    // The open conversation answers at once when it has no open channel (its creator came back).
    bool shown = false;
    for (const auto& [id, receiver] : receivers_) shown = shown || receiver.first == chat_id;
    if (shown && !channelOpen(chat_id)) {
      // The member list comes from the last `openAsMember()` for this chat. With none, the sender
      // of the offer is not checked against it.
      const auto members = members_.count(chat_id) ? members_.at(chat_id) : std::vector<std::string>{};
      core::spawn(ex_, openAsMember(chat_id, members), lifetime_,
                  failureLogger(weak_from_this(), chat_id, "answering a signalled offer failed"));
    }
  } else if (type == "answer") {
    const auto* answer = frame.if_contains("answer");
    auto description = answer ? sessionDescriptionFrom(*answer) : std::nullopt;
    if (!description || description->type != "answer") return failed("a signalled answer was unreadable");
    auto* entry = getChat(chat_id);
    // Only an answer from a member of the chat is taken.
    if (entry == nullptr || !entry->creator || !contains(entry->participants, from)) return;
    core::spawn(ex_, applyAnswer(chat_id, std::move(*description)), lifetime_,
                failureLogger(weak_from_this(), chat_id, "Error applying the answer:"));
  } else if (type == "candidate") {
    const auto* candidate = frame.if_contains("candidate");
    auto parsed = candidate ? iceCandidateFrom(*candidate) : std::nullopt;
    if (!parsed) return failed("Error adding ICE candidate:");
    // For a chat this store holds, a candidate is taken when it names no sender or names a
    // participant. For a chat known only by a pending offer, `from` must equal the offer's sender,
    // so a candidate naming no sender is dropped.
    if (auto* entry = getChat(chat_id);
        entry != nullptr && !from.empty() && !contains(entry->participants, from)) {
      return;
    }
    if (const auto* offer = getOffer(chat_id);
        offer != nullptr && getChat(chat_id) == nullptr && offer->from != from) {
      return;
    }
    addCandidate(chat_id, *parsed);
  }
}

// Unlike a signalled offer, an invitation never replaces an offer already waiting. Returns false
// when an id or the sender is empty, an offer already waits, or the description is not an offer.
bool P2PChatStore::handOffInvitation(const std::string& chat_id, const json::value& offer,
                                     const json::value& participants, const std::string& sender) {
  if (chat_id.empty() || sender.empty() || getOffer(chat_id) != nullptr) return false;
  auto description = sessionDescriptionFrom(offer);
  if (!description || description->type != "offer") return false;
  storeOffer(chat_id, std::move(*description), usernames(participants), sender);
  return true;
}

core::Task<P2PChatStore::Creation> P2PChatStore::prepareCreation(std::vector<std::string> participants) {
  auto self = shared_from_this();
  const auto id = provisionalChatId();
  // The provisional id keeps the candidate handler from signalling before the chat has its real
  // id.
  auto& entry = createChat(id, participants);
  auto connection = entry.connection;
  co_await connection->createOffer();
  // The invitation carries the offer until the others accept it, maybe long after: it goes with every
  // candidate gathered, so it does not depend on candidates trickled meanwhile.
  auto gathered = co_await connection->gatheredLocalDescription(kGatheringLimit);
  // The entry is looked up again after the awaits. The stored offer is what `offerAgain()` later
  // sends again.
  if (auto* now = getChat(id)) now->pending_offer = gathered;
  json::object text{{"offer", toJson(gathered)}, {"participants", toArray(participants)}};
  // The returned text is the serialized JSON of the gathered offer and the participants, carried
  // by the invitation.
  co_return Creation{id, json::serialize(text)};
}

core::Task<void> P2PChatStore::openAsMember(std::string chat_id, std::vector<std::string> members) {
  auto self = shared_from_this();
  // Stored for `handleSignal()`, which answers later offers for this chat with the same member
  // list; an empty list lets any sender through.
  members_[chat_id] = members;
  if (auto* entry = getChat(chat_id);
      entry != nullptr && entry->connection && entry->connection->channelOpen()) {
    co_return;
  }
  const auto* offer = getOffer(chat_id);
  if (offer == nullptr) co_return;
  if (!members.empty() && !contains(members, offer->from)) {
    // Someone outside the chat cannot connect to it.
    if (log_)
      log_(json::object{{"chat_id", chat_id}, {"from", offer->from}},
           "an offer from outside the chat was refused");
    removeOffer(chat_id);
    co_return;
  }
  auto* entry = co_await accept(chat_id, username_);
  if (entry == nullptr) co_return;
  auto connection = entry->connection;
  auto participants = entry->participants;
  auto answer = co_await connection->createAnswer();
  // The entry may have been removed or given a newer connection during the awaits, and then no
  // answer is signalled.
  auto* now = getChat(chat_id);
  if (now == nullptr || now->connection != connection) co_return;
  signal(json::object{{"type", "answer"},
                      {"targets", toArray(participants)},
                      {"chat_id", chat_id},
                      {"answer", toJson(answer)}});
}

core::Task<void> P2PChatStore::openAsCreator(std::string chat_id) {
  auto self = shared_from_this();
  auto* entry = getChat(chat_id);
  if (entry == nullptr || !entry->creator || !entry->connection) co_return;
  if (entry->connection->channelOpen()) co_return;
  // A pending offer means none has been answered yet, so the same one is sent again. Without one,
  // a fresh connection is offered.
  co_await offerAgain(chat_id, !entry->pending_offer.has_value());
}

core::Task<void> P2PChatStore::offerAgain(std::string chat_id, bool fresh) {
  auto* entry = getChat(chat_id);
  if (entry == nullptr) co_return;
  if (!fresh && entry->pending_offer) {
    // No answer came to the last offer yet: the same offer goes again, so that whichever copy the others
    // answer (the invitation's or this one) fits the connection.
    signal(json::object{{"type", "offer"},
                        {"targets", toArray(entry->participants)},
                        {"chat_id", chat_id},
                        {"offer", toJson(*entry->pending_offer)}});
    co_return;
  }
  // The last connection was answered and has gone: a new one with a new channel.
  auto connection = newConnection(chat_id);
  connection->createDataChannel(channelLabelFor(chat_id));
  // The replaced connection is no longer held by any entry, so its handlers find nothing from now
  // on.
  entry->connection = connection;
  entry->pending_offer.reset();
  auto offer = co_await connection->createOffer();
  auto* now = getChat(chat_id);
  if (now == nullptr || now->connection != connection) co_return;
  now->pending_offer = offer;
  signal(json::object{{"type", "offer"},
                      {"targets", toArray(now->participants)},
                      {"chat_id", chat_id},
                      {"offer", toJson(offer)}});
}

std::uint64_t P2PChatStore::attach(const std::string& chat_id, P2PReceiver receiver) {
  const auto id = ++next_receiver_;
  receivers_[id] = {chat_id, std::move(receiver)};
  return id;
}

void P2PChatStore::detach(std::uint64_t id) { receivers_.erase(id); }

bool P2PChatStore::channelOpen(const std::string& chat_id) {
  auto* entry = getChat(chat_id);
  return entry != nullptr && entry->connection && entry->connection->channelOpen();
}

bool P2PChatStore::send(const std::string& chat_id, const std::string& text) {
  auto* entry = getChat(chat_id);
  return entry != nullptr && entry->connection && entry->connection->send(text);
}

}  // namespace velmora::messaging::p2p
