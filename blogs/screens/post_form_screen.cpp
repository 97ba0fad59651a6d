/*
 * Runs the create and edit post form. open() loads the blog, and its key when it has one; when
 * editing, it also loads the post, first from the store and then from the server, and fills the
 * text, the moment flag and the existing attachments. publish() turns this state into the "form"
 * state the view shows. Files from the view pass through receiveFile() in begin, part and end
 * steps and are staged under "incoming" before they go to PostUploads. submit() builds the
 * content, seals it for the blog and creates or updates the post; after an edit it refreshes the
 * cached copies, then it clears the form and goes back.
 */
#include "blogs/screens/post_form_screen.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <fstream>

#include "blogs/blog_cache.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "e2ee/encrypted_content.h"

namespace velmora::blogs {

namespace json = boost::json;
namespace fs = std::filesystem;
using core::Task;

namespace {

// A file whose announced size is above 2^30 bytes is refused at attach_begin; the check applies
// only when the view sends a numeric size.
constexpr std::int64_t kMaxFileBytes = 1LL << 30;
// Posters may have at most 8 << 20 decoded bytes, and the empty check sets the lower end, which
// gives the "1 byte to 8 MB" in the error text.
constexpr std::size_t kMaxPosterBytes = 8u << 20;

// Builds a job for the workers executor instead of doing the disk work here; it creates the parent
// directory and truncates the file to zero bytes, so later appends start from an empty file.
std::function<void()> startFile(fs::path path) {
  return [path] {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("a received file could not be started");
  };
}

// Each part is appended with the file opened in append mode, so parts must arrive in order; the
// bytes are moved into the lambda, so the job owns them.
std::function<void()> appendBytes(fs::path path, std::string bytes) {
  return [path, bytes = std::move(bytes)] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("a received file could not be written");
  };
}

// The error_code overload swallows removal errors, so a missing file or a failed delete never
// throws out of a worker job.
std::function<void()> removeFile(fs::path path) {
  return [path] {
    std::error_code ec;
    fs::remove(path, ec);
  };
}

// Only a present boolean true gives true; a missing key, the string "true" or a number all read as
// false.
bool flagArg(const json::object& a, std::string_view name) {
  const auto* v = a.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

}  // namespace

PostFormScreen::PostFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args,
                               bool editing)
    : ViewModel(std::move(ex), publisher, editing ? kEditPostRoute : kCreatePostRoute),
      cc_(cc),
      deps_(std::move(deps)),
      editing_(editing) {
  // open() returns at once when the blog id is empty, so such a form never loads and canSubmit()
  // stays false.
  blog_id_.value = idMember(args.params, "blog_id");
  post_id_.value = idMember(args.params, "post_id");
}

// Transfers that never reached attach_end or attach_abort are still in incoming_; their partial
// files are deleted on the workers executor, since a destructor cannot await.
PostFormScreen::~PostFormScreen() {
  for (const auto& [id, incoming] : incoming_) {
    boost::asio::post(cc_.context.workers.executor(), removeFile(incoming.path));
  }
}

void PostFormScreen::start() {
  // The upload callback holds only a weak pointer, so PostUploads, which this screen owns, holds
  // no strong reference back; it stops publishing once the screen has ended.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  uploads_ =
      std::make_unique<PostUploads>(cc_.context, deps_.attachments_dir / "posts", blog_id_, signal(), [weak] {
        if (auto self = std::static_pointer_cast<PostFormScreen>(weak.lock()); self && !self->ended())
          self->publish();
      });
  setState("mode", editing_ ? "edit" : "create");
  publish();
  // The first publish shows the mode with loaded false, and open() then runs in the background
  // until it publishes the loaded form.
  run(open(), "opening the post form failed");
}

