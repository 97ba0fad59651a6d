#pragma once

// The platform services of velmora-web: the page itself answers them. Every request becomes the bridge event
// "platform.request" {id, kind, ...}; the page answers with the bridge method "platform.answer" {id, result}
// and reports notification clicks with "platform.notificationClicked" {click_data, action_id}.
//
//   save     {id, kind, name, type, data}  -> result true when the page offered the download
//   open     {id, kind, title}             -> result {name, data} or null when nothing was chosen
//   confirm  {id, kind, title, message}    -> result true when confirmed
//   external {kind, url}                   (no answer)
//   notify   {kind, id, title, body, click_data, buttons: [{action_id, label}]} (no answer)
//
// File bytes travel as standard Base64 in `data`.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/bridge/bridge.h"
#include "core/platform/platform.h"

namespace velmora::client {

class BridgePlatform : public core::Platform {
 public:
  // Registers the bridge methods; call on the loop thread before the page connects. `bridge` must outlive
  // this.
  explicit BridgePlatform(core::Bridge& bridge);

  // Any thread; the request goes out on the loop.
  void saveFile(std::string suggested_name, std::string bytes, std::function<void(bool saved)> done) override;
  void openFile(std::string title, std::function<void(std::optional<std::string> bytes)> done) override;
  void confirmUser(std::string title, std::string message, std::function<void(bool confirmed)> done) override;
  void openExternal(std::string url) override;
  void showNotification(core::DesktopNotification notification) override;
  void setNotificationHandler(
      std::function<void(boost::json::value click_data, std::string action_id)> handler) override;

 private:
  using Done = std::variant<std::function<void(bool)>, std::function<void(std::optional<std::string>)>>;
  void request(std::string kind, boost::json::object fields, std::optional<Done> done);
  boost::json::value answer(const boost::json::value& params);
  boost::json::value notificationClicked(const boost::json::value& params);

  core::Bridge& bridge_;
  // Loop thread only.
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, Done> pending_;
  std::mutex handler_mutex_;
  std::function<void(boost::json::value, std::string)> handler_;
};

}  // namespace velmora::client
