/*
 * Fetches and changes the user's files in the two stores over REST and turns the answers into
 * StoredFile entries. Each operation first picks a client with clientFor and sends one request.
 * Lists go through filesOf, which accepts a bare array or one wrapped in {data}. The one-shot
 * changes share simple, which reports only whether an answer came. Every operation returns nothing
 * when no client could be had or no answer came back; the bin operations always use the DFS
 * client.
 */
#include "account/files/files_api.h"

#include <boost/json.hpp>
#include <cmath>

#include "core/rest/api_client.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// Whole numbers come back as decimal text, so an id sent as 42 becomes "42". A missing field, or a
// bool, double, null or object, gives the empty string.
std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// The size is never negative. For example, -5 gives 0, a uint64 above INT64_MAX is clamped to it,
// a positive finite double is capped at 9.2e18 and truncated, and "2048" gives 2048. A string that
// stoll refuses, a non-positive or non-finite double, or any other kind gives 0.
std::int64_t sizeOf(const json::object& o) {
  const auto* v = o.if_contains("size");
  if (v == nullptr) return 0;
  if (v->is_int64()) return std::max<std::int64_t>(0, v->as_int64());
  if (v->is_uint64()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->as_uint64(), INT64_MAX));
  if (v->is_double() && std::isfinite(v->as_double()) && v->as_double() > 0)
    return static_cast<std::int64_t>(std::min(v->as_double(), 9.2e18));
  if (v->is_string()) {
    try {
      return std::max<std::int64_t>(0, std::stoll(std::string(v->as_string())));
    } catch (const std::exception&) {
    }
  }
  return 0;
}

core::Task<std::optional<core::ApiClient>> clientFor(core::Context& ctx, Storage storage,
                                                    const core::AbortSignal& signal) {
  if (storage == Storage::kSfs) co_return co_await core::storageAPI(ctx, &signal);
  co_return co_await core::ipfsAPI(ctx, &signal);
}

// Any other body gives an empty list rather than nothing. Entries that fromJson rejects are
// dropped, so the list can be shorter than what the store sent.
std::vector<StoredFile> filesOf(const json::value& body, Storage storage) {
  std::vector<StoredFile> out;
  const json::array* list = body.is_array() ? &body.as_array() : nullptr;
  // Some stores wrap the list in {data}.
  if (list == nullptr && body.is_object()) {
    if (const auto* data = body.as_object().if_contains("data"); data && data->is_array()) list = &data->as_array();
  }
  if (list == nullptr) return out;
  for (const auto& entry : *list) {
    if (auto file = StoredFile::fromJson(entry, storage)) out.push_back(std::move(*file));
  }
  return out;
}

// Only the text "DELETE" selects del; any other method is sent as a POST with a null JSON body.
// The answer is true as soon as any response arrives, and the response body is never read.
core::Task<std::optional<bool>> simple(core::Context& ctx, Storage storage, const char* method, std::string path,
                                       json::object query, const core::AbortSignal& signal) {
  auto api = co_await clientFor(ctx, storage, signal);
  if (!api) co_return std::nullopt;
  core::RequestOptions options{.query = std::move(query)};
  std::optional<core::ApiResponse> answer;
  if (std::string_view(method) == "DELETE") {
    answer = co_await api->del(std::move(path), std::move(options));
  } else {
    json::value empty;
    answer = co_await api->post(std::move(path), std::move(empty), std::move(options));
  }
  if (!answer) co_return std::nullopt;
  co_return true;
}

}  // namespace

std::string_view storageName(Storage storage) { return storage == Storage::kSfs ? "SFS" : "DFS"; }

// The id comes from "id", then from "_id"; an entry where both are missing or empty is rejected.
// The kept raw object is stamped with type_storage and id_array. For example, a DFS entry with _id
// 42 gets "DFS:42", which keeps equal ids from the two stores apart.
std::optional<StoredFile> StoredFile::fromJson(const json::value& value, Storage storage) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  StoredFile file;
  file.id = textOf(o, "id");
  if (file.id.empty()) file.id = textOf(o, "_id");
  if (file.id.empty()) return std::nullopt;
  file.json = o;
  file.filename = textOf(o, "filename");
  file.link = textOf(o, "link");
  file.size = sizeOf(o);
  file.creation_date = textOf(o, "creation_date");
  file.expire_date = textOf(o, "expire_date");
  file.storage = storage;
  file.id_array = std::string(storageName(storage)) + ":" + file.id;
  file.json["type_storage"] = storageName(storage);
  file.json["id_array"] = file.id_array;
  return file;
}

