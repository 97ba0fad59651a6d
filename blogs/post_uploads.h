#pragma once

// The attachments of the post form. A video goes up in chunks in the background as soon as it is chosen
// (its chunk files and progress sit in the pending-upload lists keyed by the blog, like a message's); any
// other file waits and goes up whole when the post is created. Leaving the form drops the blog's pending
// uploads and deletes their chunk files; the lists' entries of a blog are cleared when its form opens.

#include <boost/json/object.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blogs/records.h"
#include "blogs/rules.h"
#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "messaging/uploads.h"

namespace velmora::blogs {

struct PostAttachment {
  std::string id;  // a fresh UUID, or the media item's id of a post being edited
  std::string type;
  std::string name;
  std::string mime;
  std::string url;             // the uploaded link; empty until known
  std::filesystem::path file;  // the chosen file (non-videos go up from it at creation)
  std::optional<messaging::PendingAttachment> pending;  // a video's chunk files
  std::optional<std::filesystem::path> poster_file;     // a video's still frame, not yet uploaded
  std::string poster;                                   // the still frame's link
  double progress = 0;
  bool failed = false;

  // Ready to go into the content: a video once it has its link; anything else once chosen.
  bool ready() const { return type == "video" ? !url.empty() : !url.empty() || !file.empty(); }
  AttachmentState state() const { return AttachmentState{type, ready()}; }
};

class PostUploads {
 public:
  // `changed` runs (on the loop) whenever an attachment's progress or link changed.
  PostUploads(core::Context& ctx, std::filesystem::path dir, BlogId blog, const core::AbortSignal& signal,
              std::function<void()> changed);
  ~PostUploads();
  PostUploads(const PostUploads&) = delete;
  PostUploads& operator=(const PostUploads&) = delete;

  // Clears what an earlier form of this blog left in the pending lists.
  core::Task<void> clearStale();
  // A chosen file (already on disk, owned by this object from now on); the attachment's id. Videos start
  // uploading at once.
  core::Task<std::string> add(std::filesystem::path file, std::string name, std::string mime);
  // An item of the post being edited, already uploaded.
  void addExisting(PostAttachment attachment) { attachments_.push_back(std::move(attachment)); }
  core::Task<void> setPoster(std::string id, std::filesystem::path file);
  void remove(const std::string& id);
  // Drops every attachment of the form (after creating the post, or when the form is left).
  void dropAll();

  const std::vector<PostAttachment>& attachments() const { return attachments_; }
  std::vector<AttachmentState> states() const;

  // The media list in attachment order: videos with their links and posters, everything else uploaded now.
  // Raises when an upload fails; the form stays as it was.
  core::Task<boost::json::array> mediaForPost();

 private:
  core::Task<void> uploadVideo(std::string id);
  core::Task<void> recordPending(const PostAttachment& attachment);
  core::Task<void> forgetPending();
  PostAttachment* find(const std::string& id);

  core::Context& ctx_;
  std::filesystem::path dir_;
  BlogId blog_;
  const core::AbortSignal& signal_;
  std::function<void()> changed_;
  std::unique_ptr<messaging::MessageUploads> chunks_;  // prepares and removes chunk files
  std::vector<PostAttachment> attachments_;
};

}  // namespace velmora::blogs
