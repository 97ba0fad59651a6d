// "/api-sfs/": the media store. Whole files or files sent in ordered chunks are kept on disk under the data
// directory and served back by the links the uploads answer. Stored names are generated here, never taken
// from the client, so a file name cannot reach outside the store; image links carry the picture's size as
// "<name>.<height>.<width>.<extension>".
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxChunkBytes = 8u << 20;  // clients send 2 MiB chunks
constexpr std::int64_t kMaxChunks = 4096;
constexpr std::int64_t kMaxFileBytes = 1LL << 30;

struct MediaStore {
  Backend& backend;
  fs::path files;    // finished files, served by their links
  fs::path partial;  // uploads being assembled
};

struct Extension {
  std::string_view ext;
  std::string_view content_type;
};
constexpr std::array<Extension, 21> kTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"quicktime", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"mpeg", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain; charset=utf-8"},
    {"json", "application/json"},
}};

std::string contentTypeOf(std::string_view ext) {
  for (const auto& t : kTypes) {
    if (t.ext == ext) return std::string(t.content_type);
  }
  return "application/octet-stream";
}

// The extension of the client's file name, reduced to what may appear in a stored name.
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

struct Picture {
  std::string ext;  // empty when the bytes are no picture we can read
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::uint32_t be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// PNG, GIF and JPEG sizes from their headers; JPEG walks its segments up to the frame header.
Picture sniffPicture(const fs::path& path) {
  Picture picture;
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 32> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got >= 24 && std::equal(std::begin(kPng), std::end(kPng), head.begin()) &&
      std::string_view(reinterpret_cast<const char*>(head.data()) + 12, 4) == "IHDR") {
    return {"png", be32(&head[16]), be32(&head[20])};
  }
  const std::string_view text(reinterpret_cast<const char*>(head.data()), got);
  if (got >= 10 && (text.starts_with("GIF87a") || text.starts_with("GIF89a"))) {
    return {"gif", le16(&head[6]), le16(&head[8])};
  }
  if (got < 4 || head[0] != 0xFF || head[1] != 0xD8) return picture;
  picture.ext = "jpg";
  std::streamoff pos = 2;
  for (int guard = 0; guard < 1000; ++guard) {
    std::array<unsigned char, 9> seg{};
    in.clear();
    in.seekg(pos);
    in.read(reinterpret_cast<char*>(seg.data()), seg.size());
    if (in.gcount() < 4 || seg[0] != 0xFF) break;
    const unsigned char marker = seg[1];
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      pos += 2;
      continue;
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (in.gcount() == 9) {
        picture.height = be16(&seg[5]);
        picture.width = be16(&seg[7]);
      }
      break;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end of image, or the scan began without a frame header
    pos += 2 + be16(&seg[2]);
  }
  return picture;
}

bool isPictureExtension(std::string_view ext) {
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "bmp" || ext == "svg";
}

// A request's own host, for links that lead back to this server. Only a plain host[:port] is accepted.
std::string linkBase(const Request& request) {
  const std::string host = request.header("host").value_or("");
  static const std::regex kHost(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?)");
  if (host.empty() || host.size() > 255 || !std::regex_match(host, kHost)) {
    throw fieldError("host", "A valid Host header is required.");
  }
  return "http://" + host + "/api-sfs/files/";
}

