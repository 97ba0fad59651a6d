/*
 * Prepares chosen files as folders of Base64 data-URL chunk files, uploads them chunk by chunk to
 * the media store, and writes each finished address into its message. Two stored lists, both keyed
 * by message id, let an interrupted upload resume: one holds the pending attachments and the other
 * holds per-item progress records. Every read-modify-write of these lists goes through editLists
 * under one lock. MessageUploads passes its work to free coroutines that hold the Shared state,
 * which holds per-message MessageState objects, the running item ids and the forgotten messages.
 * Calls go prepare, then uploadForMessage once the message exists, resumeMessage after a restart,
 * and forgetMessage on deletion. uploadAttachmentChunks and uploadOneFile upload on their own,
 * without the stored lists.
 */
#include "messaging/uploads.h"

#include <boost/asio/error.hpp>
#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <stdexcept>

#include "core/net/transfers.h"
#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "e2ee/encrypted_content.h"
#include "messaging/messages_api.h"

namespace velmora::messaging {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// Store keys of the two lists: pending attachments per message, and the per-item progress records.
constexpr const char* kPendingKey = "stored_attachments";
constexpr const char* kProgressKey = "stored_attachments_chunk";
// File bytes per Base64 step while writing a chunk file: a multiple of 3, so the pieces join into one valid
// Base64 text, and small enough that preparing a big file never holds a whole chunk twice.
constexpr std::size_t kEncodeBlock = 3 * 256 * 1024;

// Raises the error a cancelled Boost.Asio operation reports, so an abort in the standalone uploads
// looks like any other cancellation to callers.
[[noreturn]] void throwAborted() { throw boost::system::system_error(boost::asio::error::operation_aborted); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Attachment ids name folders under the chunk area, and stored lists are outside input after all: only the
// UUID shape is accepted, so no stored id can point anywhere else.
bool isUuidShape(std::string_view id) {
  // Accepts only the 8-4-4-4-12 layout: 36 characters with dashes at offsets 8, 13, 18 and 23 and
  // hex digits of either case elsewhere.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !isHex(id[i])) return false;
  }
  return true;
}

// The file name as one path component: no separators, no NUL, and short enough for the "_<i>" suffix.
std::string fileComponent(std::string_view file_name) {
  // Truncates to 200 bytes first, then replaces each '/' and NUL with '_', so "a/b.png" becomes
  // "a_b.png".
  std::string out(file_name.substr(0, 200));
  for (char& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  return out;
}

// Each attachment's chunk files live in a folder of their own, so two attachments that share a file name
// (the same picture sent twice, "image.png" from two folders) never overwrite each other's chunks.
fs::path chunkFolder(const fs::path& dir, const std::string& id) { return dir / id; }
// Chunk i of an attachment is "<dir>/<id>/<name>_<i>", so the first chunk of "image.png" ends in
// "image.png_0".
fs::path chunkPath(const fs::path& dir, const PendingAttachment& a, std::int64_t i) {
  return chunkFolder(dir, a.id) / (fileComponent(a.file_name) + "_" + std::to_string(i));
}

std::string fileUrl(const fs::path& path) {
  std::string out = "file://";
  for (const auto& part : fs::absolute(path).lexically_normal()) {
    if (part == "/") continue;
    out += "/" + core::percentEncode(part.string());
  }
  return out;
}

void removeFolder(const fs::path& folder) {
  std::error_code ec;
  // Errors are swallowed through the error_code overload, so a folder that is already gone is not
  // a failure.
  fs::remove_all(folder, ec);
}

std::optional<std::string> textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  // Absent members and non-string values both give nullopt, so callers can supply a default with
  // value_or.
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

std::optional<std::int64_t> intMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return std::nullopt;
  // Takes int64 as is, uint64 only up to INT64_MAX, and a finite double truncated toward zero (2.9
  // gives 2); anything else gives nullopt.
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double() && std::isfinite(v->as_double())) return static_cast<std::int64_t>(v->as_double());
  return std::nullopt;
}

// The media store names uploads by any text (or a number): unlike message ids they need not be decimal.
std::optional<std::string> storageId(const json::value* id) {
  // An empty string falls through to idText, so "" is never kept as a storage id by this branch.
  if (id != nullptr && id->is_string() && !id->as_string().empty()) return std::string(id->as_string());
  return idText(id);
}

// ---- the two stored lists ----

// Kept as the JSON text of an array; an array value or anything unreadable is tolerated.
json::array listFrom(const json::value& stored) {
  // A stored array is copied as is, and a string is parsed as JSON text. Any other value, or text
  // that does not parse to an array, yields an empty list rather than an error.
  if (stored.is_array()) return stored.as_array();
  if (!stored.is_string()) return {};
  boost::system::error_code ec;
  auto parsed = json::parse(stored.as_string(), ec);
  if (ec || !parsed.is_array()) return {};
  return std::move(parsed.as_array());
}

bool entryOf(const json::value& entry, std::string_view message_id) {
  if (!entry.is_object()) return false;
  // Entries are matched by their message_id as read through idText; entries that are not objects
  // never match.
  auto id = idText(entry.as_object().if_contains("message_id"));
  return id && *id == message_id;
}

// The returned pointer points into the list and stays valid only until the list is next resized.
json::object* entryFor(json::array& list, std::string_view message_id) {
  for (auto& entry : list) {
    if (entryOf(entry, message_id)) return &entry.as_object();
  }
  return nullptr;
}

json::array& mediaOfEntry(json::object& entry) {
  // A missing or non-array "media" member is replaced by an empty array, so callers can always
  // push into it.
  auto& media = entry["media"];
  if (!media.is_array()) media = json::array{};
  return media.as_array();
}