Task<void> PostFormScreen::open() {
  const auto alive = signal().watch();
  if (blog_id_.value.empty()) co_return;
  // Only the create form calls clearStale before it loads.
  if (!editing_) {
    co_await uploads_->clearStale();
    if (alive.aborted()) co_return;
  }
  std::optional<BlogRecord> blog;
  try {
    // The form reads the blog afresh: its key and its paid flag decide what may be sent.
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, !editing_, signal());
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed; any other exception leaves open().
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the blog failed");
  }
  // When the blog could not be read, loaded_ stays false and the form can never submit.
  if (alive.aborted() || !blog) co_return;
  blog_ = std::move(blog);
  if (blog_->hasKey()) {
    // key_ is set only for a blog that has a key; publish() blocks the form when needsKey says the
    // blog requires one and key_ is empty.
    key_ = co_await blogKeyOf(cc_.context, *blog_);
    if (alive.aborted()) co_return;
  }
  if (editing_) {
    std::optional<PostRecord> post;
    // The stored copy is tried first; a stored value that is not an object, or that makes fromJson
    // throw invalid_argument, falls through to the server.
    const json::value cached = co_await cc_.context.store.read(postKey(blog_id_, post_id_, "info"));
    if (alive.aborted()) co_return;
    if (cached.is_object()) {
      try {
        post = PostRecord::fromJson(cached);
      } catch (const std::invalid_argument&) {
      }
    }
    if (!post) {
      try {
        post = co_await getPost(cc_.context, blog_id_, post_id_, signal());
      } catch (const std::exception& e) {
        if (!core::isServerFailure(std::current_exception())) throw;
        if (alive.aborted()) co_return;
        cc_.context.log(json::object{{"error", e.what()}}, "loading the post failed");
      }
      if (alive.aborted() || !post) co_return;
    }
    // Encrypted content is decrypted before its fields are read; without a key it is read as it
    // is.
    if (key_ && post->isEncrypted())
      post->setContent(e2ee::decryptContent(post->content(), *key_, &cc_.context.log));
    static const json::object kNoContent;
    const auto& content = post->content();
    // Content that is not an object is read as an empty object, so the text is empty and no
    // attachment is added.
    const json::object& c = content.is_object() ? content.as_object() : kNoContent;
    text_ = textMember(c, "text");
    moment_ = post->is_moment;
    // A regular post's media is an array; items that are not objects are skipped, a missing id
    // gets a fresh UUID and a missing type becomes "file".
    if (const auto* media = c.if_contains("media"); media && media->is_array()) {
      for (const auto& item : media->as_array()) {
        if (!item.is_object()) continue;
        const auto& m = item.as_object();
        PostAttachment a;
        a.id = textMember(m, "id").empty() ? core::randomUuid() : textMember(m, "id");
        a.type = textMember(m, "type").empty() ? "file" : textMember(m, "type");
        a.url = textMember(m, "url");
        a.poster = textMember(m, "poster");
        // The name is whatever follows the last slash; with no slash rfind gives npos, npos + 1
        // wraps to 0, and the whole url becomes the name.
        a.name = a.url.substr(a.url.rfind('/') + 1);
        // Existing media are already on the server, so their progress is full.
        a.progress = 1;
        uploads_->addExisting(std::move(a));
      }
    } else if (const auto* video = c.if_contains("media"); video && video->is_string()) {
      // A moment's one video is its text `media`.
      PostAttachment a;
      a.id = core::randomUuid();
      a.type = "video";
      a.url = std::string(video->as_string());
      a.poster = textMember(c, "poster");
      a.name = a.url.substr(a.url.rfind('/') + 1);
      a.progress = 1;
      uploads_->addExisting(std::move(a));
    }
  }
  loaded_ = true;
  // revision_ changes only when code replaces text_, here and after a submit; the "text" action
  // leaves it unchanged.
  ++revision_;
  publish();
}

bool PostFormScreen::canSubmit() const {
  // Submitting is off until the load finishes, while a request runs, and before start() has
  // created uploads_.
  if (!loaded_ || busy_ || !uploads_) return false;
  const auto states = uploads_->states();
  // An edit may be sent when the edit rule accepts the attachments or the trimmed text is not
  // empty; a new post depends only on createPostEnabled.
  return editing_ ? editPostEnabled(states) || !trimmed(text_).empty()
                  : createPostEnabled(moment_, states, text_);
}

void PostFormScreen::publish() {
  json::array attachments;
  if (uploads_) {
    for (const auto& a : uploads_->attachments()) {
      attachments.push_back(json::object{{"id", a.id},
                                         {"type", a.type},
                                         {"name", a.name},
                                         {"url", a.url},
                                         {"ready", a.ready()},
                                         {"progress", a.progress},
                                         {"failed", a.failed},
                                         {"has_poster", a.poster_file.has_value() || !a.poster.empty()}});
    }
  }
  // A blog that needs a key which is missing turns can_submit off and sets "blocked" to the
  // message key, even when canSubmit() is true.
  const bool key_missing = blog_ && needsKey(*blog_) && !key_;
  setState(
      "form",
      json::object{{"blog", blog_ ? json::value(blog_->blog_name) : json::value(nullptr)},
                   {"paid", blog_ && blog_->is_paid},
                   {"moment", moment_},
                   {"subscribers_only", subscribers_only_},
                   {"text", text_},
                   {"revision", revision_},
                   {"count", std::to_string(characterCount(text_)) + "/" + std::to_string(kPostTextLimit)},
                   {"attachments", std::move(attachments)},
                   {"can_submit", canSubmit() && !key_missing},
                   {"busy", busy_},
                   {"loaded", loaded_},
                   {"blocked", key_missing ? json::value("blog.blog.no_key_for_this_private_blog")
                                           : json::value(nullptr)}});
}

