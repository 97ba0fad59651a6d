// The personal file stores: "/api-sfs/v1/..." keeps a user's files for a week, "/api-dfs/v1/..." keeps them
// without end and moves deleted ones to a recycle bin first. Stored names are generated here, never taken
// from the client; files are served by their links (128-bit random names) while they are neither expired
// nor in the bin. Every list and change is the caller's own: nobody sees or touches another user's files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// 7 × 24 × 3600 = 604800 seconds, added to the upload time to get an SFS row's expire_at.
constexpr std::int64_t kSimpleLifetime = 7 * 24 * 3600;  // the simple store keeps a file for a week
// Reported as expire_date for rows whose expire_at is NULL, which is every DFS row.
constexpr const char* kForever = "9999-12-31T23:59:59Z";
constexpr std::size_t kMaxBatchFiles = 32;

// Holds the state every route lambda shares: the back end for the database and clock, and the
// folder that holds the stored bytes.
struct FileStore {
  Backend& backend;
  fs::path files;
};

// Any storage other than "SFS" is treated as the durable store.
bool simple(std::string_view storage) { return storage == "SFS"; }
std::string prefixOf(std::string_view storage) { return simple(storage) ? "/api-sfs" : "/api-dfs"; }

std::string linkBase(const Request& request, std::string_view storage) {
  const std::string host = request.header("host").value_or("");
  static const std::regex kHost(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?)");
  if (host.empty() || host.size() > 255 || !std::regex_match(host, kHost)) {
    throw fieldError("host", "A valid Host header is required.");
  }
  return "http://" + host + prefixOf(storage) + "/personal/";
}

// Expired files of the simple store leave the lists and the disk when anyone looks.
void purgeExpired(FileStore& store) {
  auto& db = store.backend.db();
  const auto now = store.backend.now();
  for (const auto& row : db.query("SELECT stored_name FROM personal_files WHERE storage = 'SFS' AND expire_at <= ?",
                                  {now})) {
    std::error_code ec;
    fs::remove(store.files / row.text(0), ec);
  }
  db.exec("DELETE FROM personal_files WHERE storage = 'SFS' AND expire_at <= ?", {now});
}

// Expects the columns in the order named below, so every SELECT that feeds it must keep that
// order.
json::object entryOf(const Row& row, const std::string& base) {
  // id, filename, stored_name, size, created_at, expire_at
  return json::object{{"id", row.text(0)},
                      {"filename", row.text(1)},
                      {"link", base + row.text(2)},
                      {"size", row.integer(3)},
                      {"creation_date", isoTime(row.integer(4))},
                      {"expire_date", row.isNull(5) ? std::string(kForever) : isoTime(row.integer(5))}};
}

// `deleted` picks the recycle bin (true) or the live files (false). The purge runs first so
// expired SFS files never show up, and rows come newest first.
Response listOf(FileStore& store, RouteContext& ctx, std::string_view storage, bool deleted) {
  purgeExpired(store);
  const auto base = linkBase(ctx.request, storage);
  json::array list;
  const char* sql = deleted ? "SELECT id, filename, stored_name, size, created_at, expire_at FROM personal_files "
                              "WHERE owner_id = ? AND storage = ? AND deleted_at IS NOT NULL ORDER BY created_at DESC"
                            : "SELECT id, filename, stored_name, size, created_at, expire_at FROM personal_files "
                              "WHERE owner_id = ? AND storage = ? AND deleted_at IS NULL ORDER BY created_at DESC";
  for (const auto& row : store.backend.db().query(sql, {ctx.user().id, std::string(storage)})) {
    list.push_back(entryOf(row, base));
  }
  return Response::json(list);
}

// The name kept for a download: no path, no control characters.
std::string cleanName(std::string_view name) {
  // Keeps at most 255 bytes and replaces each slash, backslash and control byte with '_'. For
  // example, "a/b\tc" becomes "a_b_c", and an empty name becomes "file".
  std::string out;
  for (char c : name.substr(0, 255)) {
    out += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  }
  return out.empty() ? "file" : out;
}

// Uses the text after the last dot, in lower case. "Photo.JPG" gives "jpg" and "x.tar.gz" gives
// "gz", while "notes" or "a.b-c" gives "bin". This keeps stored names within the pattern serve
// accepts.
std::string extensionOf(std::string_view filename) {
  const auto dot = filename.rfind('.');
  if (dot == std::string_view::npos) return "bin";
  std::string ext = toLower(filename.substr(dot + 1));
  if (ext.empty() || ext.size() > 10 ||
      !std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); })) {
    return "bin";
  }
  return ext;
}

