// "/tags/": the tags a user follows, the mixed feed of tagged posts, comments, messages and events, and the
// named timelines (a user's saved sets of tags). Every route is the caller's own: a named timeline of someone
// else is never found, and a feed carries only what the caller may read.
#include "standin/item_requests.h"
#include "standin/routes.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// The follow, unfollow and delete routes answer with this: a JSON object holding one "detail"
// string.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// A tag to follow: as typed, without a leading "#", lower case.
std::string followedTag(const RouteContext& ctx) {
  // Lower-casing comes first, so "#Travel" and "travel" both become "travel". A bare "#" is left
  // empty and is rejected.
  std::string tag = toLower(itemTag(ctx));
  if (tag.starts_with('#')) tag.erase(0, 1);
  if (tag.empty()) throw detailError(400, "This tag is not valid");
  return tag;
}

// A single cap for the tags list, tags_to_add and tags_directories.
constexpr std::size_t kListLimit = 1000;

std::vector<std::string> tagList(const json::object& body, std::string_view field) {
  Fields fields(body);
  auto list = fields.requiredStringList(field);
  // A longer list is reported against the field name, and check then acts on whatever fields
  // collected.
  if (list.size() > kListLimit) fields.fail(field, "Ensure this list has no more than 1000 items.");
  fields.check();
  return list;
}

// The named timeline's body: a name and the ids of existing tags.
std::pair<std::string, std::vector<std::int64_t>> namedBody(Backend& backend, const json::object& body) {
  Fields fields(body);
  // Whitespace is trimmed from both ends before the blank and length checks, so "  Work  " is
  // stored as "Work". The 200 limit counts bytes, not characters.
  std::string name = fields.requiredString("name");
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
  if (name.empty()) fields.fail("name", "This field may not be blank.");
  if (name.size() > 200) fields.fail("name", "Ensure this field has no more than 200 characters.");
  std::vector<std::int64_t> tags;
  const auto* raw = fields.raw("tags_to_add");
  // A missing, non-array or empty value gets the same "Choose at least one tag." message as a list
  // over 1000 entries.
  if (raw == nullptr || !raw->is_array() || raw->as_array().empty() || raw->as_array().size() > kListLimit) {
    fields.fail("tags_to_add", "Choose at least one tag.");
  } else {
    for (const auto& value : raw->as_array()) {
      std::optional<std::int64_t> id;
      if (value.is_int64()) id = value.as_int64();
      // An id may be a JSON integer or a string of digits shorter than 19 characters. Eighteen
      // digits stay below the int64 maximum, so stoll cannot overflow. "42" gives 42, while "-1"
      // and "4a" are rejected as unknown.
      if (value.is_string()) {
        const std::string text(value.as_string());
        if (!text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == std::string::npos)
          id = std::stoll(text);
      }
      // tagName must find each id. The first unknown id stops the loop, so at most one "Unknown
      // tag." error is reported.
      if (!id || !timelines::tagName(backend, *id)) {
        fields.fail("tags_to_add", "Unknown tag.");
        break;
      }
      // Duplicates are dropped and first-seen order is kept, so [3, 5, 3] becomes [3, 5].
      if (std::find(tags.begin(), tags.end(), *id) == tags.end()) tags.push_back(*id);
    }
  }
  fields.check();
  return {name, tags};
}

}  // namespace

