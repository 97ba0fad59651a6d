/*
 * Carries the platform services over the bridge to the page and routes the page's answers back to
 * the waiting callbacks. Each public call builds its fields and hands them to request. request
 * hops onto the loop thread, stamps the kind and, when a callback waits, a fresh id, then parks
 * the callback in pending_ under that id. When the page calls back with that id, answer takes the
 * callback out and feeds it a bool or optional bytes, depending on which variant alternative it
 * holds. Notification clicks reach the handler stored by setNotificationHandler, which is guarded
 * by its own mutex, since it can be set from any thread.
 */
#include "client/bridge_platform.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <span>

#include "core/store/cipher_envelope.h"

namespace velmora::client {

namespace json = boost::json;

namespace {

// Views the string's characters as unsigned bytes for the encoder, without copying them.
std::string base64Of(const std::string& bytes) {
  return core::base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The type the page gives the download; the browser names the file from `name` either way.
const char* mediaTypeOf(const std::string& name) {
  if (name.ends_with(".txt")) return "text/plain";
  if (name.ends_with(".json")) return "application/json";
  return "application/octet-stream";
}

// Throws BridgeError when params is not an object or its "id" is missing or not a number. The
// bridge call then fails instead of matching a request.
std::int64_t idOf(const json::value& params) {
  const auto* id = params.is_object() ? params.as_object().if_contains("id") : nullptr;
  if (id == nullptr || !id->is_number()) throw core::BridgeError("platform.answer needs a numeric id");
  return id->to_number<std::int64_t>();
}

}  // namespace

// Both handlers call straight into this object and finish without suspending, so they must only
// run while it is alive.
BridgePlatform::BridgePlatform(core::Bridge& bridge) : bridge_(bridge) {
  bridge_.registerMethod("platform.answer",
                         [this](json::value params) -> core::Task<json::value> { co_return answer(params); });
  bridge_.registerMethod(
      "platform.notificationClicked",
      [this](json::value params) -> core::Task<json::value> { co_return notificationClicked(params); });
}

void BridgePlatform::request(std::string kind, json::object fields, std::optional<Done> done) {
  // Posting serializes every touch of next_id_ and pending_ onto the loop thread. That is why the
  // public methods may be called from any thread.
  boost::asio::post(bridge_.loop().executor(), [this, kind = std::move(kind), fields = std::move(fields),
                                                done = std::move(done)]() mutable {
    // "kind" is set after the caller's fields, so it overrides any member of that name.
    fields["kind"] = kind;
    if (done) {
      // Ids start at 1 and grow by one per request that waits for an answer. Requests with no
      // callback carry no id at all.
      const std::int64_t id = next_id_++;
      fields["id"] = id;
      pending_.emplace(id, std::move(*done));
    }
    bridge_.emit("platform.request", std::move(fields));
  });
}

void BridgePlatform::saveFile(std::string suggested_name, std::string bytes, std::function<void(bool)> done) {
  // The media type is taken from the name before the name is moved into the fields.
  json::object fields{{"type", mediaTypeOf(suggested_name)}, {"data", base64Of(bytes)}};
  fields["name"] = std::move(suggested_name);
  // The caller's plain bytes are wiped once their Base64 copy sits in the fields.
  core::wipe(bytes.data(), bytes.size());
  request("save", std::move(fields), Done(std::move(done)));
}

void BridgePlatform::openFile(std::string title, std::function<void(std::optional<std::string>)> done) {
  request("open", json::object{{"title", std::move(title)}}, Done(std::move(done)));
}

void BridgePlatform::confirmUser(std::string title, std::string message, std::function<void(bool)> done) {
  request("confirm", json::object{{"title", std::move(title)}, {"message", std::move(message)}},
          Done(std::move(done)));
}

void BridgePlatform::openExternal(std::string url) {
  // Only web addresses leave the client; anything else (javascript:, file:) is not the system browser's job.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return;
  request("external", json::object{{"url", std::move(url)}}, std::nullopt);
}

void BridgePlatform::showNotification(core::DesktopNotification notification) {
  // Buttons are moved out of the notification into {action_id, label} objects, in their given
  // order.
  json::array buttons;
  for (auto& button : notification.buttons) {
    buttons.push_back(
        json::object{{"action_id", std::move(button.action_id)}, {"label", std::move(button.label)}});
  }
  // The notification's own id goes under "tag": "id" numbers answered requests.
  request("notify",
          json::object{{"tag", std::move(notification.id)},
                       {"title", std::move(notification.title)},
                       {"body", std::move(notification.body)},
                       {"click_data", std::move(notification.click_data)},
                       {"buttons", std::move(buttons)}},
          std::nullopt);
}

void BridgePlatform::setNotificationHandler(std::function<void(json::value, std::string)> handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

json::value BridgePlatform::answer(const json::value& params) {
  const std::int64_t id = idOf(params);
  auto found = pending_.find(id);
  if (found == pending_.end()) throw core::BridgeError("no platform request " + std::to_string(id));
  // The entry is removed before its callback runs, so each id is answered once. A repeated answer
  // for the same id finds nothing and throws.
  Done done = std::move(found->second);
  pending_.erase(found);
  const json::value* result = params.as_object().if_contains("result");
  // A yes/no request counts as yes only for a JSON true. A missing, null or non-boolean result is
  // a no.
  if (auto* yes_no = std::get_if<std::function<void(bool)>>(&done)) {
    (*yes_no)(result != nullptr && result->is_bool() && result->as_bool());
    return nullptr;
  }
  // Any other request waits for bytes. Only a result object with a string "data" can yield them;
  // any other result yields nullopt.
  auto& file_done = std::get<std::function<void(std::optional<std::string>)>>(done);
  std::optional<std::string> bytes;
  if (result != nullptr && result->is_object()) {
    if (const auto* data = result->as_object().if_contains("data"); data != nullptr && data->is_string()) {
      try {
        bytes = core::base64Decode(data->as_string());
      } catch (const core::CipherError&) {
        // A file that did not arrive intact counts as none chosen.
        bytes.reset();
      }
    }
  }
  file_done(std::move(bytes));
  return nullptr;
}

json::value BridgePlatform::notificationClicked(const json::value& params) {
  if (!params.is_object()) throw core::BridgeError("platform.notificationClicked needs an object");
  const auto& fields = params.as_object();
  // A missing click_data is passed as null, and a non-string action_id as an empty string.
  json::value click_data = fields.contains("click_data") ? fields.at("click_data") : json::value();
  std::string action_id;
  if (const auto* action = fields.if_contains("action_id"); action != nullptr && action->is_string()) {
    action_id = std::string(action->as_string());
  }
  // The handler is copied under the lock and called outside it. A handler that calls
  // setNotificationHandler would otherwise try to take the same mutex a second time.
  std::function<void(json::value, std::string)> handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  if (handler) handler(std::move(click_data), std::move(action_id));
  return nullptr;
}

}  // namespace velmora::client
