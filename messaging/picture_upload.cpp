/*
 * Checks a Base64 picture from the view and decodes it. On a worker it then cuts the picture to
 * the crop and writes the edited bytes to a fresh temporary file, which uploadOneFile sends,
 * giving the link. The temporary file is removed by a job posted to the workers, both after
 * success and after any failure.
 */
#include "messaging/picture_upload.h"

#include <boost/asio/post.hpp>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/bridge/bridge.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "messaging/uploads.h"

namespace velmora::messaging {

namespace fs = std::filesystem;

core::Task<std::string> uploadEditedPicture(core::Context& ctx, std::string name, std::string type,
                                            std::string base64, std::optional<core::PictureCrop> crop,
                                            const core::AbortSignal& signal) {
  // 10 * 1024 * 1024 = 10485760 bytes, checked against the decoded bytes rather than the Base64
  // text.
  constexpr std::size_t kMaxBytes = 10 * 1024 * 1024;
  if (!type.starts_with("image/") || type == "image/svg+xml") throw core::BridgeError("a picture is needed");
  std::string bytes;
  try {
    bytes = core::base64Decode(base64);
  } catch (const std::exception&) {
    throw core::BridgeError("the picture could not be read");
  }
  if (bytes.empty() || bytes.size() > kMaxBytes) throw core::BridgeError("a picture must be 1 byte to 10 MB");

  // Taken before the worker job, so an abort during editing is still seen afterwards: the upload
  // is then skipped and an empty link is returned.
  const auto alive = signal.watch();
  const auto path = fs::temp_directory_path() / ("velmora-picture-" + core::randomUuid());
  // Edited and written in one job: the decoded picture never crosses back to the loop.
  std::function<core::EditedPicture()> edit = [path, crop, bytes = std::move(bytes)] {
    auto edited = core::editPicture(bytes, crop, core::kEditedPictureWidth);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(edited.bytes.data(), static_cast<std::streamsize>(edited.bytes.size()));
    if (!out) throw std::runtime_error("writing the picture failed");
    // Only the type and extension travel back to the coroutine; the edited bytes remain only in
    // the file.
    edited.bytes.clear();
    return edited;
  };
  auto remove = [path] {
    std::error_code ec;
    // The error_code overload keeps removal quiet when the file was never written, for example
    // when editing threw first.
    fs::remove(path, ec);
  };
  std::string link;
  try {
    core::EditedPicture edited;
    try {
      edited = co_await ctx.workers.run(std::move(edit));
    } catch (const std::invalid_argument& e) {
      throw core::BridgeError(std::string("the picture could not be read: ") + e.what());
    }
    if (!alive.aborted()) {
      const auto dot = name.rfind('.');
      // Keeps the chosen name's stem and replaces its extension with the edited one: "me.heic"
      // with extension "jpg" gives "me.jpg"; a name without a dot simply gains one.
      std::string shown_name = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + edited.extension;
      link = co_await uploadOneFile(ctx, path, std::move(shown_name), edited.type, signal);
    }
  } catch (...) {
    boost::asio::post(ctx.workers.executor(), remove);
    throw;
  }
  boost::asio::post(ctx.workers.executor(), remove);
  co_return link;
}

}  // namespace velmora::messaging