void addTagsRoutes(Router& router, Backend& backend) {
  // The timeline tables are created before any route that uses them is registered.
  timelines::ensureSchema(backend.db());

  router.api("GET", "/tags/v1/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(timelines::followedTags(backend, ctx.user().id));
  });
  router.api("GET", "/tags/v1/following/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const std::string term = ctx.request.queryParam("tag").value_or("");
    // An empty search term returns an empty array, not every followed tag.
    if (term.empty()) return Response::json(json::array{});
    return Response::json(timelines::followedTags(backend, ctx.user().id, term));
  });
  router.api("GET", "/tags/v1/tag/<tag>/add/", Access::kPrivate, [&backend](RouteContext& ctx) {
    timelines::followTag(backend, ctx.user().id, followedTag(ctx));
    return ok("Tag followed.");
  });
  router.api("DELETE", "/tags/v1/tag/<tag>/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Unfollowing a tag the caller does not follow answers 404.
    if (!timelines::unfollowTag(backend, ctx.user().id, followedTag(ctx))) throw notFound();
    return ok("Tag unfollowed.");
  });
  router.api("POST", "/tags/v1/feed/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The feed is built straight from the validated "tags" strings; they are not lower-cased or
    // stripped of "#".
    return Response::json(timelines::feed(backend, tagList(ctx.body(), "tags"), ctx.user().id));
  });

  router.api("GET", "/tags/v1/tag-directory/list/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& named : timelines::namedOf(backend, ctx.user().id)) {
      list.push_back(timelines::namedRecord(backend, named));
    }
    return Response::json(list);
  });
  router.api("GET", "/tags/v1/tag-directory/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const std::string term = ctx.request.queryParam("search_term").value_or("");
    json::array list;
    // As with tag search, an empty search_term yields an empty list.
    if (term.empty()) return Response::json(list);
    for (const auto& named : timelines::namedOf(backend, ctx.user().id, term)) {
      list.push_back(timelines::namedRecord(backend, named));
    }
    return Response::json(list);
  });
  router.api("GET", "/tags/v1/tag-directory/get/<int:id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto named = timelines::requireOwnNamed(backend, ctx.intParam("id"), ctx.user().id);
    return Response::json(timelines::namedRecord(backend, named));
  });
  router.api("POST", "/tags/v1/tag-directory/feed/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto* raw = ctx.body().if_contains("tags_directories");
    // Ids are accepted in the same two forms as tags_to_add. Any bad or foreign id fails the whole
    // request.
    if (raw == nullptr || !raw->is_array() || raw->as_array().size() > kListLimit)
      throw fieldError("tags_directories", "Expected a list of items.");
    std::vector<std::string> tags;
    for (const auto& value : raw->as_array()) {
      if (!value.is_int64() && !value.is_string())
        throw fieldError("tags_directories", "Unknown named timeline.");
      std::int64_t id = 0;
      if (value.is_int64()) {
        id = value.as_int64();
      } else {
        const std::string text(value.as_string());
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
          throw fieldError("tags_directories", "Unknown named timeline.");
        id = std::stoll(text);
      }
      // Tags of all listed timelines are merged without repeats in first-seen order. Timelines {a,
      // b} and {b, c} give [a, b, c].
      for (auto& name :
           timelines::namedTagNames(backend, timelines::requireOwnNamed(backend, id, ctx.user().id).id)) {
        if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(std::move(name));
      }
    }
    return Response::json(timelines::feed(backend, tags, ctx.user().id));
  });
  router.api("POST", "/tags/v1/tag-directory/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The body is fully validated before anything is created. The new row is then read back
    // through findNamed so the 201 reply shows what was stored.
    const auto [name, tags] = namedBody(backend, ctx.body());
    const auto id = timelines::createNamed(backend, ctx.user().id, name, tags);
    return Response::json(201, timelines::namedRecord(backend, *timelines::findNamed(backend, id)));
  });
  router.api(
      "PATCH", "/tags/v1/tag-directory/update/<int:id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
        // Ownership is checked before the body, so another user's id fails even when the body is
        // valid.
        const auto named = timelines::requireOwnNamed(backend, ctx.intParam("id"), ctx.user().id);
        const auto [name, tags] = namedBody(backend, ctx.body());
        timelines::updateNamed(backend, named.id, name, tags);
        return Response::json(timelines::namedRecord(backend, *timelines::findNamed(backend, named.id)));
      });
  router.api("DELETE", "/tags/v1/tag-directory/delete/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Each of the caller's timelines is removed with its own deleteNamed call.
    for (const auto& named : timelines::namedOf(backend, ctx.user().id))
      timelines::deleteNamed(backend, named.id);
    return ok("Named timelines deleted.");
  });
  router.api("DELETE", "/tags/v1/tag-directory/delete/<int:id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto named = timelines::requireOwnNamed(backend, ctx.intParam("id"), ctx.user().id);
               timelines::deleteNamed(backend, named.id);
               return ok("Named timeline deleted.");
             });
}

}  // namespace velmora::standin
