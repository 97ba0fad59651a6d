/*
 * Builds bookmark targets for the four kinds, maps each kind to and from the name the server uses,
 * turns a target into its request path and sends the add or remove request. bookmarkPath gives the
 * common part of the path and setBookmark appends "add/" or "remove/" to it. bookmarkKindFromName
 * works by scanning the kinds through bookmarkKindName, so the two mappings cannot drift apart.
 */
#include "blogs/bookmarks_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::percentEncode;

BookmarkTarget BookmarkTarget::post(std::string blog_id, std::string post_id) {
  return {BookmarkKind::kPost, std::move(blog_id), std::move(post_id)};
}

BookmarkTarget BookmarkTarget::comment(std::string post_id, std::string comment_id) {
  return {BookmarkKind::kComment, std::move(post_id), std::move(comment_id)};
}

BookmarkTarget BookmarkTarget::message(std::string chat_id, std::string message_id) {
  return {BookmarkKind::kMessage, std::move(chat_id), std::move(message_id)};
}

BookmarkTarget BookmarkTarget::event(std::string event_id) {
  // An event has no owner, so owner stays empty and bookmarkPath leaves that path segment out.
  return {BookmarkKind::kEvent, {}, std::move(event_id)};
}

std::string_view bookmarkKindName(BookmarkKind kind) {
  switch (kind) {
    case BookmarkKind::kPost: return "post";
    case BookmarkKind::kComment: return "comment";
    case BookmarkKind::kMessage: return "message";
    case BookmarkKind::kEvent: return "event";
  }
  // Reached only for a value outside the four enumerators, which then falls back to "post".
  return "post";
}

std::optional<BookmarkKind> bookmarkKindFromName(std::string_view name) {
  for (const auto kind : {BookmarkKind::kPost, BookmarkKind::kComment, BookmarkKind::kMessage, BookmarkKind::kEvent}) {
    if (bookmarkKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string bookmarkPath(const BookmarkTarget& target) {
  // For a comment with post "p 1" and comment "7" the result is "/bookmarks/v1/comment/p%201/7/";
  // for event "9" it is "/bookmarks/v1/event/9/".
  std::string path = "/bookmarks/v1/" + std::string(bookmarkKindName(target.kind)) + "/";
  if (target.kind != BookmarkKind::kEvent) path += percentEncode(target.owner) + "/";
  return path + percentEncode(target.item) + "/";
}

Task<std::optional<bool>> setBookmark(core::Context& ctx, const BookmarkTarget& target, bool bookmarked,
                                      const core::AbortSignal& signal) {
  const std::string path = bookmarkPath(target);
  std::optional<json::value> answer;
  if (bookmarked) {
    // Adding posts an empty JSON object as the body, while removing sends no body.
    answer = co_await core::send(ctx, signal, core::Method::kPost, path + "add/", json::object());
  } else {
    answer = co_await core::send(ctx, signal, core::Method::kDelete, path + "remove/");
  }
  // Only an empty answer from send becomes nothing; exceptions thrown by send are not caught here
  // and reach the caller.
  if (!answer) co_return std::nullopt;
  co_return true;
}

}  // namespace velmora::blogs