// Moves an assembled upload into the served files under a generated name; returns that name.
std::string storeFile(MediaStore& store, const fs::path& assembled, std::string_view client_name,
                      std::int64_t owner, bool converted) {
  const Picture picture = sniffPicture(assembled);
  std::string ext = picture.ext.empty() ? extensionOf(client_name) : picture.ext;
  std::string name = randomHex(16);
  if (!picture.ext.empty() || isPictureExtension(ext)) {
    name += "." + std::to_string(picture.height) + "." + std::to_string(picture.width);
  }
  name += "." + ext;
  const auto size = static_cast<std::int64_t>(fs::file_size(assembled));
  fs::rename(assembled, store.files / name);
  store.backend.db().exec(
      "INSERT INTO media_files(name, owner_id, content_type, size, converted, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {name, owner, contentTypeOf(ext), size, converted, store.backend.now()});
  return name;
}

const FormPart& uploadedFile(const std::vector<FormPart>& parts) {
  for (const auto& part : parts) {
    if (part.name == "uploadfile" && part.filename) return part;
  }
  throw fieldError("uploadfile", "No file was submitted.");
}

std::int64_t queryNumber(const Request& request, std::string_view name) {
  const auto text = request.queryParam(name);
  if (!text || text->empty() || text->size() > 9 ||
      !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
    throw fieldError(name, "A whole number is required.");
  }
  return std::stoll(*text);
}

Response wholeUpload(MediaStore& store, RouteContext& ctx, bool convert) {
  const std::string base = linkBase(ctx.request);
  const auto parts = ctx.request.form();
  const FormPart& file = uploadedFile(parts);
  if (static_cast<std::int64_t>(file.data.size()) > kMaxFileBytes) {
    throw fieldError("uploadfile", "The file is too large.");
  }
  const fs::path assembled = store.partial / (randomHex(16) + ".part");
  {
    std::ofstream out(assembled, std::ios::binary | std::ios::trunc);
    out.write(file.data.data(), static_cast<std::streamsize>(file.data.size()));
    if (!out) throw std::runtime_error("cannot write an upload");
  }
  const std::string name = storeFile(store, assembled, *file.filename, ctx.user().id, convert);
  return Response::json(json::object{{"link", base + name}});
}

// Chunk i of n of one upload. The first chunk opens the upload and answers its `id`; later chunks name it.
// A chunk may be sent again (a client that lost an answer repeats its last chunk): it replaces that chunk
// and everything after it. The last chunk answers the `link`.
Response chunkUpload(MediaStore& store, RouteContext& ctx, bool convert) {
  const std::string base = linkBase(ctx.request);
  const auto filename = ctx.request.queryParam("filename").value_or("");
  if (filename.empty() || filename.size() > 255) throw fieldError("filename", "A file name is required.");
  const std::int64_t total = queryNumber(ctx.request, "total_chunks");
  const std::int64_t chunk = queryNumber(ctx.request, "chunk_num");
  if (total < 1 || total > kMaxChunks) throw fieldError("total_chunks", "Too many chunks.");
  if (chunk >= total) throw fieldError("chunk_num", "The chunk number is out of range.");
  const auto parts = ctx.request.form();
  const FormPart& file = uploadedFile(parts);
  if (file.data.size() > kMaxChunkBytes) throw fieldError("uploadfile", "The chunk is too large.");
  auto& db = store.backend.db();
  const std::int64_t owner = ctx.user().id;

  std::string id;
  if (const auto given = ctx.request.queryParam("id"); given && !given->empty()) {
    id = *given;
  } else {
    if (chunk != 0) throw fieldError("id", "Only the first chunk may start an upload.");
    id = randomHex(16);
    db.exec(
        "INSERT INTO media_uploads(id, owner_id, filename, total_chunks, received, offsets, converted, "
        "link_name, created_at) VALUES (?, ?, ?, ?, 0, '[]', ?, NULL, ?)",
        {id, owner, filename, total, convert, store.backend.now()});
  }
  auto row = db.queryOne(
      "SELECT total_chunks, received, offsets, converted, link_name, filename FROM media_uploads "
      "WHERE id = ? AND owner_id = ?",
      {id, owner});
  if (!row) throw fieldError("id", "No such upload.");
  if (row->integer(0) != total)
    throw fieldError("total_chunks", "The upload was started with another count.");
  if (row->text(5) != filename)
    throw fieldError("filename", "The upload was started with another file name.");
  if ((row->integer(3) != 0) != convert) throw fieldError("id", "The upload was started on another route.");
  const std::int64_t received = row->integer(1);
  if (chunk > received) throw fieldError("chunk_num", "Chunks must arrive in order.");

  json::object answer{{"id", id}};
  if (auto link_name = row->optionalText(4)) {
    // Finished already: a repeated chunk only gets its answer again.
    if (chunk == total - 1) answer["link"] = base + *link_name;
    return Response::json(answer);
  }
  json::array offsets = json::parse(row->text(2)).as_array();
  const std::int64_t start = chunk == 0 ? 0 : offsets.at(static_cast<std::size_t>(chunk - 1)).as_int64();
  const std::int64_t end = start + static_cast<std::int64_t>(file.data.size());
  if (end > kMaxFileBytes) throw fieldError("uploadfile", "The file is too large.");

  const fs::path assembling = store.partial / (id + ".part");
  if (!fs::exists(assembling)) std::ofstream(assembling, std::ios::binary).close();
  fs::resize_file(assembling, static_cast<std::uintmax_t>(start));
  {
    std::ofstream out(assembling, std::ios::binary | std::ios::app);
    out.write(file.data.data(), static_cast<std::streamsize>(file.data.size()));
    if (!out) throw std::runtime_error("cannot write an upload");
  }
  offsets.resize(static_cast<std::size_t>(chunk));
  offsets.push_back(end);
  std::optional<std::string> link_name;
  if (chunk + 1 == total) {
    link_name = storeFile(store, assembling, filename, owner, convert);
    answer["link"] = base + *link_name;
  }
  db.exec("UPDATE media_uploads SET received = ?, offsets = ?, link_name = ? WHERE id = ?",
          {chunk + 1, json::serialize(offsets), link_name, id});
  return Response::json(answer);
}

Response serveFile(MediaStore& store, const std::string& name) {
  static const std::regex kName(R"([0-9a-f]{32}(\.[0-9]+\.[0-9]+)?\.[a-z0-9]{1,10})");
  if (!std::regex_match(name, kName)) throw notFound();
  auto row = store.backend.db().queryOne("SELECT content_type FROM media_files WHERE name = ?", {name});
  if (!row) throw notFound();
  std::ifstream in(store.files / name, std::ios::binary);
  if (!in) throw notFound();
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Response response = Response::text(200, std::move(body), row->text(0));
  // Uploads are other people's bytes: never sniffed into something else, and an SVG opened on its own runs
  // no script with this server's origin.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  return response;
}

}  // namespace

