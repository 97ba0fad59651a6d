#pragma once

// "CreateBlog", "EditBlog" and "DeleteBlog".
//
// CreateBlog: name and description (required), an avatar (uploaded at once), "Make it Private" (turns paid
// off), "Allow optional paid subscriptions" and the monthly price. A private blog gets a new key wrapped for
// the creator's device keys. A failed creation keeps the form. View actions: "name", "description" {text},
// "private", "paid" {on}, "price" {value}, "avatar" {name, type, data}, "avatar_remove", "create".
//
// EditBlog: the record's name, description and avatar; "Apply" shows beside a field while it differs from
// the loaded value; applying sends all three and makes them the new baseline. View actions: "name",
// "description" {text}, "avatar" {name, type, data}, "apply".
//
// DeleteBlog: the blog's counts and age, the question, "No" and "Yes". View actions: "yes", "no".

#include <optional>
#include <string>

#include "blogs/records.h"
#include "blogs/rules.h"
#include "blogs/screens/post_list_screen.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::blogs {

inline constexpr const char* kCreateBlogRoute = "CreateBlog";
inline constexpr const char* kEditBlogRoute = "EditBlog";
inline constexpr const char* kDeleteBlogRoute = "DeleteBlog";

// A picture from the view ({name, type, data: Base64, crop: the editor's frame or null}) cut, written at the
// avatar width and uploaded; its link. BridgeError for anything that is no readable picture (see
// messaging/picture_upload.h).
core::Task<std::string> uploadPicture(core::Context& ctx, const boost::json::object& args,
                                      const core::AbortSignal& signal);

class CreateBlogScreen : public core::ViewModel {
 public:
  CreateBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                   core::ClientContext& cc);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> create();
  void publish();

  core::ClientContext& cc_;
  BlogForm form_;
  bool busy_ = false;
  bool avatar_busy_ = false;
  int revision_ = 0;
};

class EditBlogScreen : public core::ViewModel {
 public:
  EditBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> apply();
  void publish();

  core::ClientContext& cc_;
  BlogId blog_id_;
  std::optional<BlogRecord> blog_;
  std::string name_, description_, avatar_;  // as edited
  bool busy_ = false;
  int revision_ = 0;
};

class DeleteBlogScreen : public core::ViewModel {
 public:
  DeleteBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> remove();

  core::ClientContext& cc_;
  BlogId blog_id_;
  std::optional<BlogRecord> blog_;
  bool busy_ = false;
};

// "Exists for" of a record's creation time: "days/months/years" up to now, "" when the time is unreadable.
std::string existsFor(std::string_view creation_datetime);

}  // namespace velmora::blogs
