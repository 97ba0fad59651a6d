/*
 * Builds a Content-Security-Policy string from the build settings. The origins of the API
 * candidates and of any configured storage, files and resources hosts are collected once and
 * allowed for images and media. Other fetches stay on the page's own origin, except inline styles,
 * an optional extra connect source and a meeting origin that may be framed.
 */
#include "client/csp.h"

namespace velmora::client {

namespace {

// "scheme://host[:port]" of a URL; CSP sources take no paths that matter here.
std::string origin(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

}  // namespace

std::string contentSecurityPolicy(const core::BuildSettings& s, const std::string& extra_connect,
                                  bool meeting_frames) {
  std::string media;
  for (const auto& api : s.api_candidates) media += " " + origin(api);
  for (const auto* url : {&s.storage_url, &s.files_url, &s.resources_host}) {
    if (!url->empty()) media += " " + origin(*url);
  }
  std::string policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; ";
  policy += "img-src 'self' data: blob:" + media + "; ";
  policy += "media-src 'self' data: blob:" + media + "; ";
  policy += "font-src 'self' data:; worker-src 'self' blob:; ";
  policy += "connect-src 'self'" + (extra_connect.empty() ? std::string() : " " + extra_connect) + "; ";
  // The value is 'none' when there is no meeting URL or when `meeting_frames` is false; otherwise
  // only the meeting server's origin may be framed.
  policy += "frame-src " + (s.meet_url.empty() || !meeting_frames ? std::string("'none'") : origin(s.meet_url)) + "; ";
  policy += "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

}  // namespace velmora::client
