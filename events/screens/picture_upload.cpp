/*
 * Uploads a picture the view sent for an event: textOf reads each string field, giving an empty
 * string when it is absent or not a string, and uploadPicture passes name, type, data and the
 * parsed crop to the messaging upload. A failure that is not a cancellation is logged and yields
 * an empty link.
 */
#include "events/screens/picture_upload.h"

#include <boost/json.hpp>

#include "messaging/picture_upload.h"

namespace velmora::events {

namespace json = boost::json;

namespace {

std::string textOf(const json::object& args, const char* name) {
  const auto* value = args.if_contains(name);
  return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

core::Task<std::string> uploadPicture(core::Context& ctx, const json::object& args, const core::AbortSignal& signal) {
  const auto alive = signal.watch();
  std::string link;
  try {
    const auto crop = core::pictureCropFrom(args.if_contains("crop"));
    link = co_await messaging::uploadEditedPicture(ctx, textOf(args, "name"), textOf(args, "type"),
                                                   textOf(args, "data"), crop, signal);
  } catch (const std::exception& e) {
    // Cancellation and abort propagate so the caller stops; only other failures reach the log.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
    // The form keeps the avatar it had; the reason is in the log.
    ctx.log(json::object{{"error", e.what()}}, "uploading an event picture failed");
  }
  co_return link;
}

}  // namespace velmora::events
