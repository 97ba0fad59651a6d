#include "standin/routes.h"

namespace velmora::standin {

namespace {

// Stands in for the resource server's default avatars: a neutral silhouette, whatever size is asked for.
constexpr std::string_view kAvatar =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><rect width="100" height="100" fill="#d9dde3"/>)"
    R"(<circle cx="50" cy="38" r="18" fill="#9aa3af"/><path d="M16 92c4-20 18-30 34-30s30 10 34 30z" fill="#9aa3af"/>)"
    R"(</svg>)";

std::string page(std::string_view title, std::string_view text) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
         "</title></head><body><h1>" + std::string(title) + "</h1><p>" + std::string(text) +
         "</p></body></html>";
}

}  // namespace

void addPageRoutes(Router& router) {
  router.add("GET", "/__standin/resources/avatars/<name>", Access::kPublic, [](RouteContext&) {
    auto response = Response::text(200, std::string(kAvatar), "image/svg+xml");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return response;
  });
  struct Page {
    const char* path;
    const char* title;
    const char* text;
  };
  for (const Page& p :
       {Page{"/__standin/help", "Help centre", "This is the stand-in back end's help page."},
        Page{"/__standin/privacy", "Privacy policy", "The stand-in keeps its data in its data folder."},
        Page{"/__standin/terms", "Terms", "The stand-in is for development and tests only."}}) {
    // The HTML is built once here and the handler keeps its own copy. The loop's temporary Page
    // entries are therefore not needed after registration.
    const std::string html = page(p.title, p.text);
    router.add("GET", p.path, Access::kPublic,
               [html](RouteContext&) { return Response::text(200, html, "text/html; charset=utf-8"); });
  }
}

}  // namespace velmora::standin