Task<void> PostFormScreen::submit() {
  const auto alive = signal().watch();
  // canSubmit() is checked again because a "submit" action can arrive while the button is off.
  if (!canSubmit() || !blog_) co_return;
  // busy_ is published as true, so the button stays off through the uploads and the request.
  busy_ = true;
  publish();
  bool done = false;
  std::optional<PostRecord> updated;
  try {
    json::object content;
    // A moment sends the url and poster of its first media item as plain strings; with no media
    // both are empty strings.
    if (moment_) {
      auto media = co_await uploads_->mediaForPost();
      if (alive.aborted()) co_return;
      json::object video;
      if (!media.empty() && media.front().is_object()) video = media.front().as_object();
      content = json::object{
          {"media", textMember(video, "url")}, {"text", text_}, {"poster", textMember(video, "poster")}};
    } else {
      auto media = co_await uploads_->mediaForPost();
      if (alive.aborted()) co_return;
      content = json::object{{"text", text_}, {"media", std::move(media)}};
    }
    // Sealed for a private blog; without its key this throws and nothing leaves the device.
    json::value body = sealFor(*blog_, key_, content);
    if (editing_) {
      updated = co_await updatePost(cc_.context, blog_id_, post_id_, std::move(body), moment_, signal());
      // done stays false when no record comes back, which keeps the form filled just as a failure
      // does.
      done = updated.has_value();
    } else {
      auto created = co_await createPost(cc_.context, blog_id_, std::move(body), moment_,
                                         blog_->is_paid && subscribers_only_, signal());
      done = created.has_value();
    }
  } catch (const e2ee::ChatKeyUnavailable& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "a post was kept: the blog key is not on this device");
  } catch (const std::exception& e) {
    // Cancellation is rethrown, so the task ends; any other error is logged and the form is kept.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    // A failed request (or upload) keeps the form as it was filled.
    cc_.context.log(json::object{{"error", e.what()}},
                    editing_ ? "saving the post failed" : "creating the post failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  if (!done) {
    publish();
    co_return;
  }
  // Only an edit refreshes local copies: the stored post info gets the decrypted record, and so
  // does every entry in the cached feed with the same id.
  if (updated) {
    if (key_ && updated->isEncrypted())
      updated->setContent(e2ee::decryptContent(updated->content(), *key_, &cc_.context.log));
    json::value record = updated->json;
    co_await cc_.context.store.write(postKey(blog_id_, post_id_, "info"), record);
    if (alive.aborted()) co_return;
    // The cached feed shows the edited post at once.
    auto feed = co_await cachedPosts(cc_.context, blogKey(blog_id_, "feed"));
    if (alive.aborted()) co_return;
    if (feed) {
      for (auto& post : *feed) {
        if (post.post_id == post_id_) post = *updated;
      }
      json::value cache = toJsonArray(*feed);
      co_await cc_.context.store.write(blogKey(blog_id_, "feed"), std::move(cache));
      if (alive.aborted()) co_return;
    }
  }
  // After a success the text, the flags and the attachments are cleared and revision_ is bumped
  // before the app goes back.
  text_.clear();
  moment_ = false;
  subscribers_only_ = false;
  uploads_->dropAll();
  if (!editing_) co_await uploads_->clearStale();
  if (alive.aborted()) co_return;
  ++revision_;
  publish();
  cc_.app.back();
}