// Only parts named "uploadfiles" that carry a filename count; other form fields are ignored.
Response upload(FileStore& store, RouteContext& ctx, std::string_view storage) {
  const auto base = linkBase(ctx.request, storage);
  const auto parts = ctx.request.form();
  std::vector<const FormPart*> files;
  for (const auto& part : parts) {
    if (part.name == "uploadfiles" && part.filename) files.push_back(&part);
  }
  if (files.empty()) throw fieldError("uploadfiles", "No file was submitted.");
  if (files.size() > kMaxBatchFiles) throw fieldError("uploadfiles", "Too many files in one batch.");
  auto& db = store.backend.db();
  const auto now = store.backend.now();
  json::array added;
  // Every row of the batch commits together, so a throw on any file rolls back the rows already
  // inserted in this request.
  Database::Transaction transaction(db);
  for (const auto* file : files) {
    const auto id = randomHex(12);
    const auto filename = cleanName(*file->filename);
    const auto stored = randomHex(16) + "." + extensionOf(filename);
    {
      std::ofstream out(store.files / stored, std::ios::binary | std::ios::trunc);
      out.write(file->data.data(), static_cast<std::streamsize>(file->data.size()));
      if (!out) throw std::runtime_error("cannot write an uploaded file");
    }
    db.exec(
        "INSERT INTO personal_files(id, owner_id, storage, filename, stored_name, size, content_type, created_at, "
        "expire_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)",
        {id, ctx.user().id, std::string(storage), filename, stored, static_cast<std::int64_t>(file->data.size()),
         file->content_type.empty() ? std::string("application/octet-stream") : file->content_type, now});
    // Only SFS rows get an expiry, now + 604800; DFS rows keep the NULL from the insert.
    if (simple(storage)) db.exec("UPDATE personal_files SET expire_at = ? WHERE id = ?", {now + kSimpleLifetime, id});
    // The row is read back so the response entry goes through the same entryOf mapping that the
    // lists use.
    auto row = db.queryOne(
        "SELECT id, filename, stored_name, size, created_at, expire_at FROM personal_files WHERE id = ?", {id});
    added.push_back(entryOf(*row, base));
  }
  transaction.commit();
  return Response::json(added);
}

// The id comes from the "_id" query parameter and must be exactly 24 lowercase hex characters.
// Anything else, including an absent parameter, is a field error before the database is touched.
std::string idOf(const Request& request) {
  const auto id = request.queryParam("_id").value_or("");
  static const std::regex kId("[0-9a-f]{24}");
  if (!std::regex_match(id, kId)) throw fieldError("_id", "A file id is required.");
  return id;
}

// Errors are swallowed, so removing a file that is already gone is not a failure.
void removeStored(FileStore& store, const std::string& stored_name) {
  std::error_code ec;
  fs::remove(store.files / stored_name, ec);
}

// Only the caller's own live row in this storage matches; a DFS file already in the bin is "not
// found". SFS has no bin, so bytes and row go at once, while DFS only stamps deleted_at and keeps
// both.
Response remove(FileStore& store, RouteContext& ctx, std::string_view storage) {
  const auto id = idOf(ctx.request);
  auto& db = store.backend.db();
  auto row = db.queryOne(
      "SELECT stored_name FROM personal_files WHERE id = ? AND owner_id = ? AND storage = ? AND deleted_at IS NULL",
      {id, ctx.user().id, std::string(storage)});
  if (!row) throw notFound();
  if (simple(storage)) {
    removeStored(store, row->text(0));
    db.exec("DELETE FROM personal_files WHERE id = ?", {id});
  } else {
    db.exec("UPDATE personal_files SET deleted_at = ? WHERE id = ?", {store.backend.now(), id});
  }
  return Response::json(json::object{{"detail", "Deleted."}});
}

