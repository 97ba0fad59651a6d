#pragma once

// Rows ready to draw for posts and comments, built once here for every list that shows them (the blog feeds,
// the post page, searches, and the timelines and bookmarks that mix posts with other items). A row carries
// texts as element trees (never markup), formatted dates and counts, display sizes of pictures, the
// reactions summary and the framed copy of a forwarded item; the view only draws it. The TypeScript side of
// these shapes is ui/src/blogs/types.ts (PostRow, CommentRow, ForwardFrame, ReactionsSummary).

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "blogs/records.h"
#include "core/app/build_settings.h"
#include "core/context.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::blogs {

// Plain text (post and comment texts are typed, not markup) as an element tree with its addresses linked.
boost::json::array plainTextNodes(std::string_view text);

// {face, total, entries: [{reaction_id, emoji, count, mine}]}.
boost::json::object reactionsSummary(const boost::json::value& reactions, std::int64_t reactions_num,
                                     bool timeline = false);

class RowBuilder {
 public:
  // Rows publish remote pictures and media through the context's resolver.
  RowBuilder(const core::Context& ctx, const i18n::DateFormatter& dates, std::string own_username)
      : settings_(ctx.settings), dates_(dates), own_(std::move(own_username)), ctx_(&ctx) {}
  // Without a context, addresses are published as they are (rules tested on their own).
  RowBuilder(const core::BuildSettings& settings, const i18n::DateFormatter& dates, std::string own_username)
      : settings_(settings), dates_(dates), own_(std::move(own_username)) {}

  // The row of a post (its content already opened when it could be). `timeline`: the timelines' face rule.
  boost::json::object postRow(const PostRecord& post, bool timeline = false) const;
  // The row of a comment; link previews only when `previews` (the preview setting) is on.
  boost::json::object commentRow(const CommentRecord& comment, bool previews = true) const;
  // The framed copy of a forwarded item ({post|comment|chat|event: record}); null when it is none of these.
  boost::json::value forwardFrame(const boost::json::value& forward) const;
  // The media items of a content: [{id, type, url, poster, width, height, muted}] (sizes null when unknown).
  boost::json::array mediaOf(const boost::json::value& content) const;

  // A picture address as published: the resolver's address of the avatar, or of the default one.
  std::string avatarOrDefault(std::string_view avatar) const;
  std::string picture(std::string_view address) const;
  std::string userLink(std::string_view username) const;
  std::string dateOf(std::string_view iso) const;
  const std::string& ownUsername() const { return own_; }
  void setOwnUsername(std::string username) { own_ = std::move(username); }

 private:
  const core::BuildSettings& settings_;
  boost::json::object mediaItem(const boost::json::object& m) const;

  const i18n::DateFormatter& dates_;
  std::string own_;
  const core::Context* ctx_ = nullptr;
};

std::string blogLink(const BlogId& blog);
std::string postLink(const BlogId& blog, const PostId& post);

}  // namespace velmora::blogs
