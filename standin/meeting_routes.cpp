/*
 * Registers the HTTP routes of the meeting origin: its static script and stylesheet, and a room
 * page served for any "<room>" path. When test_control is set, it also registers a probe page and
 * script and a loopback-only JSON summary of a room, built from MeetingHub's configsOf, activeIn
 * and observersIn. HTML goes through page, which adds a Content-Security-Policy whose connect-src
 * names the request's own Host for ws and wss, so the page may open its socket back to the same
 * host. Assets go through asset, which adds only nosniff.
 */
#include "standin/meeting.h"

#include "standin/http.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// meet/meeting.js, meet/meeting.css and meet/probe.js, wrapped as raw strings by the build.
#include "standin/meeting_assets.inc"

// The markup is the same for every room: it names no room and only provides the stage, status and
// toolbar elements.
constexpr std::string_view kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>velmora meeting</title>"
    "<link rel=\"stylesheet\" href=\"/__standin/meet/static/meeting.css\">"
    "<script src=\"/__standin/meet/static/meeting.js\" defer></script></head>"
    "<body><main id=\"stage\" class=\"stage\"></main><div id=\"status\" class=\"status\" role=\"status\"></div>"
    "<nav id=\"toolbar\" class=\"toolbar\"></nav></body></html>";

constexpr std::string_view kProbePage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>bridge probe</title>"
    "<script src=\"/__standin/meet/static/probe.js\" defer></script></head>"
    "<body><pre id=\"out\"></pre></body></html>";

// The meeting's own rules: only its own scripts, connections back to itself (the signalling socket), and
// camera pictures as media. It may be framed by any page, as a meeting server's rooms are.
Response page(std::string_view html, const Request& request) {
  auto response = Response::text(200, std::string(html), "text/html; charset=utf-8");
  // An absent Host header leaves the host part of the connect-src entries empty.
  const std::string host = request.header("host").value_or("");
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                "media-src 'self' blob: mediastream:; connect-src 'self' ws://" +
                                    host + " wss://" + host + "; object-src 'none'; base-uri 'none'");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Camera, microphone and screen capture are allowed only to the page's own origin, including
  // when it is framed.
  response.headers.emplace_back("Permissions-Policy", "camera=(self), microphone=(self), display-capture=(self)");
  return response;
}

Response asset(std::string_view body, const char* type) {
  // Assets get no policy of their own; only nosniff is added, so they are served as the given
  // type.
  auto response = Response::text(200, std::string(body), type);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace

void addMeetingRoutes(Router& router, MeetingHub& hub, bool test_control) {
  router.add("GET", "/__standin/meet/static/meeting.js", Access::kPublic,
             [](RouteContext&) { return asset(kMeetingJs, "text/javascript; charset=utf-8"); });
  router.add("GET", "/__standin/meet/static/meeting.css", Access::kPublic,
             [](RouteContext&) { return asset(kMeetingCss, "text/css; charset=utf-8"); });
  if (test_control) {
    // The probe script is public, but the page that loads it and the room summary below answer
    // only loopback callers.
    router.add("GET", "/__standin/meet/static/probe.js", Access::kPublic,
               [](RouteContext&) { return asset(kProbeJs, "text/javascript; charset=utf-8"); });
    router.add("GET", "/__standin/meet/__probe", Access::kLoopback,
               [](RouteContext& ctx) { return page(kProbePage, ctx.request); });
    router.add("GET", "/__standin/control/meet/<room>", Access::kLoopback, [&hub](RouteContext& ctx) {
      // The room name is percent-decoded before lookup. A room never joined gives an empty configs
      // array and zero counts.
      const std::string room = percentDecode(ctx.param("room"), false);
      return Response::json(json::object{{"configs", hub.configsOf(room)},
                                         {"active", hub.activeIn(room)},
                                         {"observers", hub.observersIn(room)}});
    });
  }
  // Any room string is served here; room names are checked only when a socket joins.
  router.add("GET", "/__standin/meet/<room>", Access::kPublic,
             [](RouteContext& ctx) { return page(kPage, ctx.request); });
}

}  // namespace velmora::standin
