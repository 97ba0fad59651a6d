#pragma once

// createP2PChatStore: the peer connections and received offers of one signed-in session, and the signalling
// that carries offers, answers and candidates over the "signals" channel. Everything here lives in memory
// only and runs on the core loop; the open conversation of a chat attaches a receiver for its peer messages.

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/p2p/peer_connection.h"

namespace velmora::messaging::p2p {

// The provisional id of a chat being created, before the server gives the real one.
inline constexpr std::string_view kProvisionalPrefix = "new_chat_id_";
std::string provisionalChatId();
// The label of a chat's data channel.
std::string channelLabelFor(std::string_view chat_id);
// An offer complete with its candidates waits at most this long for them.
inline constexpr std::chrono::milliseconds kGatheringLimit{3000};

struct P2PChatEntry {
  std::string chat_id;
  std::vector<std::string> participants;       // the other members' usernames
  std::shared_ptr<PeerConnection> connection;  // with its data channel
  bool creator = false;
  std::optional<SessionDescription> pending_offer;  // the creator's offer while no answer came
};

struct P2PChatOffer {
  std::string chat_id;
  SessionDescription offer;
  std::vector<std::string> targets;
  std::string from;
  std::vector<IceCandidate> candidates;  // trickled before the offer was accepted
};

// The open conversation of a chat: its peer messages and whether the channel is open.
struct P2PReceiver {
  std::function<void(std::string)> on_message;
  std::function<void(bool open)> on_state;
};

class P2PChatStore : public std::enable_shared_from_this<P2PChatStore> {
 public:
  using Log = std::function<void(boost::json::object, std::string_view)>;
  // `send_signal` carries a frame on the signals channel (the sender adds what authenticates it).
  P2PChatStore(boost::asio::any_io_executor ex, IceServers servers, Log log);
  P2PChatStore(const P2PChatStore&) = delete;
  P2PChatStore& operator=(const P2PChatStore&) = delete;
  ~P2PChatStore();
  // Ends the session's connections and what waits on them; the store is empty afterwards. The session's
  // owner calls it on the loop before the loop stops.
  void close();

  // Frames made before there is a sender wait for it (a few, the newest).
  void setSignalSender(std::function<void(boost::json::object)> send);
  void setUsername(std::string username) { username_ = std::move(username); }
  const std::string& username() const { return username_; }

  // The operations of the store.
  P2PChatEntry& createChat(std::string chat_id, std::vector<std::string> participants);
  // Moves an entry to `new_id` (the server's id for a provisional one); false without the old entry.
  bool updateChat(const std::string& old_id, std::string new_id);
  void storeOffer(std::string chat_id, SessionDescription offer, std::vector<std::string> targets,
                  std::string from);
  void removeOffer(const std::string& chat_id);
  void removeChat(const std::string& chat_id);
  core::Task<void> applyAnswer(std::string chat_id, SessionDescription answer);
  void addCandidate(const std::string& chat_id, const IceCandidate& candidate);
  // A new connection from the chat's stored offer (nothing without one): its remote description set, the
  // participants the offer's targets without `own_username` plus its sender; the offer is removed.
  core::Task<P2PChatEntry*> accept(std::string chat_id, std::string own_username);
  P2PChatEntry* getChat(const std::string& chat_id);
  const P2PChatOffer* getOffer(const std::string& chat_id) const;

  // One frame of the signals channel.
  void handleSignal(const std::string& text);
  // An invitation's offer text {offer, participants} from `sender`, unless one is stored already.
  bool handOffInvitation(const std::string& chat_id, const boost::json::value& offer,
                         const boost::json::value& participants, const std::string& sender);

  // Creating a chat: a provisional entry with its channel and an offer gathered in full; the create call's
  // `offer` text {offer, participants}.
  struct Creation {
    std::string provisional_id;
    std::string offer_text;
  };
  core::Task<Creation> prepareCreation(std::vector<std::string> participants);

  // Opening a conversation. The member answers the stored offer; the creator offers again. Either way the
  // receiver gets the channel's messages and state until detached. `members` are the chat's members known
  // to the server: an offer from anyone else is not answered.
  core::Task<void> openAsMember(std::string chat_id, std::vector<std::string> members);
  core::Task<void> openAsCreator(std::string chat_id);
  std::uint64_t attach(const std::string& chat_id, P2PReceiver receiver);
  void detach(std::uint64_t id);
  bool channelOpen(const std::string& chat_id);
  bool send(const std::string& chat_id, const std::string& text);

 private:
  std::shared_ptr<PeerConnection> newConnection(const std::string& chat_id);
  void signal(boost::json::object frame);
  void deliver(const std::string& chat_id, const std::function<void(const P2PReceiver&)>& fn);
  core::Task<void> offerAgain(std::string chat_id, bool fresh);
  static std::function<void(std::exception_ptr)> failureLogger(std::weak_ptr<P2PChatStore> weak,
                                                               std::string chat_id, const char* what);

  boost::asio::any_io_executor ex_;
  IceServers servers_;
  Log log_;
  std::function<void(boost::json::object)> send_signal_;
  std::vector<boost::json::object> unsent_;
  std::string username_;
  std::map<std::string, P2PChatEntry> chats_;
  std::map<std::string, P2PChatOffer> offers_;
  std::map<std::uint64_t, std::pair<std::string, P2PReceiver>> receivers_;
  std::uint64_t next_receiver_ = 0;
  std::map<std::string, std::vector<std::string>> members_;  // of the chats opened, as the server knows them
  core::AbortSignal lifetime_;                               // ends the store's own tasks; declared last
};

}  // namespace velmora::messaging::p2p
