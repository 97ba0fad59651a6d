/*
 * Keeps the post form's attachments in attachments_, uploads each video in the background through
 * chunks_ and messaging::uploadAttachmentChunks, and uploads every other file only when
 * mediaForPost builds the post's media list. Each video's pending entry is appended, under this
 * blog's id, to a list in ctx_.store, and forgetPending later strips this blog's entries from that
 * list and from the progress list. attachments_ can change while a coroutine is suspended, so code
 * after each co_await looks attachments up again by id through find, after first checking a watch
 * on signal_. File deletions never block, because removeLater hands them to the worker pool.
 */
#include "blogs/post_uploads.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include "core/store/device_key.h"

namespace velmora::blogs {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Store key of a JSON array of {blog_id, media: [...]} entries; this file writes it back as
// serialized text, and listFrom reads either form.
constexpr const char* kPendingKey = "stored_attachments";
// Store key of the chunk progress list; this file only removes a blog's entries from it and never
// adds any.
constexpr const char* kProgressKey = "stored_attachments_chunk";

// An array is returned as it is and a string is parsed; any other value, a parse error or
// non-array text gives an empty list, so the next recordPending writes a list holding only its own
// entry.
json::array listFrom(const json::value& stored) {
  if (stored.is_array()) return stored.as_array();
  if (!stored.is_string()) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(stored.as_string(), ec);
  return !ec && parsed.is_array() ? parsed.as_array() : json::array{};
}

// Entries that are not objects never match, so the filters in forgetPending keep them.
bool ofBlog(const json::value& entry, const BlogId& blog) {
  return entry.is_object() && idMember(entry.as_object(), "blog_id") == blog.value;
}

// The error code absorbs each failure, so one missing path does not stop the rest; remove_all also
// deletes a chunk folder with its contents.
void removeLater(core::Context& ctx, std::vector<fs::path> paths) {
  // Fire and forget on the worker pool: nothing waits for the files to go.
  boost::asio::post(ctx.workers.executor(), [paths = std::move(paths)] {
    for (const auto& path : paths) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  });
}

}  // namespace

// chunks_ is built from dir_ after dir_ has been moved in, which holds only while dir_ is declared
// before chunks_ in the class.
PostUploads::PostUploads(core::Context& ctx, fs::path dir, BlogId blog, const core::AbortSignal& signal,
                         std::function<void()> changed)
    : ctx_(ctx),
      dir_(std::move(dir)),
      blog_(std::move(blog)),
      signal_(signal),
      changed_(std::move(changed)),
      chunks_(std::make_unique<messaging::MessageUploads>(ctx, dir_, messaging::MessageUploads::Hooks{},
                                                          signal)) {}

// Queues the files for deletion but leaves the store lists as they are; only forgetPending edits
// those.
PostUploads::~PostUploads() { dropAll(); }

// One entry per attachment, in list order.
std::vector<AttachmentState> PostUploads::states() const {
  std::vector<AttachmentState> out;
  for (const auto& a : attachments_) out.push_back(a.state());
  return out;
}

