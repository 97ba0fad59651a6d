#pragma once

// Attachments of messages go to the media store in 2 MiB chunks that are first written to local files, so
// that an upload cut short by closing the client resumes from its last chunk when the chat is opened again.
// A message is sent at once with placeholders {id, type, status "uploading"}; each finished item fills in its
// `url`, becomes "uploaded" and updates the message on the server.
//
// Two lists in the store keep what survives restarts: "stored_attachments" (the pending attachments of each
// message) and "stored_attachments_chunk" (per item, the last chunk sent and the storage id of the upload).

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "messaging/records.h"

namespace velmora::messaging {

inline constexpr std::int64_t kUploadChunkSize = 2097152;

// "image" for exactly image/jpeg, image/png, image/gif, image/bmp, image/svg+xml; "video"/"audio" for any
// video/ audio/ type; else "file".
std::string mediaTypeOf(std::string_view mime_type);
// The name a file is sent under: its own, or for a file without one (a picture pasted from the clipboard)
// "pasted" with the extension of its type ("pasted.png"; "pasted" when the type names none).
std::string sentFileName(std::string_view name, std::string_view mime_type);
// Chunks of kUploadChunkSize bytes, the last one shorter. An empty file still goes up as one (empty) chunk:
// with none its item could never receive an address and would stay "uploading" for good.
std::int64_t chunkCount(std::int64_t size);
// round((i + 1) / n * 100) / 100: the progress once chunk i of n is sent.
double chunkProgress(std::int64_t i, std::int64_t n);
// Videos in other containers than MP4 and WebM go through the converting store routes.
bool needsConversion(std::string_view mime_type);
// The multipart name of a one-shot upload: "<name>.<subtype of the MIME type>".
std::string oneShotFileName(std::string_view file_name, std::string_view mime_type);
// A chunk as it is kept on disk: "data:<mime type>;base64,<bytes>", and back. decodeChunk throws
// std::runtime_error on a text that is not such a data URL.
std::string encodeChunk(std::string_view bytes, std::string_view mime_type);
std::string decodeChunk(std::string_view data_url);

struct PendingAttachment {       // as stored in "stored_attachments"
  std::string id;                // version-4 UUID
  std::string type;              // mediaTypeOf(file_type)
  std::string url;               // local preview address for images (a file:// URL of the source), else empty
  std::vector<int> chunks_list;  // 0..n-1
  std::string file_name, file_type;
  std::int64_t file_size = 0;

  boost::json::object toJson() const;  // {id,type,url,chunks_list,file:{name,type,size}}
  // Nothing for an entry that is not usable; the id must look like a UUID because it names a folder.
  static std::optional<PendingAttachment> fromJson(const boost::json::value&);
};

struct UploadProgress {
  std::string message_id, item_id;
  double value = 0, buffer = 0;
};

// One conversation's uploads. Every upload runs on the core loop as its own task bound to this object's
// signal, which fires with the screen's signal and when the object is destroyed; the tasks keep only shared
// state alive, never the object, and a stopped upload leaves its records for the next resume.
class MessageUploads {
 public:
  struct Hooks {
    std::function<void(const MessageRecord&)> updated;  // after a finished item's server update (decrypted)
    std::function<void(const UploadProgress&)> progress;
  };
  // chunk_dir: the local documents area for chunk files (each attachment gets its own folder there).
  MessageUploads(core::Context& ctx, std::filesystem::path chunk_dir, Hooks hooks,
                 const core::AbortSignal& signal);
  ~MessageUploads();
  MessageUploads(const MessageUploads&) = delete;
  MessageUploads& operator=(const MessageUploads&) = delete;

  // Writes the chunk files on the worker pool, holding at most one chunk in memory. Failures raise (and
  // leave no chunk files behind).
  core::Task<PendingAttachment> prepare(std::filesystem::path source, std::string file_name,
                                        std::string mime_type);
  // Deletes its chunk files (removal from the composer).
  core::Task<void> removeAttachment(PendingAttachment attachment);
  // After a message was created or edited with placeholders: records the pending attachments and their
  // progress, then starts the upload of every "uploading" item without `url` when `own_username` wrote it.
  // `seal` says how the message's updates go out; a closed one (a secure chat whose key is not known here)
  // starts nothing and never sends an update, and the records wait for a resume with the key.
  core::Task<void> uploadForMessage(MessageRecord message, std::string chat_id, e2ee::ContentSeal seal,
                                    std::vector<PendingAttachment> pending, std::string own_username);
  // On opening a chat: resumes every such item of this message from the stored lists.
  core::Task<void> resumeMessage(MessageRecord message, std::string chat_id, e2ee::ContentSeal seal,
                                 std::string own_username);
  // After deletion: drops both lists' entries of the message and its chunk files; its running uploads stop.
  core::Task<void> forgetMessage(std::string message_id);

  // Items whose upload is running now (for tests and the screen's busy state).
  std::size_t runningUploads() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  core::AbortSignal::Registration outer_;
};

// Sends every chunk of a prepared attachment, from `from_chunk` on, and returns the file's link (posts
// upload their videos this way as soon as they are chosen). `progress` gets (value, buffer) as the message
// uploads report them; `stored` is told the storage id after the first chunk and each chunk sent, so a
// caller can keep them. Failures raise; a missing chunk file raises std::runtime_error; a cancelled request
// raises operation_aborted.
struct ChunkProgress {
  std::int64_t chunk_num = 0;  // the last chunk sent
  std::string id_chunk_file;   // the storage id of the upload, once known
};
core::Task<std::string> uploadAttachmentChunks(core::Context& ctx, std::filesystem::path chunk_dir,
                                               PendingAttachment attachment, ChunkProgress start,
                                               std::function<void(double value, double buffer)> progress,
                                               std::function<void(const ChunkProgress&)> stored,
                                               const core::AbortSignal& signal);

// One-shot uploads (voice recordings, avatars): the `link`, empty when the answer carries none. Failures
// raise; a cancelled request (or one without a signed-in session) raises operation_aborted, which spawned
// work treats as silent.
core::Task<std::string> uploadOneFile(core::Context& ctx, std::filesystem::path file, std::string file_name,
                                      std::string mime_type, const core::AbortSignal& signal,
                                      bool convert = false);

}  // namespace velmora::messaging