core::Task<std::optional<std::vector<StoredFile>>> listFiles(core::Context& ctx, Storage storage,
                                                            const core::AbortSignal& signal) {
  auto api = co_await clientFor(ctx, storage, signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/v1/files/uploaded");
  if (!answer) co_return std::nullopt;
  co_return filesOf(answer->body, storage);
}

// The recycle bin exists only in the DFS, so the file-store client is used directly and every
// entry is tagged DFS.
core::Task<std::optional<std::vector<StoredFile>>> listDeletedFiles(core::Context& ctx,
                                                                   const core::AbortSignal& signal) {
  auto api = co_await core::ipfsAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/v1/files/deleted");
  if (!answer) co_return std::nullopt;
  co_return filesOf(answer->body, Storage::kDfs);
}

core::Task<std::optional<std::vector<StoredFile>>> uploadFiles(core::Context& ctx, Storage storage,
                                                              std::vector<UploadFile> files,
                                                              const core::AbortSignal& signal,
                                                              UploadProgress progress) {
  auto api = co_await clientFor(ctx, storage, signal);
  if (!api) co_return std::nullopt;
  std::vector<core::MultipartPart> parts;
  // Each file's path, name and type are moved into its own part, and all parts share the member
  // name "uploadfiles". An empty type leaves the part's content type unset.
  for (auto& file : files) {
    core::MultipartPart part{.name = "uploadfiles"};
    part.file = std::move(file.path);
    part.filename = std::move(file.name);
    if (!file.type.empty()) part.content_type = std::move(file.type);
    parts.push_back(std::move(part));
  }
  core::RequestOptions options;
  options.upload_progress = std::move(progress);
  auto answer = co_await api->postMultipart("/v1/file/upload/batch", std::move(parts), std::move(options));
  if (!answer) co_return std::nullopt;
  co_return filesOf(answer->body, storage);
}

// The queries are built into named values first (see CONVENTIONS on braced temporaries in co_await).
core::Task<std::optional<bool>> deleteFile(core::Context& ctx, Storage storage, std::string id,
                                           const core::AbortSignal& signal) {
  json::object query{{"_id", id}};
  co_return co_await simple(ctx, storage, "DELETE", "/v1/file/delete", std::move(query), signal);
}

core::Task<std::optional<bool>> deleteAllDfsFiles(core::Context& ctx, const core::AbortSignal& signal) {
  json::object none;
  co_return co_await simple(ctx, Storage::kDfs, "DELETE", "/v1/file/delete-all", std::move(none), signal);
}

core::Task<std::optional<bool>> recoverFile(core::Context& ctx, std::string id, const core::AbortSignal& signal) {
  json::object query{{"_id", id}};
  co_return co_await simple(ctx, Storage::kDfs, "POST", "/v1/file/recover", std::move(query), signal);
}

core::Task<std::optional<bool>> recoverAllFiles(core::Context& ctx, const core::AbortSignal& signal) {
  json::object none;
  co_return co_await simple(ctx, Storage::kDfs, "POST", "/v1/file/recover-all", std::move(none), signal);
}

core::Task<std::optional<bool>> destroyFile(core::Context& ctx, std::string id, const core::AbortSignal& signal) {
  json::object query{{"_id", id}};
  co_return co_await simple(ctx, Storage::kDfs, "DELETE", "/v1/file/destroy", std::move(query), signal);
}

core::Task<std::optional<bool>> destroyAllFiles(core::Context& ctx, const core::AbortSignal& signal) {
  json::object none;
  co_return co_await simple(ctx, Storage::kDfs, "DELETE", "/v1/files/destroy", std::move(none), signal);
}

}  // namespace velmora::account
