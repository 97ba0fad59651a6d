/*
 * Holds the create, edit and delete blog screens and the helpers they share. CreateBlogScreen
 * keeps a BlogForm that the view actions edit, uploads an avatar on demand, and on "create" sends
 * the create body, first adding participants_keys wrapped for the signed-in user when the blog is
 * private. EditBlogScreen loads the blog (the cache may answer), treats the loaded record as the
 * baseline that its edited name, description and avatar are compared against, and on "apply" sends
 * the changes and adopts the returned record. DeleteBlogScreen shows the blog's counts and age,
 * and on "yes" deletes it, erases its cached entries and restarts navigation at the blogs home.
 * revision_ changes whenever a form's values are replaced rather than typed into.
 */
#include "blogs/screens/blog_form_screens.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <fstream>

#include "blogs/blog_cache.h"
#include "blogs/blog_keys.h"
#include "blogs/blogs_api.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "e2ee/rsa_keys.h"
#include "messaging/picture_upload.h"
#include "messaging/uploads.h"

namespace velmora::blogs {

namespace json = boost::json;
namespace fs = std::filesystem;
using core::Task;

namespace {

// True only for a present boolean true; a missing or non-boolean member reads as false.
bool flagArg(const json::object& a, std::string_view name) {
  const auto* v = a.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// An empty or unparsable creation date gives an empty text.
std::string existsFor(std::string_view creation_datetime) {
  const auto since = isoSeconds(creation_datetime);
  if (!since) return {};
  return ageText(ageBetween(*since, nowSeconds()));
}

// A malformed crop becomes a BridgeError so the view gets the failure; name, type and data are
// passed on as given.
Task<std::string> uploadPicture(core::Context& ctx, const json::object& args, const core::AbortSignal& signal) {
  std::optional<core::PictureCrop> crop;
  try {
    crop = core::pictureCropFrom(args.if_contains("crop"));
  } catch (const std::invalid_argument& e) {
    throw core::BridgeError(e.what());
  }
  co_return co_await messaging::uploadEditedPicture(ctx, textMember(args, "name"), textMember(args, "type"),
                                                    textMember(args, "data"), crop, signal);
}

// ---------------------------------------------------------------------------------------------------------
// CreateBlog

CreateBlogScreen::CreateBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc)
    : ViewModel(std::move(ex), publisher, kCreateBlogRoute), cc_(cc) {}

void CreateBlogScreen::start() { publish(); }

void CreateBlogScreen::publish() {
  setState("form", json::object{{"name", form_.name},
                                {"description", form_.description},
                                {"avatar", form_.avatar},
                                {"private", form_.is_private},
                                {"paid", form_.is_paid},
                                {"price", form_.monthly_price},
                                {"name_count", std::to_string(characterCount(form_.name)) + "/" +
                                                   std::to_string(kBlogNameLimit)},
                                {"description_count", std::to_string(characterCount(form_.description)) +
                                                          "/" + std::to_string(kBlogDescriptionLimit)},
                                {"can_create", createBlogEnabled(form_) && !busy_ && !avatar_busy_},
                                {"busy", busy_},
                                {"avatar_busy", avatar_busy_},
                                {"revision", revision_}});
}

Task<void> CreateBlogScreen::create() {
  const auto alive = signal().watch();
  // The same guard as can_create, so a stray "create" from the view does nothing.
  if (!createBlogEnabled(form_) || busy_ || avatar_busy_) co_return;
  busy_ = true;
  publish();
  // A copy, so edits arriving during the awaits cannot change the body being sent.
  const BlogForm form = form_;
  std::optional<BlogId> id;
  try {
    json::object body = createBlogBody(form);
    // A private blog needs a blog key wrapped for its creator; when there is no signed-in username
    // or no key could be wrapped, a KeyError ends the attempt before createBlog is called.
    if (form.is_private) {
      const json::value username = co_await cc_.context.store.read("stored_account_username");
      if (alive.aborted()) co_return;
      if (!username.is_string()) throw e2ee::KeyError("no signed-in user to wrap the blog key for");
      auto keys = co_await newBlogKeyFor(cc_.context, std::string(username.as_string()), signal());
      if (alive.aborted()) co_return;
      if (!keys) throw e2ee::KeyError("the blog key could not be wrapped");
      body["participants_keys"] = std::move(*keys);
    }
    id = co_await createBlog(cc_.context, std::move(body), signal());
  } catch (const e2ee::KeyError& e) {
    // A private blog nobody could read is not made; the form stays for another try.
    cc_.context.log(json::object{{"error", e.what()}}, "creating the private blog failed");
    cc_.app.toast("createblog.createblog.a_private_blog_needs_an_encryption_key_on_this_device");
  } catch (const std::exception& e) {
    // Cancellation propagates; every other error is logged and the form is kept.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "creating the blog failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (!id) {
    publish();  // what was typed stays
    co_return;
  }
  // Only after a successful create is the form reset and revision_ bumped, before leaving for the
  // new blog.
  form_ = BlogForm{};
  ++revision_;
  publish();
  cc_.app.navigate("/blogs/blog/" + id->value, true);
}

Task<json::value> CreateBlogScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "name") {
    // Typed text is cut to the first 50 characters, so the count never exceeds the limit.
    form_.name = firstCharacters(textMember(a, "text"), kBlogNameLimit);
  } else if (action == "description") {
    form_.description = firstCharacters(textMember(a, "text"), kBlogDescriptionLimit);
  } else if (action == "private") {
    // setPrivate with on turns paid off, because a blog is never both.
    setPrivate(form_, flagArg(a, "on"));
  } else if (action == "paid") {
    setPaid(form_, flagArg(a, "on"));
  } else if (action == "price") {
    // The price may come as a number or a numeric string; stod reads a leading number, so "12.5"
    // gives 12.5, while text it cannot parse gives 0. Non-finite, zero, negative or above-10000
    // values also become 0, so "20000" and "-3" give 0.
    const auto* v = a.if_contains("value");
    double price = 0;
    if (v && v->is_number()) price = v->to_number<double>();
    if (v && v->is_string()) {
      try {
        price = std::stod(std::string(v->as_string()));
      } catch (const std::exception&) {
        price = 0;
      }
    }
    form_.monthly_price = std::isfinite(price) && price > 0 && price <= 10000 ? price : 0;
  } else if (action == "avatar") {
    const auto alive = signal().watch();
    // avatar_busy_ is published so the view can show the upload and can_create stays false until
    // it ends.
    avatar_busy_ = true;
    publish();
    std::string link;
    try {
      link = co_await uploadPicture(cc_.context, a, signal());
    } catch (const std::exception& e) {
      // A non-server error clears avatar_busy_ before rethrowing so the form does not stay
      // blocked; a server failure is logged and the previous avatar is kept.
      if (!core::isServerFailure(std::current_exception())) {
        avatar_busy_ = false;
        throw;
      }
      if (alive.aborted()) co_return nullptr;
      cc_.context.log(json::object{{"error", e.what()}}, "uploading the blog avatar failed");
    }
    if (alive.aborted()) co_return nullptr;
    avatar_busy_ = false;
    // An empty link, as after a logged failure, leaves the current avatar in place.
    if (!link.empty()) form_.avatar = link;
  } else if (action == "avatar_remove") {
    form_.avatar.clear();
  } else if (action == "create") {
    // create publishes on its own, so the final publish is skipped.
    co_await create();
    co_return nullptr;
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  // Every form change ends in exactly one publish.
  publish();
  co_return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// EditBlog

EditBlogScreen::EditBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEditBlogRoute), cc_(cc) {
  blog_id_.value = idMember(args.params, "blog_id");
}

void EditBlogScreen::start() {
  setState("form", nullptr);
  run(load(), "loading the blog failed");
}

Task<void> EditBlogScreen::load() {
  const auto alive = signal().watch();
  std::optional<BlogRecord> blog;
  try {
    // Loads once with the cache allowed; this screen does not poll.
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, false, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the blog failed");
  }
  if (alive.aborted() || !blog) co_return;
  blog_ = std::move(blog);
  // The loaded values seed the editable fields, and blog_ stays the baseline that the *_changed
  // flags compare against.
  name_ = blog_->blog_name;
  description_ = blog_->blog_description;
  avatar_ = blog_->blog_avatar;
  ++revision_;
  publish();
}

void EditBlogScreen::publish() {
  if (!blog_) return;
  setState("form", json::object{{"name", name_},
                                {"description", description_},
                                {"avatar", avatar_},
                                {"name_changed", name_ != blog_->blog_name},
                                {"description_changed", description_ != blog_->blog_description},
                                {"avatar_changed", avatar_ != blog_->blog_avatar},
                                {"busy", busy_},
                                {"revision", revision_}});
}

Task<void> EditBlogScreen::apply() {
  const auto alive = signal().watch();
  // A name that is blank after trimming sends nothing; the name goes out trimmed, the description
  // and avatar as they stand.
  if (!blog_ || busy_ || trimmed(name_).empty()) co_return;
  busy_ = true;
  publish();
  std::optional<BlogRecord> updated;
  try {
    BlogChanges changes{trimmed(name_), description_, avatar_};
    updated = co_await updateBlog(cc_.context, blog_id_, std::move(changes), signal());
    if (alive.aborted()) co_return;
    // The returned record is cached so later cached reads of this blog show the new values.
    if (updated) co_await cacheBlog(cc_.context, *updated);
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "updating the blog failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (updated) {
    // The applied values are the new baseline.
    blog_ = std::move(updated);
    name_ = blog_->blog_name;
    description_ = blog_->blog_description;
    avatar_ = blog_->blog_avatar;
    ++revision_;
  }
  publish();
}

Task<json::value> EditBlogScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "name") {
    name_ = firstCharacters(textMember(a, "text"), kBlogNameLimit);
  } else if (action == "description") {
    description_ = firstCharacters(textMember(a, "text"), kBlogDescriptionLimit);
  } else if (action == "avatar") {
    // A new picture goes up at once; "Apply" then sends its link.
    const auto alive = signal().watch();
    // Uploads use the same busy_ as apply, so "apply" is ignored while a picture is going up.
    busy_ = true;
    publish();
    std::string link;
    try {
      link = co_await uploadPicture(cc_.context, a, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) {
        busy_ = false;
        throw;
      }
      if (alive.aborted()) co_return nullptr;
      cc_.context.log(json::object{{"error", e.what()}}, "uploading the blog avatar failed");
    }
    if (alive.aborted()) co_return nullptr;
    busy_ = false;
    // An empty link, as after a logged failure, keeps the current avatar.
    if (!link.empty()) avatar_ = link;
  } else if (action == "apply") {
    co_await apply();
    co_return nullptr;
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  publish();
  co_return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// DeleteBlog

DeleteBlogScreen::DeleteBlogScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kDeleteBlogRoute), cc_(cc) {
  blog_id_.value = idMember(args.params, "blog_id");
}