// Linear search by id; the pointer stays valid only until attachments_ next changes.
PostAttachment* PostUploads::find(const std::string& id) {
  for (auto& a : attachments_) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

core::Task<void> PostUploads::clearStale() { co_await forgetPending(); }

// Example: pending holds two entries, one of them this blog's with three media items, and progress
// holds one entry of this blog; before is 3 and 1 remains after the filters, so both lists are
// written and the three chunk folders are queued for deletion.
core::Task<void> PostUploads::forgetPending() {
  json::value pending_stored = co_await ctx_.store.read(kPendingKey);
  json::value progress_stored = co_await ctx_.store.read(kProgressKey);
  json::array pending = listFrom(pending_stored);
  json::array progress = listFrom(progress_stored);
  std::vector<fs::path> folders;
  for (const auto& entry : pending) {
    if (!ofBlog(entry, blog_)) continue;
    if (const auto* media = entry.as_object().if_contains("media"); media && media->is_array()) {
      for (const auto& item : media->as_array()) {
        if (auto a = messaging::PendingAttachment::fromJson(item)) folders.push_back(dir_ / a->id);
      }
    }
  }
  const auto before = pending.size() + progress.size();
  const auto mine = [&](const json::value& e) { return ofBlog(e, blog_); };
  pending.erase(std::remove_if(pending.begin(), pending.end(), mine), pending.end());
  progress.erase(std::remove_if(progress.begin(), progress.end(), mine), progress.end());
  // Nothing of this blog was listed, so neither list is rewritten and no folder is deleted.
  if (pending.size() + progress.size() == before) co_return;
  json::value pending_text = json::string(json::serialize(pending));
  co_await ctx_.store.write(kPendingKey, std::move(pending_text));
  json::value progress_text = json::string(json::serialize(progress));
  co_await ctx_.store.write(kProgressKey, std::move(progress_text));
  // Deletion is queued only after both writes have returned.
  removeLater(ctx_, std::move(folders));
}

// Read-modify-write of the pending list: when the list holds several entries of this blog, the
// last one gets the new item; when it holds none, a fresh entry is appended.
core::Task<void> PostUploads::recordPending(const PostAttachment& attachment) {
  if (!attachment.pending) co_return;
  json::value pending_stored = co_await ctx_.store.read(kPendingKey);
  json::array pending = listFrom(pending_stored);
  json::object* entry = nullptr;
  for (auto& e : pending) {
    if (ofBlog(e, blog_)) entry = &e.as_object();
  }
  if (entry == nullptr) {
    pending.push_back(json::object{{"blog_id", blog_.value}, {"media", json::array{}}});
    entry = &pending.back().as_object();
  }
  auto& media = (*entry)["media"];
  // A media member of any other type is replaced by an empty array, and what it held is dropped.
  if (!media.is_array()) media = json::array{};
  media.as_array().push_back(attachment.pending->toJson());
  json::value text = json::string(json::serialize(pending));
  co_await ctx_.store.write(kPendingKey, std::move(text));
}

// The id starts as a fresh UUID; for a video it is replaced by the id that chunks_->prepare gives,
// which also names the chunk folder under dir_.
core::Task<std::string> PostUploads::add(fs::path file, std::string name, std::string mime) {
  const auto watch = signal_.watch();
  PostAttachment attachment;
  attachment.id = core::randomUuid();
  attachment.type = messaging::mediaTypeOf(mime);
  attachment.name = name;
  attachment.mime = mime;
  attachment.file = file;
  if (attachment.type == "video") {
    auto prepared = co_await chunks_->prepare(file, name, mime);
    if (watch.aborted()) {
      // Aborted while preparing: the chunk folder and the chosen file are deleted, and the empty
      // string tells the caller that nothing was added.
      removeLater(ctx_, {dir_ / prepared.id, file});
      co_return std::string();
    }
    attachment.id = prepared.id;
    attachment.pending = std::move(prepared);
  }
  // Pushed as a copy; the local attachment still supplies the id and pending data below, since
  // pointers into attachments_ do not survive a later push.
  attachments_.push_back(attachment);
  if (changed_) changed_();
  if (attachment.type == "video") {
    co_await recordPending(attachment);
    // Aborted after the entry was recorded: the id is returned, but no upload starts.
    if (watch.aborted()) co_return attachment.id;
    // The form's signal fires before the form goes: a failure reported after that touches nothing of it.
    auto on_error = [this, ctx = &ctx_, watch, id = attachment.id](std::exception_ptr e) {
      std::string what = "unknown";
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& error) {
        what = error.what();
      } catch (...) {
      }
      // The failure is logged even after an abort; only the list update and the callback are
      // skipped.
      ctx->log(json::object{{"error", what}, {"item", id}}, "a post video upload failed");
      if (watch.aborted()) return;
      if (auto* a = find(id)) a->failed = true;
      if (changed_) changed_();
    };
    // uploadVideo runs detached under signal_, and add returns the id without waiting for it.
    core::spawn(ctx_.executor, uploadVideo(attachment.id), signal_, std::move(on_error));
  }
  co_return attachment.id;
}

