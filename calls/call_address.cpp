/*
 * Turns the call screen's query into one of its address forms, and builds the room names and paths
 * other screens open it with. parseCallAddress reads each parameter through present and splits
 * user lists with splitUsernames. outgoingCallPath and rejoinCallPath go the other way and
 * percent-encode each name and the room. freshRoomName feeds newRoomName with the wall clock and a
 * random generator kept per thread.
 */
#include "calls/call_address.h"

#include <boost/json.hpp>
#include <chrono>
#include <random>

#include "core/rest/percent_encode.h"
#include "realtime/push/notification_click.h"

namespace velmora::calls {

namespace json = boost::json;

namespace {

// A parameter counts when it is present and not empty.
std::string present(const json::object& query, std::string_view name) {
  const auto* v = query.if_contains(name);
  // A value that is not a string, such as a number or a list, reads as empty, so the parameter
  // counts as absent.
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string encodedList(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ',';
    out += core::percentEncode(name);
  }
  return out;
}

}  // namespace

CallAddress parseCallAddress(const json::object& query) {
  CallAddress address;
  const std::string to = present(query, "to");
  const std::string from = present(query, "from");
  const std::string users = present(query, "users");
  address.crn = present(query, "crn");
  // Without a room name no form applies, whatever else is given, and the address stays kNone.
  if (address.crn.empty()) return address;
  // Exactly one of the three families may be present; two or more together fall through every
  // branch and leave kNone.
  if (!to.empty() && from.empty() && users.empty()) {
    address.to = splitUsernames(to);
    // A list that splits to nothing, such as "to= , ", leaves the address unusable.
    if (!address.to.empty()) address.form = CallForm::kOutgoing;
  } else if (!from.empty() && to.empty() && users.empty()) {
    // The caller is one name, trimmed but never split, so a comma stays part of it.
    address.from = std::string(trimmed(from));
    if (!address.from.empty()) address.form = CallForm::kIncoming;
  } else if (!users.empty() && to.empty() && from.empty()) {
    address.users = splitUsernames(users);
    address.form = CallForm::kRejoin;
  }
  return address;
}

std::vector<std::string> splitUsernames(std::string_view list) {
  std::vector<std::string> out;
  while (true) {
    const auto comma = list.find(',');
    // With no comma left, substr(0, npos) takes the rest, so the last name is handled before the
    // loop ends; "a, ,b" gives a and b.
    const auto name = trimmed(list.substr(0, comma));
    if (!name.empty()) out.emplace_back(name);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::string joinUsernames(const std::vector<std::string>& names) {
  std::string out;
  // Names are joined as they are, with no encoding or trimming.
  for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::string newRoomName(std::string_view username, std::int64_t now_ms, double random_fraction) {
  return realtime::newCallRoomName(std::string(username), now_ms, random_fraction);
}

std::string freshRoomName(std::string_view username) {
  // Seeded once per thread from the device source; later calls in that thread continue the same
  // sequence.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A fraction whose base-36 text is long enough to give the suffix its usual length.
  const double fraction = std::uniform_real_distribution<double>(0.01, 1.0)(random);
  return newRoomName(username, now_ms, fraction);
}

std::string outgoingCallPath(const std::vector<std::string>& to, std::string_view room) {
  // Each name is encoded on its own and the commas between them are added plain.
  return "/calls/call?to=" + encodedList(to) + "&crn=" + core::percentEncode(room);
}

std::string rejoinCallPath(std::string_view room, const std::vector<std::string>& users) {
  return "/calls/call?crn=" + core::percentEncode(room) + "&users=" + encodedList(users);
}

}  // namespace velmora::calls
