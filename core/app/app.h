#pragma once

// The client's composition point on the core side: owns navigation and the current screen and answers the
// bridge's app.*, nav.* and screen.* methods. Subsystems register their screens here; the core itself knows
// none of them.

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app/build_settings.h"
#include "core/bridge/bridge.h"
#include "core/router/router.h"
#include "core/screens/view_model.h"

namespace velmora::core {

struct AppHooks {
  // The catalogue the page should use (current language merged over English), as JSON.
  std::function<boost::json::value()> catalogue;
  std::function<std::string()> language;
  std::function<std::string()> theme;
  // Runs before a navigation takes effect (custom time offset, current language, ...).
  std::function<void(const Location&)> before_navigation;
};

class App : public ScreenPublisher {
 public:
  App(Bridge& bridge, const BuildSettings& settings, AppHooks hooks = {});
  ~App() override;

  Router& router() { return router_; }
  void registerScreen(std::string route_name, ViewModelFactory factory);

  // Loop thread. Shows `target` (path with optional query and fragment).
  void navigate(const std::string& target, bool replace);
  void back();

  const std::string& currentPath() const { return current_path_; }
  ViewModel* currentScreen() const { return screen_.get(); }
  void setLaunchPath(std::string path) { launch_path_ = std::move(path); }

  void publish(std::string_view event, boost::json::value data) override;

 private:
  void registerMethods();

  Bridge& bridge_;
  const BuildSettings& settings_;
  AppHooks hooks_;
  Router router_;
  std::map<std::string, ViewModelFactory, std::less<>> factories_;
  std::vector<std::string> history_;
  std::string current_path_;
  std::string launch_path_ = "/";
  std::shared_ptr<ViewModel> screen_;
  bool visible_ = true;
};

// Route names without a screen of their own yet are shown by this one; it only names its route.
class PlaceholderScreen : public ViewModel {
 public:
  PlaceholderScreen(boost::asio::any_io_executor ex, ScreenPublisher& publisher, std::string route_name);
  void start() override;
};

}  // namespace velmora::core
