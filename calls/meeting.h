#pragma once

// The meeting a call is held in: the room on the meeting server, the identity the user joins with and the
// meeting's settings, handed to the meeting page as one configuration object. The client never runs the
// meeting server's code in its own page: the meeting runs in a frame of its own origin (or in the system
// browser) and talks back only through its events "videoConferenceJoined" and "readyToClose", and takes the
// command "hangup".

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::calls {

inline constexpr std::string_view kJoinedEvent = "videoConferenceJoined";
inline constexpr std::string_view kReadyToCloseEvent = "readyToClose";
inline constexpr std::string_view kHangupCommand = "hangup";

struct MeetingIdentity {
  std::string display_name;
  std::string email;
};

// The whole configuration: room name, size, interface language "en", the user's identity and the settings
// the meeting is always held with (video constraints and quality, start muted, toolbar, disabled
// notifications, ...).
boost::json::object meetingConfig(std::string_view room_name, const MeetingIdentity& identity);

// "scheme://host[:port]" of the meeting server: the only origin whose messages the call view accepts.
std::string meetingOrigin(std::string_view meet_url);

// The room's page on the meeting server with the configuration in the fragment (never sent to a server in
// the request line): <meet_url>/<room>#config=<JSON, percent-encoded>. A hand-off key (meetings opened in
// the system browser) goes beside it as "&handoff=<key>".
std::string meetingUrl(std::string_view meet_url, std::string_view room_name, const boost::json::object& config,
                       std::string_view handoff = {});

// The meeting server's socket where a meeting opened in the system browser reports its events and takes the
// hang-up: ws(s)://<meeting host>/<path of meet_url>/handoff.
std::string handoffUrl(std::string_view meet_url);

// The seconds between the join and the close, rounded to the nearest second; 0 when the meeting was never
// joined (or the clock went backwards).
std::int64_t meetingDuration(std::optional<std::chrono::steady_clock::time_point> joined,
                             std::chrono::steady_clock::time_point closed);

}  // namespace velmora::calls