// Items that are not objects or have no string id are skipped.
json::object* mediaById(json::array& media, std::string_view id) {
  for (auto& item : media) {
    if (!item.is_object()) continue;
    auto item_id = textMember(item.as_object(), "id");
    if (item_id && *item_id == id) return &item.as_object();
  }
  return nullptr;
}

// Only the first item with the id is removed; later duplicates stay.
void eraseMediaById(json::array& media, std::string_view id) {
  for (auto it = media.begin(); it != media.end(); ++it) {
    if (!it->is_object()) continue;
    auto item_id = textMember(it->as_object(), "id");
    if (item_id && *item_id == id) {
      media.erase(it);
      return;
    }
  }
}

void eraseEntries(json::array& list, std::string_view message_id) {
  for (auto it = list.begin(); it != list.end();) {
    // erase hands back the next iterator, so every matching entry is removed, not only the first.
    it = entryOf(*it, message_id) ? list.erase(it) : it + 1;
  }
}

// Per item: the last chunk sent, the storage id once known, and (our own addition) the finished address,
// kept until the message update that carries it has succeeded.
struct ProgressRecord {
  std::string id;
  // The upload loop resumes at this index.
  std::int64_t chunk_num = 0;
  std::string id_chunk_file;
  std::string link;

  json::object toJson() const {
    // An empty id_chunk_file or link is left out, so a fresh record serializes as just id and
    // chunk_num 0.
    json::object o{{"id", id}, {"chunk_num", chunk_num}};
    if (!id_chunk_file.empty()) o["id_chunk_file"] = id_chunk_file;
    if (!link.empty()) o["link"] = link;
    return o;
  }
  static ProgressRecord fromJson(const json::object& o, std::string item_id) {
    ProgressRecord r;
    r.id = std::move(item_id);
    // A missing or negative chunk_num becomes 0, so a damaged record restarts from the first
    // chunk. The id comes from the caller, not from the JSON.
    r.chunk_num = std::max<std::int64_t>(0, intMember(o, "chunk_num").value_or(0));
    r.id_chunk_file = storageId(o.if_contains("id_chunk_file")).value_or("");
    r.link = textMember(o, "link").value_or("");
    return r;
  }
};

struct Lists {
  json::array pending;
  json::array progress;
};

}  // namespace

// ---- rules ----

std::string mediaTypeOf(std::string_view mime_type) {
  // Exact matches only: "image/webp", or a type with parameters such as "image/png; q=1", gives
  // "file".
  static constexpr std::string_view kImages[] = {"image/jpeg", "image/png", "image/gif", "image/bmp",
                                                 "image/svg+xml"};
  for (auto image : kImages) {
    if (mime_type == image) return "image";
  }
  // Any video or audio subtype is accepted by its prefix alone.
  if (mime_type.starts_with("video/")) return "video";
  if (mime_type.starts_with("audio/")) return "audio";
  return "file";
}

std::string sentFileName(std::string_view name, std::string_view mime_type) {
  if (!name.empty()) return std::string(name);
  static constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
      {"image/png", ".png"},  {"image/jpeg", ".jpg"}, {"image/gif", ".gif"},  {"image/bmp", ".bmp"},
      {"image/svg+xml", ".svg"}, {"image/webp", ".webp"}, {"image/tiff", ".tiff"}, {"text/plain", ".txt"}};
  for (const auto& [type, extension] : kExtensions) {
    // "image/jpeg" gives "pasted.jpg", while a type not in the table falls through to bare
    // "pasted".
    if (mime_type == type) return "pasted" + std::string(extension);
  }
  return "pasted";
}

std::int64_t chunkCount(std::int64_t size) {
  // Zero or negative sizes still count one chunk, so an empty file gets one empty chunk file.
  if (size <= 0) return 1;
  // Ceiling division: with 2 MiB chunks, 2097153 bytes gives (2097153 + 2097151) / 2097152 = 2.
  return (size + kUploadChunkSize - 1) / kUploadChunkSize;
}

double chunkProgress(std::int64_t i, std::int64_t n) {
  // With no chunks there is nothing left to wait for, so progress is complete.
  if (n <= 0) return 1;
  // Fraction done once zero-based chunk i is sent, rounded to hundredths: i = 1, n = 3 gives
  // round(66.67) / 100 = 0.67, and the last chunk gives 1.0.
  return std::round(static_cast<double>(i + 1) / static_cast<double>(n) * 100.0) / 100.0;
}

bool needsConversion(std::string_view mime_type) {
  // "video" is searched anywhere in the string, so "video/quicktime" and "video/x-matroska" go to
  // conversion, mp4 and webm do not, and non-video types never do.
  return mime_type.find("video") != std::string_view::npos && mime_type != "video/mp4" &&
         mime_type != "video/webm";
}

std::string oneShotFileName(std::string_view file_name, std::string_view mime_type) {
  const auto slash = mime_type.find('/');
  if (slash == std::string_view::npos) return std::string(file_name);
  auto subtype = mime_type.substr(slash + 1);
  // "image/svg+xml; charset=utf-8" yields "svg+xml; charset=utf-8", cut at ';' to "svg+xml" with
  // trailing spaces dropped, so "avatar" becomes "avatar.svg+xml"; with no slash or an empty
  // subtype the name comes back unchanged.
  subtype = subtype.substr(0, subtype.find(';'));
  while (!subtype.empty() && subtype.back() == ' ') subtype.remove_suffix(1);
  if (subtype.empty()) return std::string(file_name);
  return std::string(file_name) + "." + std::string(subtype);
}

std::string encodeChunk(std::string_view bytes, std::string_view mime_type) {
  // An empty MIME type becomes application/octet-stream, so the header always names a type.
  const std::string_view type = mime_type.empty() ? "application/octet-stream" : mime_type;
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return "data:" + std::string(type) + ";base64," + core::base64Encode(raw);
}