Response done(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// The name pattern is checked before any disk access, so no separator or dot-segment ever reaches
// the path join.
Response serve(FileStore& store, std::string_view storage, const std::string& name) {
  static const std::regex kName(R"([0-9a-f]{32}\.[a-z0-9]{1,10})");
  if (!std::regex_match(name, kName)) throw notFound();
  // The purge runs first, so a link to an expired SFS file fails even if it was never listed.
  purgeExpired(store);
  // Binned DFS files are refused here although their bytes stay on disk until destroyed.
  auto row = store.backend.db().queryOne(
      "SELECT content_type, filename FROM personal_files WHERE stored_name = ? AND storage = ? AND deleted_at IS NULL",
      {name, std::string(storage)});
  if (!row) throw notFound();
  std::ifstream in(store.files / name, std::ios::binary);
  if (!in) throw notFound();
  // The whole file is read into memory as the response body.
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The content type served is whatever the uploader's form part declared, or
  // application/octet-stream.
  Response response = Response::text(200, std::move(body), row->text(0));
  // Other people's bytes: never sniffed into something else, no script with this server's origin.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // The sandbox directive applies even when the uploaded type is HTML.
  response.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  return response;
}

}  // namespace

// Creates the folder and the table, registers list, upload, delete and download for each storage,
// then adds the bin routes that exist only for DFS.
void addFileStoreRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir) {
  // One shared store is captured by every lambda, so it lives as long as the router holds them.
  auto store = std::make_shared<FileStore>(FileStore{backend, data_dir / "personal-files"});
  fs::create_directories(store->files);
  backend.db().exec(
      "CREATE TABLE IF NOT EXISTS personal_files (id TEXT PRIMARY KEY, owner_id INTEGER NOT NULL, storage TEXT NOT "
      "NULL, filename TEXT NOT NULL, stored_name TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, content_type TEXT NOT "
      "NULL, created_at INTEGER NOT NULL, expire_at INTEGER, deleted_at INTEGER)");

  // `storage` is a std::string copy, so each lambda captures its own value rather than a reference
  // into the loop.
  for (const std::string storage : {"SFS", "DFS"}) {
    const auto prefix = prefixOf(storage);
    router.add("GET", prefix + "/v1/files/uploaded", Access::kPrivate,
               [store, storage](RouteContext& ctx) { return listOf(*store, ctx, storage, false); });
    router.add("POST", prefix + "/v1/file/upload/batch", Access::kPrivate,
               [store, storage](RouteContext& ctx) { return upload(*store, ctx, storage); });
    router.add("DELETE", prefix + "/v1/file/delete", Access::kPrivate,
               [store, storage](RouteContext& ctx) { return remove(*store, ctx, storage); });
    // Public like any media address (pages and downloads send no token); the names are 128-bit random.
    router.add("GET", prefix + "/personal/<name>", Access::kPublic,
               [store, storage](RouteContext& ctx) { return serve(*store, storage, ctx.param("name")); });
  }

  router.add("GET", "/api-dfs/v1/files/deleted", Access::kPrivate,
             [store](RouteContext& ctx) { return listOf(*store, ctx, "DFS", true); });
  // Moves every live DFS file of the caller into the bin at once; files already there keep their
  // earlier deleted_at.
  router.add("DELETE", "/api-dfs/v1/file/delete-all", Access::kPrivate, [store](RouteContext& ctx) {
    store->backend.db().exec(
        "UPDATE personal_files SET deleted_at = ? WHERE owner_id = ? AND storage = 'DFS' AND deleted_at IS NULL",
        {store->backend.now(), ctx.user().id});
    return done("Deleted.");
  });
  router.add("POST", "/api-dfs/v1/file/recover", Access::kPrivate, [store](RouteContext& ctx) {
    const auto id = idOf(ctx.request);
    // exec returns the number of rows changed. Zero means the id is not in this caller's bin, and
    // that is answered as not found.
    if (store->backend.db().exec("UPDATE personal_files SET deleted_at = NULL WHERE id = ? AND owner_id = ? AND "
                                 "storage = 'DFS' AND deleted_at IS NOT NULL",
                                 {id, ctx.user().id}) == 0) {
      throw notFound();
    }
    return done("Recovered.");
  });
  router.add("POST", "/api-dfs/v1/file/recover-all", Access::kPrivate, [store](RouteContext& ctx) {
    // Clears deleted_at on all the caller's DFS rows; live rows, already NULL, are unchanged in
    // effect.
    store->backend.db().exec(
        "UPDATE personal_files SET deleted_at = NULL WHERE owner_id = ? AND storage = 'DFS'", {ctx.user().id});
    return done("Recovered.");
  });
  router.add("DELETE", "/api-dfs/v1/file/destroy", Access::kPrivate, [store](RouteContext& ctx) {
    const auto id = idOf(ctx.request);
    // Destroying works only on a file in the bin: a live file must be deleted first.
    auto row = store->backend.db().queryOne(
        "SELECT stored_name FROM personal_files WHERE id = ? AND owner_id = ? AND storage = 'DFS' AND deleted_at IS "
        "NOT NULL",
        {id, ctx.user().id});
    if (!row) throw notFound();
    // The bytes go before the row, the same order the purge uses.
    removeStored(*store, row->text(0));
    store->backend.db().exec("DELETE FROM personal_files WHERE id = ?", {id});
    return done("Destroyed.");
  });
  router.add("DELETE", "/api-dfs/v1/files/destroy", Access::kPrivate, [store](RouteContext& ctx) {
    auto& db = store->backend.db();
    // Empties the caller's bin: each stored file is removed, then all the matching rows in one
    // statement.
    for (const auto& row : db.query("SELECT stored_name FROM personal_files WHERE owner_id = ? AND storage = 'DFS' "
                                    "AND deleted_at IS NOT NULL",
                                    {ctx.user().id})) {
      removeStored(*store, row.text(0));
    }
    db.exec("DELETE FROM personal_files WHERE owner_id = ? AND storage = 'DFS' AND deleted_at IS NOT NULL",
            {ctx.user().id});
    return done("Destroyed.");
  });
}

}  // namespace velmora::standin