std::string storeMediaFile(Backend& backend, const std::filesystem::path& data_dir,
                           const std::filesystem::path& source, std::int64_t owner_id) {
  MediaStore store{backend, data_dir / "media" / "files", data_dir / "media" / "partial"};
  fs::create_directories(store.files);
  fs::create_directories(store.partial);
  const fs::path assembled = store.partial / (randomHex(16) + ".part");
  fs::copy_file(source, assembled, fs::copy_options::overwrite_existing);
  return storeFile(store, assembled, source.filename().string(), owner_id, false);
}

void addMediaRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir) {
  auto store = std::make_shared<MediaStore>(
      MediaStore{backend, data_dir / "media" / "files", data_dir / "media" / "partial"});
  fs::create_directories(store->files);
  fs::create_directories(store->partial);
  backend.db().exec(
      "CREATE TABLE IF NOT EXISTS media_files (name TEXT PRIMARY KEY, owner_id INTEGER NOT NULL, "
      "content_type TEXT NOT NULL, size INTEGER NOT NULL, converted INTEGER NOT NULL, created_at INTEGER NOT "
      "NULL)");
  backend.db().exec(
      "CREATE TABLE IF NOT EXISTS media_uploads (id TEXT PRIMARY KEY, owner_id INTEGER NOT NULL, "
      "filename TEXT NOT NULL, total_chunks INTEGER NOT NULL, received INTEGER NOT NULL, offsets TEXT NOT "
      "NULL, "
      "converted INTEGER NOT NULL, link_name TEXT, created_at INTEGER NOT NULL)");

  for (const bool convert : {false, true}) {
    // The stand-in does not transcode: a "converted" file is stored as it came and marked so.
    const std::string prefix = convert ? "/api-sfs/v1/app-media/convert/" : "/api-sfs/v1/app-media/";
    router.add("POST", prefix + "upload", Access::kPrivate,
               [store, convert](RouteContext& ctx) { return wholeUpload(*store, ctx, convert); });
    router.add("POST", prefix + "upload-chunks/", Access::kPrivate,
               [store, convert](RouteContext& ctx) { return chunkUpload(*store, ctx, convert); });
  }
  // Public like any media address: pages show them in <img> and <video>, which send no token; the names are
  // 128-bit random values.
  router.add("GET", "/api-sfs/files/<name>", Access::kPublic,
             [store](RouteContext& ctx) { return serveFile(*store, ctx.param("name")); });
}

}  // namespace velmora::standin