std::string decodeChunk(std::string_view data_url) {
  // Base64 has no comma, so the last one ends the header whatever the MIME type holds.
  const auto comma = data_url.rfind(',');
  // Needs the "data:" prefix and ";base64" right before the last comma; "data:text/plain,hello"
  // fails the second test and throws.
  if (!data_url.starts_with("data:") || comma == std::string_view::npos ||
      !data_url.substr(0, comma).ends_with(";base64")) {
    throw std::runtime_error("a chunk file is not a Base64 data URL");
  }
  // Trailing line breaks are stripped before decoding.
  auto payload = data_url.substr(comma + 1);
  while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) payload.remove_suffix(1);
  if (payload.empty()) return {};  // the one chunk of an empty file
  return core::base64Decode(payload);
}

json::object PendingAttachment::toJson() const {
  json::array chunks;
  // The chunk indices become a JSON array, and the file fields go into the nested "file" object
  // that fromJson reads back.
  for (int i : chunks_list) chunks.push_back(i);
  return json::object{{"id", id},
                      {"type", type},
                      {"url", url},
                      {"chunks_list", std::move(chunks)},
                      {"file", json::object{{"name", file_name}, {"type", file_type}, {"size", file_size}}}};
}

std::optional<PendingAttachment> PendingAttachment::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  PendingAttachment a;
  auto id = textMember(o, "id");
  // A missing or non-UUID id rejects the whole entry, as does a missing "file" object or file
  // name; the other fields fall back to defaults.
  if (!id || !isUuidShape(*id)) return std::nullopt;
  a.id = *id;
  const auto* file = o.if_contains("file");
  if (file == nullptr || !file->is_object()) return std::nullopt;
  auto name = textMember(file->as_object(), "name");
  if (!name) return std::nullopt;
  a.file_name = *name;
  a.file_type = textMember(file->as_object(), "type").value_or("");
  a.file_size = std::max<std::int64_t>(0, intMember(file->as_object(), "size").value_or(0));
  // A missing type is derived from the file's MIME type, so "image/png" gives "image".
  a.type = textMember(o, "type").value_or(mediaTypeOf(a.file_type));
  a.url = textMember(o, "url").value_or("");
  if (const auto* chunks = o.if_contains("chunks_list"); chunks && chunks->is_array()) {
    for (const auto& c : chunks->as_array()) {
      // Only int64 values from 0 up to just below INT32_MAX are kept; any other value is skipped.
      if (c.is_int64() && c.as_int64() >= 0 && c.as_int64() < INT32_MAX)
        a.chunks_list.push_back(static_cast<int>(c.as_int64()));
    }
  }
  // An empty or absent list is rebuilt from the size, so 2097153 bytes gives chunks 0 and 1.
  if (a.chunks_list.empty()) {
    for (std::int64_t i = 0; i < chunkCount(a.file_size); ++i) a.chunks_list.push_back(static_cast<int>(i));
  }
  return a;
}

// ---- shared state of one conversation's uploads ----

namespace {

// One message whose items are uploading: the plain content every finished item edits, and the gallery
// entries not yet sent. Updates of one message go out one at a time, each with the content as it is then,
// so a slower answer can never put back an older content on the server.
struct MessageState {
  explicit MessageState(boost::asio::any_io_executor ex) : updates(std::move(ex)) {}
  MessageRecord message;
  json::object content;
  std::string chat_id;
  // Starts closed until stateFor sets the seal the caller passed in.
  e2ee::ContentSeal seal = e2ee::ContentSeal::closed();
  // Holds the gallery entries of finished items that no update has carried yet; updateOnServer
  // drops only the ones it sent.
  json::array gallery;
  core::AsyncMutex updates;
};

}  // namespace

struct MessageUploads::Shared {
  Shared(core::Context& c, fs::path dir, Hooks h)
      : ctx(c), chunk_dir(std::move(dir)), hooks(std::move(h)), lists(c.executor) {}
  core::Context& ctx;
  fs::path chunk_dir;
  Hooks hooks;
  core::AbortSignal signal;  // fires with the screen's signal and when the owner goes
  core::AsyncMutex lists;    // read-modify-writes of the two stored lists, one at a time
  // Keyed by message id; stateFor creates or refreshes entries and forgetIn removes them.
  std::map<std::string, std::shared_ptr<MessageState>> messages;
  std::set<std::string> running;    // item ids being uploaded now
  std::set<std::string> forgotten;  // deleted messages: their uploads stop
};