namespace velmora::standin {

// Seeds files for the demo user only when that user exists and owns no files yet, so a restart
// adds nothing twice. It needs the table that addFileStoreRoutes creates.
void seedDemoFiles(Backend& backend, const std::filesystem::path& data_dir) {
  const auto ann = backend.userByUsername("ann_lee");
  if (!ann) return;
  auto& db = backend.db();
  if (db.queryOne("SELECT COUNT(*) FROM personal_files WHERE owner_id = ?", {*ann})->integer(0) > 0) return;
  // A 1 x 1 picture, enough for the details' preview.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0xA8, 0xF8, 0x0F, 0x00, 0x02, 0x03, 0x01, 0x80, 0x5F,
      0x9A, 0x9E, 0x45, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // age_s backdates created_at by that many seconds; deleted puts the row straight into the bin.
  struct DemoFile {
    const char* storage;
    const char* filename;
    std::string bytes;
    const char* type;
    std::int64_t age_s;
    bool deleted;
  };
  // An hour-old SFS note, a day-old live DFS picture and a three-day-old DFS sheet already in the
  // bin.
  const std::vector<DemoFile> files{
      {"SFS", "meeting-notes.txt", "Agenda: the spring meetup, the new logo, the event calendar.\n",
       "text/plain; charset=utf-8", 3600, false},
      {"DFS", "holiday.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image/png", 86400,
       false},
      {"DFS", "budget-2023.csv", "month,amount\njanuary,120\nfebruary,95\n", "text/csv", 3 * 86400, true},
  };
  const fs::path folder = data_dir / "personal-files";
  fs::create_directories(folder);
  const auto now = backend.now();
  for (const auto& file : files) {
    const auto stored = randomHex(16) + "." + extensionOf(file.filename);
    std::ofstream(folder / stored, std::ios::binary) << file.bytes;
    const std::string storage = file.storage;
    const auto id = randomHex(12);
    db.exec(
        "INSERT INTO personal_files(id, owner_id, storage, filename, stored_name, size, content_type, created_at, "
        "expire_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)",
        {id, *ann, storage, file.filename, stored, static_cast<std::int64_t>(file.bytes.size()), file.type,
         now - file.age_s});
    if (simple(storage)) {
      // The expiry counts from the backdated creation time: a note 3600 seconds old expires 604800
      // − 3600 = 601200 seconds from now.
      db.exec("UPDATE personal_files SET expire_at = ? WHERE id = ?", {now - file.age_s + kSimpleLifetime, id});
    }
    // The binned demo file gets the seeding time as its deletion time, not its backdated creation
    // time.
    if (file.deleted) db.exec("UPDATE personal_files SET deleted_at = ? WHERE id = ?", {now, id});
  }
}

}  // namespace velmora::standin
