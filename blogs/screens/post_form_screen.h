#pragma once

// "CreatePost" and "EditPost": the post form. The blog record tells whether the blog is paid (the
// subscribers-only toggle) and private (its key is unwrapped here; without it nothing is sent). Files arrive
// from the view in parts; videos go up at once, other files at creation. The button is enabled by the
// create or edit rule; a failed request keeps the form filled. Leaving drops the blog's pending uploads.
//
// View actions: "text" {text}, "moment" {on}, "subscribers_only" {on}, "attach_begin" {name, type, size,
// count}, "attach_part" {id, data}, "attach_end" {id}, "attach_abort" {id}, "poster" {id, data},
// "detach" {id}, "submit".

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "blogs/blog_keys.h"
#include "blogs/post_uploads.h"
#include "blogs/screens/post_list_screen.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::blogs {

inline constexpr const char* kCreatePostRoute = "CreatePost";
inline constexpr const char* kEditPostRoute = "EditPost";

class PostFormScreen : public core::ViewModel {
 public:
  PostFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 BlogScreenDeps deps, const core::ScreenArgs& args, bool editing);
  ~PostFormScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> open();
  core::Task<void> submit();
  core::Task<boost::json::value> receiveFile(std::string step, boost::json::object args);
  bool canSubmit() const;
  void publish();

  core::ClientContext& cc_;
  BlogScreenDeps deps_;
  bool editing_;
  BlogId blog_id_;
  PostId post_id_;
  std::optional<BlogRecord> blog_;
  std::optional<BlogKey> key_;
  std::unique_ptr<PostUploads> uploads_;
  std::string text_;
  bool moment_ = false;
  bool subscribers_only_ = false;
  bool busy_ = false;
  bool loaded_ = false;
  int revision_ = 0;
  struct Incoming {
    std::filesystem::path path;
    std::string name, type;
    bool refused = false;
  };
  std::map<std::string, Incoming> incoming_;
};

}  // namespace velmora::blogs