namespace {

using Shared = MessageUploads::Shared;
using SharedPtr = std::shared_ptr<Shared>;

// Removes an item from the running set when its task ends, however it ends (even when it never started).
struct RunningMark {
  RunningMark(SharedPtr s, std::string i) : shared(std::move(s)), id(std::move(i)) {
    shared->running.insert(id);
  }
  ~RunningMark() { shared->running.erase(id); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
  SharedPtr shared;
  std::string id;
};

// Deletes the staged file when the scope ends, whether the send succeeded, failed or was aborted,
// ignoring removal errors.
struct TempFile {
  fs::path path;
  ~TempFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// JSON built by braces stays out of coroutine bodies: GCC 12 mishandles such temporaries there.
json::value itemNote(const std::string& message_id, const std::string& item_id, std::string_view what,
                     json::value detail) {
  // Builds {"message_id", "item", what: detail} for the diagnostic log.
  return json::object{{"message_id", message_id}, {"item", item_id}, {what, std::move(detail)}};
}
json::value messageNote(const std::string& message_id) { return json::object{{"message_id", message_id}}; }
json::object galleryEntry(const std::string& type, const std::string& link) {
  return json::object{{"type", type}, {"file", link}};
}

// Reads both lists in turn without taking the lock; callers that write go through editLists
// instead.
core::Task<Lists> readLists(core::Context& ctx) {
  Lists lists;
  auto pending = co_await ctx.store.read(kPendingKey);
  lists.pending = listFrom(pending);
  auto progress = co_await ctx.store.read(kProgressKey);
  lists.progress = listFrom(progress);
  co_return lists;
}

core::Task<void> writeLists(core::Context& ctx, const Lists& lists) {
  // Each list is saved as a string holding its serialized JSON, which listFrom parses back.
  json::value pending = json::string(json::serialize(lists.pending));
  co_await ctx.store.write(kPendingKey, std::move(pending));
  json::value progress = json::string(json::serialize(lists.progress));
  co_await ctx.store.write(kProgressKey, std::move(progress));
}

// Reads both lists, applies `edit` and writes both back, with no other edit of this conversation between.
core::Task<void> editLists(SharedPtr shared, std::function<void(Lists&)> edit) {
  // The lock is held across the read, the edit and both writes, so two edits cannot interleave and
  // lose each other's changes.
  auto guard = co_await shared->lists.lock();
  auto lists = co_await readLists(shared->ctx);
  edit(lists);
  co_await writeLists(shared->ctx, lists);
}

void deleteFolders(core::Context& ctx, const fs::path& dir, std::vector<std::string> ids) {
  // Fire and forget on the worker pool: nothing waits for the files to go.
  auto job = [dir, ids = std::move(ids)] {
    for (const auto& id : ids) {
      // Each id is checked again, so only a UUID-named folder directly under dir is removed.
      if (isUuidShape(id)) removeFolder(chunkFolder(dir, id));
    }
  };
  boost::asio::post(ctx.workers.executor(), std::move(job));
}

json::object contentOf(const MessageRecord& message, const std::optional<e2ee::ChatKey>& key,
                       core::DiagnosticLog* log) {
  json::value content = message.content.json;
  // Content is decrypted only when a key is known and the content is encrypted; anything that is
  // not an object ends up as an empty object.
  if (key && message.content.isEncrypted()) content = e2ee::decryptContent(content, *key, log);
  return content.is_object() ? content.as_object() : json::object{};
}

json::array* contentMedia(json::object& content) {
  auto* media = content.if_contains("media");
  // Gives nullptr when the content has no media array, and callers then skip their media edits.
  return media && media->is_array() ? &media->as_array() : nullptr;
}

// The message state shared by its items; a newer copy of the message (after an edit, or fetched again)
// replaces the content, keeping the addresses of items that finished here in the meantime.
std::shared_ptr<MessageState> stateFor(Shared& shared, const MessageRecord& message, std::string chat_id,
                                       e2ee::ContentSeal seal) {
  // operator[] inserts an empty pointer for a new message id, which the else branch fills.
  auto& state = shared.messages[message.message_id];
  json::object content = contentOf(message, seal.key(), &shared.ctx.log);
  if (state) {
    auto* fresh = contentMedia(content);
    auto* known = contentMedia(state->content);
    if (fresh && known) {
      for (auto& item : *fresh) {
        if (!item.is_object()) continue;
        auto id = textMember(item.as_object(), "id");
        auto* old = id ? mediaById(*known, *id) : nullptr;
        // An item this device already marked uploaded keeps its url and status when the newer copy
        // still lacks them, so later updates keep those addresses.
        if (old && textMember(*old, "status") == "uploaded" &&
            textMember(item.as_object(), "status") != "uploaded") {
          item.as_object()["url"] = (*old)["url"];
          item.as_object()["status"] = "uploaded";
        }
      }
    }
  } else {
    state = std::make_shared<MessageState>(shared.ctx.executor);
  }
  // The message, chat id and seal always take the newest values passed in.
  state->message = message;
  state->content = std::move(content);
  state->chat_id = std::move(chat_id);
  state->seal = std::move(seal);
  return state;
}

void reportProgress(Shared& shared, const core::AbortSignal::Watch& watch, const std::string& message_id,
                    const std::string& item_id, double value, double buffer) {
  // Nothing is reported after an abort or when no progress hook is set.
  if (watch.aborted() || !shared.hooks.progress) return;
  UploadProgress progress;
  progress.message_id = message_id;
  progress.item_id = item_id;
  progress.value = value;
  progress.buffer = buffer;
  shared.hooks.progress(progress);
}

// Sends the message's whole content (sealed for a secure chat) with the gallery entries collected so far,
// marked as not being an edit.
core::Task<void> updateOnServer(SharedPtr shared, std::shared_ptr<MessageState> state) {
  const auto watch = shared->signal.watch();
  const std::string message_id = state->message.message_id;
  auto guard = co_await state->updates.lock();
  // Checked again after the lock, since an abort or forget may have happened while an earlier
  // update held it.
  if (watch.aborted() || shared->forgotten.count(message_id)) co_return;
  // The content is copied before sealing, so items finishing during the request change only the
  // next update.
  const json::object plain = state->content;
  // A secure chat whose key is not known here gets nothing: never its content in the clear.
  auto sealed = state->seal.seal(plain);
  if (!sealed) {
    shared->ctx.log(messageNote(message_id), "upload update held: the chat's key is not known");
    co_return;
  }
  // Counted before the request, so entries added while it is in flight stay in the gallery for the
  // next update.
  const std::size_t gallery_sent = state->gallery.size();
  MessageUpdate update;
  update.content = std::move(*sealed);
  update.not_update = true;
  update.gallery_list = state->gallery;
  auto answer =
      co_await updateMessage(shared->ctx, state->chat_id, message_id, std::move(update), shared->signal);
  // A failed update leaves the gallery and content untouched, and the next call sends them again.
  if (watch.aborted() || !answer) co_return;
  auto& gallery = state->gallery;
  // Only the prefix that this request carried is removed.
  gallery.erase(gallery.begin(),
                gallery.begin() + static_cast<std::ptrdiff_t>(std::min(gallery_sent, gallery.size())));
  MessageRecord updated = std::move(*answer);
  // The returned record's content is replaced with the plain content, so state->message and the
  // updated hook hold readable media.
  updated.setContent(plain);
  state->message = updated;
  if (shared->hooks.updated) shared->hooks.updated(updated);
}

core::Task<std::optional<json::value>> sendChunk(core::Context& ctx, const core::AbortSignal& signal,
                                                 fs::path file, const PendingAttachment& attachment,
                                                 std::int64_t i, std::int64_t n, std::string storage_id) {
  // A missing API or a failed post both give nullopt, which callers treat as the end of this run.
  auto api = co_await core::storageAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  core::MultipartPart part;
  part.name = "uploadfile";
  part.file = std::move(file);
  part.filename = attachment.file_name;
  if (!attachment.file_type.empty()) part.content_type = attachment.file_type;
  std::vector<core::MultipartPart> parts;
  parts.push_back(std::move(part));
  core::RequestOptions options;
  options.query["filename"] = attachment.file_name;
  // The storage id is added only once the first chunk's answer supplied it, so the first request
  // goes without one.
  options.query["chunk_num"] = i;
  options.query["total_chunks"] = n;
  if (!storage_id.empty()) options.query["id"] = storage_id;
  // The same path is chosen for every chunk of an item, since it depends only on the attachment's
  // MIME type.
  std::string path = needsConversion(attachment.file_type) ? "/v1/app-media/convert/upload-chunks/"
                                                           : "/v1/app-media/upload-chunks/";
  auto answer = co_await api->postMultipart(std::move(path), std::move(parts), std::move(options));
  if (!answer) co_return std::nullopt;
  co_return std::move(answer->body);
}

core::Task<void> uploadItem(SharedPtr shared, std::shared_ptr<MessageState> state, std::string item_id,
                            std::shared_ptr<RunningMark> mark) {
  (void)mark;
  const auto watch = shared->signal.watch();
  auto& ctx = shared->ctx;
  const std::string message_id = state->message.message_id;
  // Tested after each await: an abort or a forgetMessage for this message ends the task without
  // further writes.
  auto stopped = [&] { return watch.aborted() || shared->forgotten.count(message_id) > 0; };

  auto lists = co_await readLists(ctx);
  if (stopped()) co_return;
  std::optional<PendingAttachment> attachment;
  if (auto* entry = entryFor(lists.pending, message_id)) {
    if (auto* found = mediaById(mediaOfEntry(*entry), item_id))
      attachment = PendingAttachment::fromJson(*found);
  }
  if (!attachment) {
    // Nothing on this device can ever fill this placeholder in: take it out of the message.
    if (auto* media = contentMedia(state->content)) eraseMediaById(*media, item_id);
    co_await updateOnServer(shared, state);
    co_return;
  }
  ProgressRecord record;
  record.id = item_id;
  // Without a stored progress record, chunk_num stays 0 with no storage id, so the upload starts
  // from the first chunk.
  if (auto* entry = entryFor(lists.progress, message_id)) {
    if (auto* found = mediaById(mediaOfEntry(*entry), item_id))
      record = ProgressRecord::fromJson(*found, item_id);
  }
  // Copies r into the progress list under the lists lock, adding the message entry or the item's
  // record when either is absent.
  auto saveRecord = [&](const ProgressRecord& r) {
    return editLists(shared, [message_id, r](Lists& l) {
      auto* entry = entryFor(l.progress, message_id);
      if (entry == nullptr) {
        l.progress.push_back(json::object{{"message_id", message_id}, {"media", json::array{}}});
        entry = &l.progress.back().as_object();
      }
      auto& media = mediaOfEntry(*entry);
      if (auto* found = mediaById(media, r.id)) {
        *found = r.toJson();
      } else {
        media.push_back(r.toJson());
      }
    });
  };

  const auto n = static_cast<std::int64_t>(attachment->chunks_list.size());
  std::string link = record.link;
  // A resume first reports the progress already reached, so chunk_num 2 of 5 gives
  // chunkProgress(1, 5) = 0.4.
  double value = record.chunk_num > 0 ? chunkProgress(record.chunk_num - 1, n) : 0.0;
  // A link saved by an earlier run skips the loop entirely, so only the message update and the
  // cleanup run again.
  for (std::int64_t i = record.chunk_num; link.empty() && i < n; ++i) {
    // The first number is the confirmed progress and the second is where it will be once chunk i
    // is sent.
    reportProgress(*shared, watch, message_id, item_id, value, chunkProgress(i, n));
    const fs::path chunk = chunkPath(shared->chunk_dir, *attachment, i);
    // The random name sits in the item's own folder, so staging files never collide with chunk
    // files or with each other.
    TempFile sending{chunkFolder(shared->chunk_dir, attachment->id) / ("sending_" + core::randomUuid())};
    // Runs on the worker pool, reading the data-URL text, decoding it and writing the raw bytes to
    // the staging file; it returns false when the chunk is not a regular file and throws on read
    // or write errors.
    auto decode = [chunk, target = sending.path] {
      std::error_code ec;
      if (!fs::is_regular_file(chunk, ec)) return false;
      std::ifstream in(chunk, std::ios::binary);
      std::string text(fs::file_size(chunk), '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      if (!in) throw std::runtime_error("a chunk file could not be read");
      const std::string bytes = decodeChunk(text);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) throw std::runtime_error("a chunk could not be staged for sending");
      return true;
    };
    const bool present = co_await ctx.workers.run(std::move(decode));
    if (stopped()) co_return;
    // The stored lists are left as they are and the item's task ends.
    if (!present) {
      ctx.log(itemNote(message_id, item_id, "chunk", i), "upload stopped: a chunk file is missing");
      co_return;
    }
    auto answer =
        co_await sendChunk(ctx, shared->signal, sending.path, *attachment, i, n, record.id_chunk_file);
    if (stopped() || !answer) co_return;
    const json::object empty;
    // A non-object answer is read as an empty object, which has neither id nor link.
    const json::object& body = answer->is_object() ? answer->as_object() : empty;
    // The first chunk's answer carries the store's id, which is saved at once so a resume sends
    // later chunks under the same id.
    if (i == 0) {
      if (auto id = storageId(body.if_contains("id"))) {
        record.id_chunk_file = *id;
        co_await saveRecord(record);
        if (stopped()) co_return;
      }
    }
    // A non-empty link means the store has the whole file, so any remaining chunks are not sent.
    if (auto got = textMember(body, "link"); got && !got->empty()) {
      link = *got;
      value = 1;
      reportProgress(*shared, watch, message_id, item_id, 1, 1);
      break;
    }
    value = chunkProgress(i, n);
    record.chunk_num = i;
    co_await saveRecord(record);
    if (stopped()) co_return;
  }
  // Reached with no link only when every chunk was sent and no answer gave one.
  if (link.empty()) throw std::runtime_error("the media store took every chunk but gave no address");

  // The address is kept until the update that carries it succeeded: a failed update is then repeated on the
  // next resume instead of losing the uploaded file.
  if (record.link.empty()) {
    record.link = link;
    co_await saveRecord(record);
    if (stopped()) co_return;
  }
  std::string type = attachment->type;
  if (auto* media = contentMedia(state->content)) {
    if (auto* item = mediaById(*media, item_id)) {
      (*item)["url"] = link;
      (*item)["status"] = "uploaded";
      // The message item's own type, when present, wins over the attachment's for the gallery
      // entry.
      type = textMember(*item, "type").value_or(type);
    }
  }
  state->gallery.push_back(galleryEntry(type, link));
  co_await updateOnServer(shared, state);
  if (stopped()) co_return;

  // Removes the item from both lists; when it was the message's last pending item, both entries of
  // that message go.
  std::function<void(Lists&)> finish = [message_id, item_id](Lists& l) {
    auto* pending = entryFor(l.pending, message_id);
    if (pending) eraseMediaById(mediaOfEntry(*pending), item_id);
    if (pending == nullptr || mediaOfEntry(*pending).empty()) {
      eraseEntries(l.pending, message_id);
      eraseEntries(l.progress, message_id);
    } else if (auto* progress = entryFor(l.progress, message_id)) {
      eraseMediaById(mediaOfEntry(*progress), item_id);
    }
  };
  co_await editLists(shared, std::move(finish));
  std::vector<std::string> done{attachment->id};
  // The chunk files are deleted only after the lists no longer refer to them.
  deleteFolders(ctx, shared->chunk_dir, std::move(done));
}

// Starts (each as its own task) every item of `state` that is still to upload and is not running already.
void startItems(const SharedPtr& shared, const std::shared_ptr<MessageState>& state,
                const std::string& own_username) {
  // Only messages whose author is the given own username start uploads here, and nothing starts
  // after an abort.
  if (shared->signal.aborted() || state->message.author != own_username) return;
  // Without the chat's key state nothing goes up: the records stay for a resume that knows it.
  if (state->seal.isClosed()) {
    shared->ctx.log(messageNote(state->message.message_id), "uploads held: the chat's key is not known");
    return;
  }
  auto* media = contentMedia(state->content);
  if (media == nullptr) return;
  std::vector<std::string> ids;
  for (const auto& item : *media) {
    if (!item.is_object()) continue;
    const auto& o = item.as_object();
    auto id = textMember(o, "id");
    // Only items with an id, status "uploading" and no url yet qualify.
    if (!id || textMember(o, "status") != "uploading" || !textMember(o, "url").value_or("").empty()) continue;
    // The running check and the marks below run with no suspension in between, so a second call
    // cannot start an item that is already running.
    if (shared->running.count(*id)) continue;
    ids.push_back(*id);
  }
  for (auto& id : ids) {
    auto mark = std::make_shared<RunningMark>(shared, id);
    core::Context* ctx = &shared->ctx;
    std::string message_id = state->message.message_id;
    // Logs the failure with the message and item id, using "unknown" when the exception is not a
    // std::exception.
    auto on_error = [ctx, message_id, id](std::exception_ptr error) {
      std::string what = "unknown";
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      ctx->log(itemNote(message_id, id, "error", json::value(what)), "media upload failed");
    };
    // Each item runs as its own task under the shared signal, and its failures go to on_error.
    core::spawn(shared->ctx.executor, uploadItem(shared, state, id, std::move(mark)), shared->signal,
                std::move(on_error));
  }
}

PendingAttachment writeChunks(const fs::path& source, const fs::path& dir, std::string file_name,
                              std::string mime_type) {
  PendingAttachment a;
  // A fresh UUID names the folder, so the same file prepared twice gets two separate chunk sets.
  a.id = core::randomUuid();
  a.file_name = std::move(file_name);
  a.file_type = std::move(mime_type);
  a.type = mediaTypeOf(a.file_type);
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("the chosen file cannot be read");
  a.file_size = static_cast<std::int64_t>(fs::file_size(source));
  // Only images get a url here, pointing at the local source file.
  if (a.type == "image") a.url = fileUrl(source);
  const auto n = chunkCount(a.file_size);
  const fs::path folder = chunkFolder(dir, a.id);
  fs::create_directories(folder);
  try {
    std::string block(kEncodeBlock, '\0');
    const std::string type = a.file_type.empty() ? "application/octet-stream" : a.file_type;
    for (std::int64_t i = 0; i < n; ++i) {
      std::ofstream out(chunkPath(dir, a, i), std::ios::binary | std::ios::trunc);
      out << "data:" << type << ";base64,";
      // The last chunk holds the remainder: a 5242880-byte file has 3 chunks, and the last holds
      // 5242880 - 2 * 2097152 = 1048576 bytes.
      auto remaining = std::min<std::int64_t>(kUploadChunkSize, a.file_size - i * kUploadChunkSize);
      // For an empty file remaining is 0, so its one chunk file holds only the header, which
      // decodeChunk reads as empty.
      while (remaining > 0) {
        // Every block but the last of a chunk is kEncodeBlock bytes, a multiple of 3, so Base64
        // padding can only appear at the end.
        in.read(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(kEncodeBlock, remaining)));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A read that returns nothing before the expected byte count means the file got shorter
        // after its size was taken.
        if (got == 0) throw std::runtime_error("the chosen file shrank while it was read");
        const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(block.data()), got);
        out << core::base64Encode(raw);
        remaining -= static_cast<std::int64_t>(got);
      }
      out.flush();
      if (!out) throw std::runtime_error("a chunk file could not be written");
      a.chunks_list.push_back(static_cast<int>(i));
    }
  } catch (...) {
    removeFolder(folder);
    throw;
  }
  return a;
}

core::Task<PendingAttachment> prepareIn(SharedPtr shared, fs::path source, std::string file_name,
                                        std::string mime_type) {
  // The lambda owns copies of the source, folder, name and type, and runs writeChunks on the
  // worker pool.
  auto job = [source = std::move(source), dir = shared->chunk_dir, file_name = std::move(file_name),
              mime_type = std::move(mime_type)]() mutable {
    return writeChunks(source, dir, std::move(file_name), std::move(mime_type));
  };
  co_return co_await shared->ctx.workers.run(std::move(job));
}

core::Task<void> removeIn(SharedPtr shared, PendingAttachment attachment) {
  // An id that is not UUID-shaped removes nothing.
  if (!isUuidShape(attachment.id)) co_return;
  auto job = [folder = chunkFolder(shared->chunk_dir, attachment.id)] { removeFolder(folder); };
  co_await shared->ctx.workers.run(std::move(job));
}

core::Task<void> uploadForIn(SharedPtr shared, MessageRecord message, std::string chat_id,
                             e2ee::ContentSeal seal, std::vector<PendingAttachment> pending,
                             std::string own_username) {
  const std::string message_id = message.message_id;
  // Adds the message's entries to both lists when missing, then each attachment and a fresh
  // progress record unless their id is already there.
  std::function<void(Lists&)> record = [&](Lists& l) {
    auto* entry = entryFor(l.pending, message_id);
    if (entry == nullptr) {
      l.pending.push_back(json::object{{"message_id", message_id}, {"media", json::array{}}});
      entry = &l.pending.back().as_object();
    }
    auto* progress = entryFor(l.progress, message_id);
    if (progress == nullptr) {
      l.progress.push_back(json::object{{"message_id", message_id}, {"media", json::array{}}});
      progress = &l.progress.back().as_object();
    }
    // An edited message may add attachments to an entry that is still there: add, never duplicate.
    for (const auto& attachment : pending) {
      auto& media = mediaOfEntry(*entry);
      if (mediaById(media, attachment.id) == nullptr) media.push_back(attachment.toJson());
      auto& records = mediaOfEntry(*progress);
      if (mediaById(records, attachment.id) == nullptr) {
        ProgressRecord record;
        record.id = attachment.id;
        records.push_back(record.toJson());
      }
    }
  };
  co_await editLists(shared, std::move(record));
  // The lists are written before the state is set up and the items start, so each uploadItem finds
  // its attachment.
  auto state = stateFor(*shared, message, std::move(chat_id), std::move(seal));
  startItems(shared, state, own_username);
}

core::Task<void> resumeIn(SharedPtr shared, MessageRecord message, std::string chat_id,
                          e2ee::ContentSeal seal, std::string own_username) {
  // Nothing is written to the lists here; only items still marked uploading without a url, and not
  // already running, start.
  auto state = stateFor(*shared, message, std::move(chat_id), std::move(seal));
  startItems(shared, state, own_username);
  co_return;
}

core::Task<void> forgetIn(SharedPtr shared, std::string message_id) {
  // forgotten is set before the lists change, so running tasks of this message stop at their next
  // check.
  shared->forgotten.insert(message_id);
  shared->messages.erase(message_id);
  std::vector<std::string> ids;
  std::function<void(Lists&)> drop = [&](Lists& l) {
    if (auto* entry = entryFor(l.pending, message_id)) {
      for (const auto& item : mediaOfEntry(*entry)) {
        // Only entries that parse as attachments contribute ids, so only UUID-named folders are
        // queued for deletion.
        if (auto a = PendingAttachment::fromJson(item)) ids.push_back(a->id);
      }
    }
    eraseEntries(l.pending, message_id);
    eraseEntries(l.progress, message_id);
  };
  co_await editLists(shared, std::move(drop));
  deleteFolders(shared->ctx, shared->chunk_dir, std::move(ids));
}

}  // namespace

