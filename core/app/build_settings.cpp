/*
 * Fills the build's settings once from the compile-time configuration macros and derives copies of
 * them: isTestBuild looks only at the first API candidate, and withLocalPort rewrites the port of
 * every loopback address of a local build in a copy, leaving the compiled settings untouched.
 */
#include "core/app/build_settings.h"

#include "velmora/build_config.h"

namespace velmora::core {

// An empty candidate list is never a test build, and only the front (primary) entry is searched,
// so a marker found in the fallback alone does not count.
bool BuildSettings::isTestBuild() const {
  return !api_candidates.empty() && api_candidates.front().find(test_marker) != std::string::npos;
}

const BuildSettings& BuildSettings::compiled() {
  // A function-local static is built on the first call, with initialisation the language makes
  // thread-safe, and every later call returns that same object; test_marker keeps its default
  // because the lambda never sets it.
  static const BuildSettings settings = [] {
    BuildSettings s;
    s.version = VELMORA_VERSION;
    s.profile = VELMORA_PROFILE;
    s.api_candidates = {VELMORA_API_PRIMARY, VELMORA_API_FALLBACK};
    s.primary_marker = VELMORA_PRIMARY_MARKER;
    s.storage_url = VELMORA_STORAGE_URL;
    s.files_url = VELMORA_FILES_URL;
    s.share_host = VELMORA_SHARE_HOST;
    s.web_host = VELMORA_WEB_HOST;
    s.resources_host = VELMORA_RESOURCES_HOST;
    s.meet_url = VELMORA_MEET_URL;
    s.help_url = VELMORA_HELP_URL;
    s.privacy_url = VELMORA_PRIVACY_URL;
    s.terms_url = VELMORA_TERMS_URL;
    s.presentation_video_url = VELMORA_PRESENTATION_VIDEO_URL;
    s.push_app_id = VELMORA_PUSH_APP_ID;
    s.turn_url = VELMORA_TURN_URL;
    s.turn_user = VELMORA_TURN_USER;
    s.turn_credential = VELMORA_TURN_CREDENTIAL;
    s.ca_file = VELMORA_CA_FILE;
    s.developer_email = VELMORA_DEVELOPER_EMAIL;
    s.developer_site = VELMORA_DEVELOPER_SITE;
    s.status_url = VELMORA_STATUS_URL;
    s.android_url = VELMORA_ANDROID_URL;
    s.ios_url = VELMORA_IOS_URL;
    s.macos_url = VELMORA_MACOS_URL;
    s.windows_url = VELMORA_WINDOWS_URL;
    s.linux_url = VELMORA_LINUX_URL;
    return s;
  }();
  return settings;
}

BuildSettings BuildSettings::withLocalPort(int port) const {
  BuildSettings s = *this;
  // Any profile other than exactly "local" gets the unchanged copy.
  if (profile != "local") return s;
  // Every local address is "http://<name>.localhost:<port>[/path]".
  auto move = [port](std::string& url) {
    const auto host_end = url.find(".localhost:");
    if (host_end == std::string::npos) return;
    const auto port_start = host_end + std::string_view(".localhost:").size();
    const auto port_end = url.find('/', port_start);
    url.replace(port_start, (port_end == std::string::npos ? url.size() : port_end) - port_start,
                std::to_string(port));
  };
  for (auto& url : s.api_candidates) move(url);
  // The TURN, push, CA file, status, developer and store addresses are not in this list and keep
  // their values.
  for (auto* url : {&s.storage_url, &s.files_url, &s.share_host, &s.web_host, &s.resources_host, &s.meet_url,
                    &s.help_url, &s.privacy_url, &s.terms_url, &s.presentation_video_url}) {
    move(*url);
  }
  return s;
}

}  // namespace velmora::core
