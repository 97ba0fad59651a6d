/*
 * Turns a file the view sent as JSON into a checked PickedFile held in memory, then derives a
 * data: preview and a media type from it. pickedFileFrom validates and normalises the file: it
 * checks the size before and after decoding, defaults a bad type and fills in an empty name.
 * uploadPicked writes the bytes to a randomly named file under dir on a worker and uploads that
 * path. It removes the copy whether the upload succeeded or failed.
 */
#include "account/picked_files.h"

#include <boost/json.hpp>
#include <fstream>
#include <stdexcept>

#include "core/store/cipher_envelope.h"
#include "messaging/uploads.h"

namespace velmora::account {

namespace json = boost::json;

PickedFile pickedFileFrom(const json::value& args) {
  const auto* object = args.if_object();
  const auto text = [&](std::string_view name) {
    const auto* v = object ? object->if_contains(name) : nullptr;
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  PickedFile file{text("name"), text("type"), {}};
  const std::string data = text("data");
  if (data.empty()) throw std::invalid_argument("no file data");
  if (data.size() / 4 * 3 > kMaxPickedBytes + 3) throw std::length_error("the file is too large");
  try {
    file.bytes = core::base64Decode(data);
  } catch (const core::CipherError&) {
    throw std::invalid_argument("file data is not Base64");
  }
  if (file.bytes.empty()) throw std::invalid_argument("empty file");
  if (file.bytes.size() > kMaxPickedBytes) throw std::length_error("the file is too large");
  // A blank, line break or semicolon would split the data: URL that previewOf builds, so such a
  // type falls back to the generic one.
  if (file.mime_type.empty() || file.mime_type.find_first_of(" \r\n;") != std::string::npos) {
    file.mime_type = "application/octet-stream";
  }
  if (file.name.empty()) file.name = "velmora";
  return file;
}

bool isImage(const PickedFile& file) { return file.mime_type.starts_with("image/"); }

std::string previewOf(const PickedFile& file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  return "data:" + file.mime_type + ";base64," + core::base64Encode({bytes, file.bytes.size()});
}

std::string attachmentType(const PickedFile& file) { return messaging::mediaTypeOf(file.mime_type); }

core::Task<std::string> uploadPicked(core::Context& ctx, std::filesystem::path dir, PickedFile file,
                                     const core::AbortSignal& signal) {
  std::uint8_t random[12];
  core::randomBytes(random);
  std::string name;
  // 12 random bytes become 24 lowercase hex characters, high nibble first; a byte 0xA7 adds "a7".
  for (auto b : random) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
  const auto path = dir / name;
  // std::function needs a copyable callable, so the bytes go behind a shared_ptr instead of being
  // copied with the lambda.
  auto bytes = std::make_shared<std::string>(std::move(file.bytes));
  std::function<void()> write = [path, dir, bytes] {
    std::filesystem::create_directories(dir);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out.flush()) throw std::runtime_error("the picked file could not be written");
  };
  co_await ctx.workers.run(std::move(write));
  std::string link;
  std::exception_ptr failure;
  try {
    // "velmora" plus the subtype: the one-shot upload's file name.
    link = co_await messaging::uploadOneFile(ctx, path, "velmora", file.mime_type, signal);
  } catch (...) {
    // The failure is held rather than rethrown here, so the temporary copy below is removed on
    // both paths before it propagates.
    failure = std::current_exception();
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (failure) std::rethrow_exception(failure);
  co_return link;
}

}  // namespace velmora::account
