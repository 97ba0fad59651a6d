#pragma once

// What a click on a push notification (or on one of its buttons) does: a pure function from the click data
// to one effect, so the whole table is tested without a push service.

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora::realtime {

// A chat invitation's peer-to-peer offer, handed to the peer-to-peer chats before the chat opens.
struct PeerOfferHandoff {
  std::string chat_id;
  boost::json::value offer;         // the offer's `offer` member
  boost::json::value participants;  // the offer's `participants` member
  std::string sender;

  bool operator==(const PeerOfferHandoff&) const = default;
};

struct ClickEffect {
  enum class Kind {
    kNothing,
    kOpen,            // open `path`
    kMarkAsRead,      // mark `chat_id` read; no navigation
    kHandOffAndOpen,  // hand `offer` to the peer-to-peer chats, then open `path`
  };
  Kind kind = Kind::kNothing;
  std::string path;
  std::string chat_id;
  std::optional<PeerOfferHandoff> offer;

  bool operator==(const ClickEffect&) const = default;
};

struct ClickEnvironment {
  std::string current_user;  // the signed-in username
  std::function<std::int64_t()> now_ms;
  std::function<double()> random_fraction;  // in [0, 1)
  // Whether the peer-to-peer chats already know an offer for the chat; none known when unset.
  std::function<bool(const std::string& chat_id)> offer_known;
};

// `event` is the click data as an object or as its JSON text; `action_id` is absent when the body was
// clicked. A text that does not parse, or data without `additionalData`, does nothing.
ClickEffect resolveNotificationClick(const boost::json::value& event,
                                     const std::optional<std::string>& action_id,
                                     const ClickEnvironment& env);

// A new call room: "call_" + now in ms + "_" + user + "_" + a random suffix.
std::string newCallRoomName(const std::string& user, std::int64_t now_ms, double random_fraction);

// The base-36 text of a fraction in [0, 1), as "0.x..." (up to 11 digits).
std::string base36Fraction(double fraction);

}  // namespace velmora::realtime