void DeleteBlogScreen::start() {
  setState("blog", nullptr);
  run(load(), "loading the blog failed");
}

Task<void> DeleteBlogScreen::load() {
  const auto alive = signal().watch();
  std::optional<BlogRecord> blog;
  try {
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, false, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the blog failed");
  }
  if (alive.aborted() || !blog) co_return;
  blog_ = std::move(blog);
  // A blog without an avatar shows the default picture from the resources host.
  const std::string avatar = blog_->blog_avatar.empty()
                                 ? cc_.context.settings.resources_host + "/avatars/default-avatar-45.webp"
                                 : blog_->blog_avatar;
  setState("blog", json::object{{"name", blog_->blog_name},
                                {"avatar", avatar},
                                {"posts", formatCount(blog_->posts_count)},
                                {"moments", formatCount(blog_->moments_count)},
                                {"subscribers", formatCount(blog_->subscribers_count)},
                                {"exists_for", existsFor(blog_->creation_datetime)}});
}

Task<void> DeleteBlogScreen::remove() {
  const auto alive = signal().watch();
  // busy_ is not published here; it only makes a repeated "yes" during the request do nothing.
  if (busy_ || !blog_) co_return;
  busy_ = true;
  std::optional<bool> done;
  try {
    done = co_await deleteBlog(cc_.context, blog_id_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "deleting the blog failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  // After a logged failure done is empty and the screen stays where it is.
  if (!done) co_return;
  // The cached info and feed entries are erased before leaving, so later cached reads cannot bring
  // back the deleted blog.
  co_await cc_.context.store.erase(blogKey(blog_id_, "info"));
  if (alive.aborted()) co_return;
  co_await cc_.context.store.erase(blogKey(blog_id_, "feed"));
  if (alive.aborted()) co_return;
  // The blogs home starts over as the new root.
  cc_.app.navigate("/blogs", true);
  // The history is forgotten after navigating, so "back" cannot lead into pages of the deleted
  // blog.
  cc_.app.forgetHistory();
}

Task<json::value> DeleteBlogScreen::act(std::string action, json::value args) {
  if (action == "yes") {
    co_await remove();
    co_return nullptr;
  }
  if (action == "no") {
    // "no" only goes back; nothing is deleted.
    cc_.app.back();
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
