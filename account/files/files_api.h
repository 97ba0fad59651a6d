#pragma once

// The user's two personal file stores: the simple store ("SFS", files kept until their expiry date, through
// the storage client) and the distributed store ("DFS", files kept without expiry and a recycle bin of
// deleted files, through the file-store client). Every operation answers nothing when it could not start
// (no session) or was cancelled; failures raise as the REST clients say.

#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::account {

enum class Storage { kSfs, kDfs };

std::string_view storageName(Storage storage);  // "SFS" or "DFS"

// One entry of a store's lists, as the store sent it plus the client's `type_storage` and `id_array`.
struct StoredFile {
  boost::json::object json;
  std::string id;
  std::string filename;
  std::string link;
  std::int64_t size = 0;
  std::string creation_date;
  std::string expire_date;
  Storage storage = Storage::kSfs;
  std::string id_array;  // unique in this client: the storage and the id

  // Nothing for an entry without an id.
  static std::optional<StoredFile> fromJson(const boost::json::value& value, Storage storage);
};

struct UploadFile {
  std::filesystem::path path;  // the bytes, on disk
  std::string name;            // the name the store keeps
  std::string type;            // MIME type
};

using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

core::Task<std::optional<std::vector<StoredFile>>> listFiles(core::Context& ctx, Storage storage,
                                                            const core::AbortSignal& signal);
core::Task<std::optional<std::vector<StoredFile>>> listDeletedFiles(core::Context& ctx,
                                                                   const core::AbortSignal& signal);
// All files in one batch (one member "uploadfiles" each); the new entries.
core::Task<std::optional<std::vector<StoredFile>>> uploadFiles(core::Context& ctx, Storage storage,
                                                              std::vector<UploadFile> files,
                                                              const core::AbortSignal& signal,
                                                              UploadProgress progress = {});
// To the recycle bin in the DFS; gone for good in the SFS.
core::Task<std::optional<bool>> deleteFile(core::Context& ctx, Storage storage, std::string id,
                                           const core::AbortSignal& signal);
core::Task<std::optional<bool>> deleteAllDfsFiles(core::Context& ctx, const core::AbortSignal& signal);
core::Task<std::optional<bool>> recoverFile(core::Context& ctx, std::string id, const core::AbortSignal& signal);
core::Task<std::optional<bool>> recoverAllFiles(core::Context& ctx, const core::AbortSignal& signal);
core::Task<std::optional<bool>> destroyFile(core::Context& ctx, std::string id, const core::AbortSignal& signal);
core::Task<std::optional<bool>> destroyAllFiles(core::Context& ctx, const core::AbortSignal& signal);

}  // namespace velmora::account