// Copies the pending data out, because attachments_ may change while the chunks go up; an id that
// is gone or has no pending data ends the task at once.
core::Task<void> PostUploads::uploadVideo(std::string id) {
  const auto watch = signal_.watch();
  const auto* found = find(id);
  if (found == nullptr || !found->pending) co_return;
  const messaging::PendingAttachment pending = *found->pending;
  auto progress = [this, id, watch](double value, double) {
    if (watch.aborted()) return;
    if (auto* a = find(id)) a->progress = value;
    if (changed_) changed_();
  };
  messaging::ChunkProgress start;  // named: see CONVENTIONS on braced temporaries
  // Starts from a default ChunkProgress and passes an empty callback for stored progress.
  std::function<void(const messaging::ChunkProgress&)> stored;
  std::string link =
      co_await messaging::uploadAttachmentChunks(ctx_, dir_, pending, start, progress, stored, signal_);
  if (watch.aborted()) co_return;
  // If the attachment was removed in the meantime, only changed_ runs.
  if (auto* a = find(id)) {
    a->url = link;
    a->progress = 1;
  }
  if (changed_) changed_();
}

// The poster file is owned from here on: for an unknown id or a non-video it is deleted at once. A
// replaced poster file is deleted too, and the link is cleared so mediaForPost uploads the new
// frame.
core::Task<void> PostUploads::setPoster(std::string id, fs::path file) {
  auto* a = find(id);
  if (a == nullptr || a->type != "video") {
    removeLater(ctx_, {file});
    co_return;
  }
  if (a->poster_file) removeLater(ctx_, {*a->poster_file});
  a->poster_file = std::move(file);
  a->poster.clear();
}

void PostUploads::remove(const std::string& id) {
  const auto found = std::find_if(attachments_.begin(), attachments_.end(),
                                  [&](const PostAttachment& a) { return a.id == id; });
  // Unknown id: nothing is removed and changed_ does not run.
  if (found == attachments_.end()) return;
  std::vector<fs::path> paths;
  if (found->pending) paths.push_back(dir_ / found->pending->id);
  if (!found->file.empty()) paths.push_back(found->file);
  if (found->poster_file) paths.push_back(*found->poster_file);
  // Erased before the deletion is queued, so no later lookup finds the attachment.
  attachments_.erase(found);
  removeLater(ctx_, std::move(paths));
  if (changed_) changed_();
}

void PostUploads::dropAll() {
  std::vector<fs::path> paths;
  for (const auto& a : attachments_) {
    if (a.pending) paths.push_back(dir_ / a.pending->id);
    if (!a.file.empty()) paths.push_back(a.file);
    if (a.poster_file) paths.push_back(*a.poster_file);
  }
  attachments_.clear();
  // Nothing is posted to the worker pool when no attachment held a file.
  if (!paths.empty()) removeLater(ctx_, std::move(paths));
}

// Walks by index so that each step reads the current list, and an abort returns the media gathered
// so far; items of an edited post already carry a url and are not uploaded again.
core::Task<json::array> PostUploads::mediaForPost() {
  const auto watch = signal_.watch();
  json::array media;
  for (std::size_t i = 0; i < attachments_.size(); ++i) {
    // Copied: the list may change while a file goes up.
    PostAttachment a = attachments_[i];
    if (a.type == "video") {
      // Throws at the first unfinished video; non-videos before it keep their links in the list,
      // so a retry skips them.
      if (a.url.empty()) throw std::runtime_error("a video has not finished uploading");
      if (a.poster.empty() && a.poster_file) {
        a.poster = co_await messaging::uploadOneFile(ctx_, *a.poster_file, "poster", "image/jpeg", signal_);
        if (watch.aborted()) co_return media;
        // a is a copy, so the poster link is written back only when the attachment still exists.
        if (auto* kept = find(a.id)) kept->poster = a.poster;
      }
    } else if (a.url.empty()) {
      a.url = co_await messaging::uploadOneFile(ctx_, a.file, a.name, a.mime, signal_);
      if (watch.aborted()) co_return media;
      if (a.url.empty()) throw std::runtime_error("the media store gave no address");
      // Kept, so that a retry after a failed creation does not upload the file again.
      if (auto* kept = find(a.id)) kept->url = a.url;
    }
    // Items with no poster send an empty string.
    media.push_back(json::object{{"url", a.url}, {"id", a.id}, {"type", a.type}, {"poster", a.poster}});
  }
  co_return media;
}

}  // namespace velmora::blogs
