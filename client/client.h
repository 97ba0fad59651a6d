#pragma once

// Puts the client together: the core loop, the bridge, the catalogue, the platform services and one
// Runtime (a run between two restarts). The desktop host and velmora-web both run exactly this; only the
// transport of the bridge and the platform services differ.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"
#include "core/media/media_cache.h"
#include "core/platform/platform.h"
#include "core/runtime/core_loop.h"
#include "i18n/catalogue.h"
#include "messaging/screening/screening_worker.h"

namespace velmora::core {
struct Context;
}
namespace velmora::realtime {
class PushProvider;
}

namespace velmora::client {

class Runtime;

struct ClientOptions {
  std::filesystem::path data_dir;  // empty: the XDG data directory of the application
  std::string store_platform = "web";
  // Built once, on the loop thread. Empty: a platform without dialogs (every dialog is cancelled).
  std::function<std::unique_ptr<core::Platform>(core::Bridge&)> make_platform;
  // The push provider of every run. Empty: the one this build uses (realtime::makePushProvider).
  std::function<std::unique_ptr<realtime::PushProvider>(core::Context&)> make_push_provider;
};

class Client {
 public:
  explicit Client(const core::BuildSettings& settings = core::BuildSettings::compiled(), ClientOptions options = {});
  ~Client();

  core::Bridge& bridge() { return bridge_; }
  core::CoreLoop& loop() { return loop_; }
  core::Platform& platform() { return *platform_; }
  // Loop thread only; replaced by every restart.
  Runtime& runtime() { return *runtime_; }
  // Loop thread. Ends the current run and boots a new one; the page reloads at `path`.
  void restart(std::string path);
  int restarts() const { return restarts_; }
  // Loop thread. A catalogue text in the current language (for the host's own dialogs).
  std::string translate(std::string_view key) const { return catalogue_->translate(key); }
  // Any thread. The page's request for a cached picture ("/media/<key>"): `done` gets the answer exactly
  // once, on the loop thread (kUnknown when the run ended meanwhile).
  void media(std::string key, std::function<void(core::MediaAnswer)> done);

 private:
  void boot(std::string launch_path = "/");

  const core::BuildSettings& settings_;
  ClientOptions options_;
  core::CoreLoop loop_;
  core::Bridge bridge_;
  std::unique_ptr<i18n::MessageCatalogue> catalogue_;  // loop thread after construction
  std::unique_ptr<core::Platform> platform_;
  // The text screening thread lives as long as the process's client, across restarts.
  messaging::ScreeningWorker screening_{assets::AssetTable::embedded()};
  std::unique_ptr<Runtime> runtime_;
  int restarts_ = 0;
};

// Dialogs cancelled, confirmations refused, nothing opened or shown: for tests and a client without a user.
class HeadlessPlatform : public core::Platform {
 public:
  void saveFile(std::string, std::string, std::function<void(bool)> done) override { done(false); }
  void openFile(std::string, std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void confirmUser(std::string, std::string, std::function<void(bool)> done) override { done(false); }
  void openExternal(std::string) override {}
  void showNotification(core::DesktopNotification) override {}
  void setNotificationHandler(std::function<void(boost::json::value, std::string)>) override {}
};

}  // namespace velmora::client