Task<json::value> PostFormScreen::receiveFile(std::string step, json::object args) {
  const auto alive = signal().watch();
  const auto dir = deps_.attachments_dir / "incoming";
  // attach_begin creates an empty staging file named by a fresh id and registers it; the id is
  // returned for the view's part and end steps.
  if (step == "attach_begin") {
    const auto type = textMember(args, "type");
    const auto* count = args.if_contains("count");
    const auto* size = args.if_contains("size");
    // A moment takes exactly one video: a choice of several files, or of anything else, adds nothing.
    bool refused = false;
    if (moment_) {
      // A missing or non-numeric count counts as one file.
      const bool one = !count || !count->is_number() || count->to_number<double>() == 1;
      refused = !one || messaging::mediaTypeOf(type) != "video" || !uploads_->attachments().empty();
    }
    if (size && size->is_number() && size->to_number<double>() > static_cast<double>(kMaxFileBytes))
      refused = true;
    auto id = core::randomUuid();
    // A refused transfer is still registered and its file created, so later part and end steps
    // find the id; its parts are simply dropped.
    Incoming incoming{dir / id, messaging::sentFileName(textMember(args, "name"), type), type, refused};
    // An empty sent name throws before any file is created or registered.
    if (incoming.name.empty()) throw core::BridgeError("a file needs a name");
    co_await cc_.context.workers.run(startFile(incoming.path));
    if (alive.aborted()) co_return nullptr;
    incoming_[id] = std::move(incoming);
    co_return json::value(json::object{{"id", id}, {"refused", refused}});
  }
  const auto id = textMember(args, "id");
  const auto found = incoming_.find(id);
  // Unknown ids are errors, and so are ids that have already ended or been aborted.
  if (found == incoming_.end()) throw core::BridgeError("no such file transfer");
  const auto path = found->second.path;
  if (step == "attach_part") {
    if (!found->second.refused)
      co_await cc_.context.workers.run(appendBytes(path, core::base64Decode(textMember(args, "data"))));
    co_return nullptr;
  }
  // Every step other than attach_part ends the transfer; the entry is copied out and erased first,
  // so a repeated end or abort gets "no such file transfer".
  auto incoming = found->second;
  incoming_.erase(found);
  // Only a finished file that was not refused goes to PostUploads; an abort or a refused file
  // deletes the staged file.
  if (step == "attach_end" && !incoming.refused) {
    // The file now belongs to the form's attachments.
    auto added = co_await uploads_->add(incoming.path, incoming.name, incoming.type);
    if (alive.aborted()) co_return nullptr;
    publish();
    // The returned id is the one PostUploads gives the attachment, not the transfer id.
    co_return json::value(json::object{{"id", added}});
  }
  co_await cc_.context.workers.run(removeFile(path));
  co_return nullptr;
}

Task<json::value> PostFormScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object are read as an empty object, so every field falls back to its
  // default.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "text") {
    // The description holds at most 500 characters.
    text_ = firstCharacters(textMember(a, "text"), kPostTextLimit);
    publish();
    co_return nullptr;
  }
  if (action == "moment") {
    // A missing or non-boolean "on" turns moment off.
    moment_ = flagArg(a, "on");
    publish();
    co_return nullptr;
  }
  if (action == "subscribers_only") {
    // subscribers_only can be on only for a loaded paid blog, and it is forced off before the blog
    // loads.
    subscribers_only_ = blog_ && blog_->is_paid && flagArg(a, "on");
    publish();
    co_return nullptr;
  }
  if (action == "attach_begin" || action == "attach_part" || action == "attach_end" ||
      action == "attach_abort") {
    co_return co_await receiveFile(action, a);
  }
  if (action == "poster") {
    const auto bytes = core::base64Decode(textMember(a, "data"));
    // Empty or oversized decoded data is rejected before any file is written.
    if (bytes.empty() || bytes.size() > kMaxPosterBytes)
      throw core::BridgeError("a poster must be 1 byte to 8 MB");
    // Each poster gets its own .jpg path under incoming; it is not entered in incoming_, so the
    // destructor does not delete it.
    const auto path = deps_.attachments_dir / "incoming" / (core::randomUuid() + ".jpg");
    co_await cc_.context.workers.run(startFile(path));
    co_await cc_.context.workers.run(appendBytes(path, bytes));
    if (signal().aborted()) co_return nullptr;
    co_await uploads_->setPoster(textMember(a, "id"), path);
    publish();
    co_return nullptr;
  }
  if (action == "detach") {
    uploads_->remove(textMember(a, "id"));
    publish();
    co_return nullptr;
  }
  if (action == "submit") {
    // The submit is awaited, so the view's call returns only once the post has been sent or has
    // failed.
    co_await submit();
    co_return nullptr;
  }
  // Other actions go to the base view model.
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