MessageUploads::MessageUploads(core::Context& ctx, fs::path chunk_dir, Hooks hooks,
                               const core::AbortSignal& signal)
    : shared_(std::make_shared<Shared>(ctx, std::move(chunk_dir), std::move(hooks))) {
  // The weak pointer keeps the outer signal's callback from holding the shared state alive; once
  // the state is gone the callback does nothing.
  outer_ = signal.onAbort([weak = std::weak_ptr<Shared>(shared_)] {
    if (auto shared = weak.lock()) shared->signal.abort();
  });
}

// Aborting makes every task stop at its next check, while the tasks' own shared pointers keep
// Shared alive until they end.
MessageUploads::~MessageUploads() { shared_->signal.abort(); }

// Counts the items whose upload tasks have not ended yet.
std::size_t MessageUploads::runningUploads() const { return shared_->running.size(); }

// The members hand the work to free coroutines that hold the shared state: none of them touches the object
// after it started, so the owner may go while they wait.
core::Task<PendingAttachment> MessageUploads::prepare(fs::path source, std::string file_name,
                                                      std::string mime_type) {
  return prepareIn(shared_, std::move(source), std::move(file_name), std::move(mime_type));
}

core::Task<void> MessageUploads::removeAttachment(PendingAttachment attachment) {
  return removeIn(shared_, std::move(attachment));
}

