/*
 * Wraps the "/tags/" REST endpoints: each function builds a path or a JSON body and hands it to
 * core::send. List readers go through getList, which turns any answer into an array via listOf.
 * Writers go through done, which reduces any answer to true. Both pass nullopt on when send yields
 * nothing, and every value placed in a path is percent-encoded first.
 */
#include "timelines/tags_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::timelines {

namespace json = boost::json;
using core::Method;
using core::percentEncode;

namespace {

// Accepts a bare array, or an object whose "data" member is an array. Anything else, including a
// "data" of another type, gives an empty array, so callers see an empty list rather than nullopt.
json::array listOf(const json::value& answer) {
  if (answer.is_array()) return answer.as_array();
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data"); data != nullptr && data->is_array())
      return data->as_array();
  }
  return {};
}

Task<std::optional<json::array>> getList(Context& ctx, std::string path, const AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, Method::kGet, std::move(path));
  if (!answer) co_return std::nullopt;
  co_return listOf(*answer);
}

// The answer's content is ignored, so any answer counts as success. body defaults to JSON null for
// requests that carry none.
Task<std::optional<bool>> done(Context& ctx, const AbortSignal& signal, Method method, std::string path,
                               json::value body = nullptr) {
  auto answer = co_await core::send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// Keeps the given order and any duplicates; each id becomes a JSON integer.
json::array idList(const std::vector<std::int64_t>& ids) {
  json::array list;
  for (const auto id : ids) list.push_back(id);
  return list;
}

}  // namespace

Task<std::optional<json::array>> myTags(Context& ctx, const AbortSignal& signal) {
  return getList(ctx, "/tags/v1/all/", signal);
}

Task<std::optional<json::array>> searchMyTags(Context& ctx, std::string term, const AbortSignal& signal) {
  return getList(ctx, "/tags/v1/following/search/?tag=" + percentEncode(term), signal);
}

Task<std::optional<bool>> followTag(Context& ctx, std::string tag, const AbortSignal& signal) {
  return done(ctx, signal, Method::kGet, "/tags/v1/tag/" + percentEncode(tag) + "/add/");
}

Task<std::optional<bool>> unfollowTag(Context& ctx, std::string tag, const AbortSignal& signal) {
  return done(ctx, signal, Method::kDelete, "/tags/v1/tag/" + percentEncode(tag) + "/delete/");
}

// Tag names are sent as JSON strings in the given order, and the feed's answer is returned
// untouched.
Task<std::optional<json::value>> tagFeed(Context& ctx, std::vector<std::string> tags, const AbortSignal& signal) {
  json::array names;
  for (auto& tag : tags) names.push_back(json::string(tag));
  return core::send(ctx, signal, Method::kPost, "/tags/v1/feed/", json::object{{"tags", std::move(names)}});
}

Task<std::optional<json::value>> namedFeed(Context& ctx, std::vector<std::string> ids, const AbortSignal& signal) {
  json::array list;
  for (const auto& id : ids) {
    // Ids are sent as the numbers they are.
    if (!id.empty() && id.size() < 19 && id.find_first_not_of("0123456789") == std::string::npos) {
      list.push_back(std::stoll(id));
    } else {
      list.push_back(json::string(id));
    }
  }
  return core::send(ctx, signal, Method::kPost, "/tags/v1/tag-directory/feed/",
                    json::object{{"tags_directories", std::move(list)}});
}

Task<std::optional<json::object>> namedTimeline(Context& ctx, std::string id, const AbortSignal& signal) {
  auto answer =
      co_await core::send(ctx, signal, Method::kGet, "/tags/v1/tag-directory/get/" + percentEncode(id) + "/");
  if (!answer) co_return std::nullopt;
  // An answer that is not an object yields an empty object rather than nullopt, so nullopt still
  // means there was no answer at all.
  co_return answer->is_object() ? answer->as_object() : json::object{};
}

Task<std::optional<json::array>> namedTimelines(Context& ctx, const AbortSignal& signal) {
  return getList(ctx, "/tags/v1/tag-directory/list/", signal);
}

Task<std::optional<json::array>> searchNamedTimelines(Context& ctx, std::string term, const AbortSignal& signal) {
  return getList(ctx, "/tags/v1/tag-directory/search/?search_term=" + percentEncode(term), signal);
}

Task<std::optional<bool>> createNamedTimeline(Context& ctx, std::string name, std::vector<std::int64_t> tag_ids,
                                              const AbortSignal& signal) {
  // The body has the same shape as the update below: the full name and the full list of tag ids.
  return done(ctx, signal, Method::kPost, "/tags/v1/tag-directory/create/",
              json::object{{"name", std::move(name)}, {"tags_to_add", idList(tag_ids)}});
}

Task<std::optional<bool>> updateNamedTimeline(Context& ctx, std::string id, std::string name,
                                              std::vector<std::int64_t> tag_ids, const AbortSignal& signal) {
  return done(ctx, signal, Method::kPatch, "/tags/v1/tag-directory/update/" + percentEncode(id) + "/",
              json::object{{"name", std::move(name)}, {"tags_to_add", idList(tag_ids)}});
}

Task<std::optional<bool>> deleteNamedTimeline(Context& ctx, std::string id, const AbortSignal& signal) {
  return done(ctx, signal, Method::kDelete, "/tags/v1/tag-directory/delete/" + percentEncode(id) + "/");
}

Task<std::optional<bool>> deleteAllNamedTimelines(Context& ctx, const AbortSignal& signal) {
  return done(ctx, signal, Method::kDelete, "/tags/v1/tag-directory/delete/all/");
}

}  // namespace velmora::timelines
