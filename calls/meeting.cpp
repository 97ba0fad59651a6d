/*
 * Builds what the client hands the meeting server: the configuration object, the page address that
 * carries it, the origin to trust and the hand-off socket address. meetingConfig wraps the room
 * and the identity around configOverwrite. configOverwrite assembles the fixed settings from small
 * builders for codecs, toolbar buttons and disabled notifications. meetingUrl serializes that
 * object into the fragment, while meetingOrigin and handoffUrl derive their addresses from the
 * same meeting server setting. meetingDuration turns the join and close times into the seconds
 * stored with the call.
 */
#include "calls/meeting.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"

namespace velmora::calls {

namespace json = boost::json;

namespace {

json::array texts(std::initializer_list<const char*> list) {
  json::array out;
  // Each text becomes its own JSON string, in the order given.
  for (const char* text : list) out.emplace_back(text);
  return out;
}

json::object bitrates() {
  // A new object is built on every call, so each codec below gets its own copy with the same four
  // levels.
  return json::object{{"low", 5000000}, {"standard", 8000000}, {"high", 10000000}, {"ultra", 15000000}};
}

json::object videoQuality() {
  return json::object{
      {"persist", true},
      {"codecPreferenceOrder", texts({"VP8", "VP9", "H264"})},
      {"mobileCodecPreferenceOrder", texts({"VP8", "VP9", "H264"})},
      {"minHeightForQualityLvl", json::object{{"360", "high"}, {"480", "high"}, {"720", "high"}, {"1080", "ultra"}}},
      {"screenshareCodec", "AV1"},
      {"mobileScreenshareCodec", "VP8"},
      {"vp8", json::object{{"maxBitratesVideo", bitrates()}, {"scalabilityModeEnabled", false}}},
      {"vp9",
       json::object{{"maxBitratesVideo", bitrates()},
                    {"scalabilityModeEnabled", true},
                    {"useSimulcast", true},
                    {"useKSVC", true}}},
      {"h264", json::object{{"maxBitratesVideo", bitrates()}, {"scalabilityModeEnabled", true}}},
  };
}

json::array toolbarButtons() {
  return texts({"camera", "closedcaptions", "desktop", "fullscreen", "hangup", "highlight", "invite", "microphone",
                "participants-pane", "raisehand", "recording", "security", "select-background", "settings",
                "shortcuts", "tileview", "toggle-camera", "videoquality", "whiteboard"});
}

json::array disabledNotifications() {
  return texts({"connection.CONNFAIL",
                "dialog.cameraConstraintFailedError",
                "dialog.cameraNotSendingData",
                "dialog.kickTitle",
                "dialog.liveStreaming",
                "dialog.lockTitle",
                "dialog.maxUsersLimitReached",
                "dialog.micNotSendingData",
                "dialog.passwordNotSupportedTitle",
                "dialog.recording",
                "dialog.remoteControlTitle",
                "dialog.reservationError",
                "dialog.screenSharingFailedTitle",
                "dialog.serviceUnavailable",
                "dialog.sessTerminated",
                "dialog.sessionRestarted",
                "dialog.tokenAuthFailed",
                "dialog.tokenAuthFailedWithReasons",
                "dialog.transcribing",
                "dialOut.statusMessage",
                "liveStreaming.busy",
                "liveStreaming.failedToStart",
                "liveStreaming.unavailableTitle",
                "lobby.joinRejectedMessage",
                "lobby.notificationTitle",
                "notify.audioUnmuteBlockedTitle",
                "notify.chatMessages",
                "notify.connectedOneMember",
                "notify.connectedThreePlusMembers",
                "notify.connectedTwoMembers",
                "notify.dataChannelClosed",
                "notify.hostAskedUnmute",
                "notify.invitedOneMember",
                "notify.invitedThreePlusMembers",
                "notify.invitedTwoMembers",
                "notify.kickParticipant",
                "notify.leftOneMember",
                "notify.leftThreePlusMembers",
                "notify.leftTwoMembers",
                "notify.linkToSalesforce",
                "notify.localRecordingStarted",
                "notify.localRecordingStopped",
                "notify.moderationInEffectCSTitle",
                "notify.moderationInEffectTitle",
                "notify.moderationInEffectVideoTitle",
                "notify.moderator",
                "notify.mutedRemotelyTitle",
                "notify.mutedTitle",
                "notify.newDeviceAudioTitle",
                "notify.newDeviceCameraTitle",
                "notify.noiseSuppressionFailedTitle",
                "notify.participantWantsToJoin",
                "notify.participantsWantToJoin",
                "notify.passwordRemovedRemotely",
                "notify.passwordSetRemotely",
                "notify.raisedHand",
                "notify.screenShareNoAudio",
                "notify.screenSharingAudioOnlyTitle",
                "notify.selfViewTitle",
                "notify.startSilentTitle",
                "notify.suboptimalExperienceTitle",
                "notify.unmute",
                "notify.videoMutedRemotelyTitle",
                "notify.videoUnmuteBlockedTitle",
                "prejoin.errorDialOut",
                "prejoin.errorDialOutDisconnected",
                "prejoin.errorDialOutFailed",
                "prejoin.errorDialOutStatus",
                "prejoin.errorStatusCode",
                "prejoin.errorValidation",
                "recording.busy",
                "recording.failedToStart",
                "recording.unavailableTitle",
                "toolbar.noAudioSignalTitle",
                "toolbar.noisyAudioInputTitle",
                "toolbar.talkWhileMutedPopup",
                "transcribing.failed"});
}

json::object configOverwrite() {
  return json::object{
      {"constraints",
       json::object{{"video", json::object{{"height", json::object{{"ideal", 1080}, {"max", 1080}, {"min", 720}}}}}}},
      {"videoQuality", videoQuality()},
      {"disableSimulcast", false},
      {"channelLastN", -1},
      {"startWithVideoMuted", true},
      {"startAudioOnly", false},
      {"startWithAudioMuted", false},
      {"disableResponsiveTiles", false},
      {"maxFullResolutionParticipants", 7},
      {"disableInitialGUM", true},
      {"prejoinConfig",
       json::object{{"enabled", false}, {"hideDisplayName", true}, {"hideExtraJoinButtons", texts({"no-audio", "by-phone"})}}},
      {"welcomePage", json::object{{"disabled", true}}},
      {"disableDeepLinking", true},
      {"toolbarConfig", json::object{{"alwaysVisible", true}}},
      {"toolbarButtons", toolbarButtons()},
      {"gravatar", json::object{{"disabled", true}}},
      {"readOnlyName", true},
      {"disableProfile", true},
      {"enableClosePage", false},
      {"enableAutomaticUrlCopy", true},
      {"inviteAppName", "velmora"},
      {"gatherStats", false},
      {"hideConferenceSubject", true},
      {"breakoutRooms", json::object{{"hideAddRoomButton", true}}},
      {"notifications", json::array{}},
      {"disabledNotifications", disabledNotifications()},
  };
}

std::string_view stripTrailingSlash(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

json::object meetingConfig(std::string_view room_name, const MeetingIdentity& identity) {
  // The room name goes in raw here; only meetingUrl encodes it, for the path.
  return json::object{
      {"roomName", room_name},
      {"width", "100%"},
      {"height", "100%"},
      {"lang", "en"},
      {"userInfo", json::object{{"displayName", identity.display_name}, {"email", identity.email}}},
      {"configOverwrite", configOverwrite()},
  };
}

std::string meetingOrigin(std::string_view meet_url) {
  const auto scheme = meet_url.find("://");
  // Without "://" the whole text is returned unchanged as the origin.
  if (scheme == std::string_view::npos) return std::string(meet_url);
  // The search starts after "://", so the scheme's own slashes are skipped; host and port end at
  // the first path slash, and a text with no path is kept whole.
  const auto slash = meet_url.find('/', scheme + 3);
  return std::string(slash == std::string_view::npos ? meet_url : meet_url.substr(0, slash));
}

std::string meetingUrl(std::string_view meet_url, std::string_view room_name, const json::object& config,
                       std::string_view handoff) {
  // Trailing slashes go first, so exactly one slash separates the server address from the room.
  std::string url(stripTrailingSlash(meet_url));
  // The configuration is serialized to JSON text and then percent-encoded as one piece, so its
  // braces, quotes and any "&" or "#" cannot break the fragment.
  url += "/" + core::percentEncode(room_name) + "#config=" + core::percentEncode(json::serialize(config));
  // An empty key adds nothing, leaving only the config part in the fragment.
  if (!handoff.empty()) url += "&handoff=" + core::percentEncode(handoff);
  return url;
}

std::string handoffUrl(std::string_view meet_url) {
  std::string url(stripTrailingSlash(meet_url));
  if (url.starts_with("https://")) return "wss://" + url.substr(8) + "/handoff";
  if (url.starts_with("http://")) return "ws://" + url.substr(7) + "/handoff";
  // Any other scheme, or none, is kept as it is, with "/handoff" appended.
  return url + "/handoff";
}

std::int64_t meetingDuration(std::optional<std::chrono::steady_clock::time_point> joined,
                             std::chrono::steady_clock::time_point closed) {
  // A missing join time, or a close before the join, gives 0 rather than a negative count.
  if (!joined || closed < *joined) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(closed - *joined).count();
  // Adding 500 before dividing rounds half up: 1499 ms gives 1 second and 1500 ms gives 2.
  return (ms + 500) / 1000;
}

}  // namespace velmora::calls
