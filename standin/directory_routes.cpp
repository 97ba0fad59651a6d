#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

void addDirectoryRoutes(Router& router, Backend& backend) {
  router.api("GET", "/utils/v1/health-check/", Access::kPublic,
             [](RouteContext&) { return Response::json(json::object{{"status", "ok"}}); });
  router.api("GET", "/utils/v1/version/", Access::kPublic, [&backend](RouteContext&) {
    return Response::json(json::object{{"version", backend.config().server_version}});
  });
}

}  // namespace velmora::standin
