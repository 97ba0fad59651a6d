#pragma once

#include <string>
#include <vector>

namespace velmora::core {

// Values fixed per build. Tests build their own instance to point the client at a stand-in on a free port.
struct BuildSettings {
  std::string version;
  std::string profile;                      // "local" or "production"
  std::vector<std::string> api_candidates;  // primary first, then the fallback
  std::string primary_marker;
  std::string test_marker = "test-api";
  std::string storage_url;
  std::string files_url;
  std::string share_host;
  std::string web_host;
  std::string resources_host;
  std::string meet_url;
  std::string help_url;
  std::string privacy_url;
  std::string terms_url;
  std::string presentation_video_url;  // the welcome page's video presentation
  std::string push_app_id;
  std::string turn_url;
  std::string turn_user;
  std::string turn_credential;
  std::string ca_file;  // extra trust anchor, honoured by test builds only
  // The about screen: the developer's contacts, the back end's public status page and where the client
  // is offered for each platform (the web client is `web_host`).
  std::string developer_email;
  std::string developer_site;
  std::string status_url;
  std::string android_url;
  std::string ios_url;
  std::string macos_url;
  std::string windows_url;
  std::string linux_url;

  // A build is a test build when its primary endpoint carries the test marker.
  bool isTestBuild() const;
  // The settings this executable was compiled with.
  static const BuildSettings& compiled();
  // A local build's settings with every loopback address moved to `port` (a stand-in started by a test on
  // a free port). Production settings are returned unchanged.
  BuildSettings withLocalPort(int port) const;
};

}  // namespace velmora::core
