#pragma once

// "BlogPost": one post with its comments. Opening loads the blog record, the post (each cached, else from
// the server), the reaction catalogue and the comments, opens both with the blog key of a private blog,
// counts one view, clears the post's comment notifications and listens on "comments". Followers write,
// quote, reply, edit (each edit a history entry) and delete comments; everyone else sees "Follow first".
// Content of a private blog is sealed before it leaves; without the key nothing is sent.
//
// View actions: "composer" {text}, "send", "cancel", "follow_first", "comment_menu" {comment_id},
// "comment_reactions" {comment_id}, "comment_quote_open" {comment_id}, "seen" {comment_id},
// "history_close", "search", "open_link" {path}, the sheet's "comment:<verb>:<id>", and PostActions'.

#include <memory>
#include <optional>
#include <string>

#include "blogs/blog_keys.h"
#include "blogs/comment_list.h"
#include "blogs/post_actions.h"
#include "blogs/post_rows.h"
#include "blogs/screens/post_list_screen.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::blogs {

inline constexpr const char* kBlogPostRoute = "BlogPost";

class PostScreen : public core::ViewModel {
 public:
  PostScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             BlogScreenDeps deps, const core::ScreenArgs& args);
  ~PostScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const CommentList& comments() const { return comments_; }

 private:
  struct Composer {
    std::string text;
    int revision = 0;
    bool busy = false;
    std::optional<CommentRecord> editing;  // the comment being edited
    std::optional<CommentRecord> quote;    // the comment being quoted
    boost::json::object quote_user;        // {username, fullname, avatar} of the quoted author
  };

  core::Task<void> open(bool from_server);
  core::Task<void> loadBlog(bool from_server);
  core::Task<void> loadPost(bool from_server);
  core::Task<void> loadComments(bool from_server);
  core::Task<void> loadLastRead();
  core::Task<void> openChannel();
  core::Task<void> countView();
  core::Task<void> clearNotifications();
  void onFrame(const std::string& text);
  void applyEntry();

  core::Task<void> send();
  core::Task<void> saveEdit();
  core::Task<void> followFirst();
  core::Task<void> startQuote(std::string comment_id);
  void startEdit(const CommentRecord& comment);
  void startReply(const std::string& username);
  core::Task<void> cancelComposer();
  core::Task<void> deleteComment(std::string comment_id);
  core::Task<void> showHistory(std::string comment_id);
  core::Task<void> toggleCommentBookmark(std::string comment_id);
  core::Task<void> runCommentVerb(std::string verb, std::string comment_id);
  void showCommentMenu(const CommentRecord& comment);
  core::Task<void> markSeen(std::string comment_id);

  std::optional<CommentRecord> openedComment(CommentRecord comment) const;
  boost::json::value sealed(boost::json::value content) const;
  bool follower() const;
  bool blogIsPublic() const;
  void publishPost();
  void publishComments();
  void publishComment(const CommentRecord& comment);
  void publishComposer();
  core::Task<void> cacheComments();
  core::Task<void> cachePost();
  void scrollTo(std::string target, int delay_ms);
  DialogHost dialogHost();

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  core::ScreenArgs args_;
  BlogId blog_id_;
  PostId post_id_;
  std::string username_;
  RowBuilder builder_;
  std::unique_ptr<PostActions> actions_;
  std::optional<BlogRecord> blog_;
  std::optional<PostRecord> post_;
  std::optional<BlogKey> key_;
  CommentList comments_;
  SeenComments seen_;
  Composer composer_;
  bool previews_ = true;
  bool loaded_ = false;
  int scroll_seq_ = 0;
  std::shared_ptr<realtime::Channel> channel_;
};

}  // namespace velmora::blogs
