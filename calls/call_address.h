#pragma once

// The call screen's address: which of its three forms a query is, and the addresses other screens open it
// with. A parameter counts when it is present and not empty; each form allows no other parameter of the
// three families (`to`, `from`, `users`).

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::calls {

enum class CallForm {
  kNone,      // not a usable address: the screen goes back to the history
  kOutgoing,  // `to` + `crn`: call the listed users in a fresh room
  kIncoming,  // `from` + `crn`: someone calls the user in room `crn`
  kRejoin,    // `crn` + `users`: join a running meeting
};

struct CallAddress {
  CallForm form = CallForm::kNone;
  std::vector<std::string> to;     // outgoing
  std::string from;                // incoming
  std::string crn;                 // the room name as given
  std::vector<std::string> users;  // rejoin
};

CallAddress parseCallAddress(const boost::json::object& query);

// Splits at ",", trims blanks and drops empty names.
std::vector<std::string> splitUsernames(std::string_view list);
std::string joinUsernames(const std::vector<std::string>& names);

// "call_" + now in milliseconds + "_" + user + "_" + the base-36 digits of a random fraction.
std::string newRoomName(std::string_view username, std::int64_t now_ms, double random_fraction);
// A new room of the signed-in user, drawn from the clock and a random source.
std::string freshRoomName(std::string_view username);

// "/calls/call?to=<a,b>&crn=<room>" and "/calls/call?crn=<room>&users=<a,b>", percent-encoded.
std::string outgoingCallPath(const std::vector<std::string>& to, std::string_view room);
std::string rejoinCallPath(std::string_view room, const std::vector<std::string>& users);

}  // namespace velmora::calls
