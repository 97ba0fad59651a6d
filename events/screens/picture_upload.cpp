#include "events/screens/picture_upload.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "core/bridge/bridge.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "messaging/uploads.h"

namespace velmora::events {

namespace json = boost::json;

core::Task<std::string> uploadPicture(core::Context& ctx, std::string name, std::string type, std::string base64,
                                      const core::AbortSignal& signal) {
  constexpr std::size_t kMaxBytes = 10 * 1024 * 1024;
  if (!type.starts_with("image/") || type == "image/svg+xml") throw core::BridgeError("a picture is needed");
  std::string bytes;
  try {
    bytes = core::base64Decode(base64);
  } catch (const std::exception&) {
    throw core::BridgeError("the picture could not be read");
  }
  if (bytes.empty() || bytes.size() > kMaxBytes) throw core::BridgeError("a picture must be 1 byte to 10 MB");
  const auto path = std::filesystem::temp_directory_path() / ("velmora-event-" + core::randomUuid());
  auto write = [path, bytes = std::move(bytes)] {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("writing the picture failed");
  };
  auto remove = [path] {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  };
  const auto alive = signal.watch();
  std::string link;
  try {
    co_await ctx.workers.run(std::move(write));
    if (!alive.aborted()) link = co_await messaging::uploadOneFile(ctx, path, std::move(name), std::move(type), signal);
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) {
      boost::asio::post(ctx.workers.executor(), remove);
      throw;
    }
    ctx.log(json::object{{"error", e.what()}}, "uploading an event picture failed");
  }
  boost::asio::post(ctx.workers.executor(), remove);
  co_return link;
}

}  // namespace velmora::events