core::Task<void> MessageUploads::uploadForMessage(MessageRecord message, std::string chat_id,
                                                  e2ee::ContentSeal seal,
                                                  std::vector<PendingAttachment> pending,
                                                  std::string own_username) {
  return uploadForIn(shared_, std::move(message), std::move(chat_id), std::move(seal), std::move(pending),
                     std::move(own_username));
}

core::Task<void> MessageUploads::resumeMessage(MessageRecord message, std::string chat_id,
                                               e2ee::ContentSeal seal, std::string own_username) {
  return resumeIn(shared_, std::move(message), std::move(chat_id), std::move(seal), std::move(own_username));
}

core::Task<void> MessageUploads::forgetMessage(std::string message_id) {
  return forgetIn(shared_, std::move(message_id));
}

core::Task<std::string> uploadAttachmentChunks(core::Context& ctx, fs::path chunk_dir,
                                               PendingAttachment attachment, ChunkProgress start,
                                               std::function<void(double, double)> progress,
                                               std::function<void(const ChunkProgress&)> stored,
                                               const core::AbortSignal& signal) {
  const auto watch = signal.watch();
  // Also between two chunks: quitting now would leave the file half sent.
  const core::TransferScope transfer;
  const auto n = static_cast<std::int64_t>(attachment.chunks_list.size());
  ChunkProgress record = start;
  // Starts at start.chunk_num clamped to 0, reports through callbacks instead of stored lists, and
  // throws where uploadItem would just return.
  for (std::int64_t i = std::max<std::int64_t>(0, record.chunk_num); i < n; ++i) {
    // The callback gets the share done before chunk i and the share done once it is sent.
    if (progress) progress(i > 0 ? chunkProgress(i - 1, n) : 0.0, chunkProgress(i, n));
    const fs::path chunk = chunkPath(chunk_dir, attachment, i);
    TempFile sending{chunkFolder(chunk_dir, attachment.id) / ("sending_" + core::randomUuid())};
    auto decode = [chunk, target = sending.path] {
      std::error_code ec;
      if (!fs::is_regular_file(chunk, ec)) return false;
      std::ifstream in(chunk, std::ios::binary);
      std::string text(fs::file_size(chunk), '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      if (!in) throw std::runtime_error("a chunk file could not be read");
      const std::string bytes = decodeChunk(text);
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) throw std::runtime_error("a chunk could not be staged for sending");
      return true;
    };
    const bool present = co_await ctx.workers.run(std::move(decode));
    // An abort after staging throws operation_aborted, while a missing chunk file throws a
    // runtime_error.
    if (watch.aborted()) throwAborted();
    if (!present) throw std::runtime_error("a chunk file is missing");
    auto answer = co_await sendChunk(ctx, signal, sending.path, attachment, i, n, record.id_chunk_file);
    // A failed send is reported as an abort too.
    if (watch.aborted() || !answer) throwAborted();
    const json::object empty;
    const json::object& body = answer->is_object() ? answer->as_object() : empty;
    if (i == 0) {
      // The first answer's id is kept in record and sent with every later chunk.
      if (auto id = storageId(body.if_contains("id"))) record.id_chunk_file = *id;
    }
    if (auto got = textMember(body, "link"); got && !got->empty()) {
      if (progress) progress(1, 1);
      co_return *got;
    }
    record.chunk_num = i;
    // stored gets the record after each chunk whose answer had no link, so the caller can keep the
    // resume point.
    if (stored) stored(record);
  }
  throw std::runtime_error("the media store took every chunk but gave no address");
}

core::Task<std::string> uploadOneFile(core::Context& ctx, fs::path file, std::string file_name,
                                      std::string mime_type, const core::AbortSignal& signal, bool convert) {
  const auto watch = signal.watch();
  auto api = co_await core::storageAPI(ctx, &signal);
  // A missing API or an abort throws operation_aborted.
  if (!api || watch.aborted()) throwAborted();
  core::MultipartPart part;
  part.name = "uploadfile";
  part.file = std::move(file);
  // The subtype is appended as an extension, so "rec" with "audio/wav" is sent as "rec.wav".
  part.filename = oneShotFileName(file_name, mime_type);
  if (!mime_type.empty()) part.content_type = mime_type;
  std::vector<core::MultipartPart> parts;
  parts.push_back(std::move(part));
  std::string path = convert ? "/v1/app-media/convert/upload" : "/v1/app-media/upload";
  auto answer = co_await api->postMultipart(std::move(path), std::move(parts));
  if (!answer || watch.aborted()) throwAborted();
  if (answer->body.is_object()) {
    if (auto link = textMember(answer->body.as_object(), "link")) co_return *link;
  }
  // An answer without a link gives an empty string rather than an error.
  co_return std::string{};
}

}  // namespace velmora::messaging
