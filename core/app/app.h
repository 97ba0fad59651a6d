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
  // Awaited before the page is greeted: the client has finished booting (or failed to; then it throws).
  std::function<Task<void>()> ready;
  // The window became visible (true) or hidden (false).
  std::function<void(bool visible)> visibility;
  // A screen's task failed: `what` was being done on `screen`.
  std::function<void(std::string_view screen, std::string_view what, std::exception_ptr error)> failure;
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
  // Changes the shown screen's address without showing the screen again (a screen that settled one of its
  // parameters, as the call screen does with the room it made): history and the current path follow. An
  // address of another route is ignored.
  void replaceAddress(const std::string& target);
  // Whether back() has a screen to return to.
  bool canGoBack() const { return history_.size() >= 2; }
  // Keeps only the shown screen in the history: going back cannot return to what came before.
  void forgetHistory() {
    history_.clear();
    if (!current_path_.empty()) history_.push_back(current_path_);
  }

  // Long-lived view-models of the shell (menus, audio bar, debug console). They live as long as the App and
  // screen.act reaches them by name, whatever screen is shown.
  void addShellModel(std::shared_ptr<ViewModel> model);
  ViewModel* shellModel(std::string_view name) const;

  // Messages the view shows over any screen: a toast (5000 ms unless told otherwise) and an alert
  // {header, message, buttons: [{text, role?}]}; texts are catalogue keys or ready texts.
  void toast(std::string text, int duration_ms = 5000);
  void alert(boost::json::object alert);
  // An action sheet {header?, screen, buttons: [{text, action?, role?}]}: the chosen button's action comes
  // back to `screen` as screen.act; a "cancel" role only closes it.
  void sheet(boost::json::object sheet);

  // Called after every navigation with the new full path (menus, audio player, session rules).
  void onNavigated(std::function<void(const std::string& full_path, const std::string& route_name)> fn) {
    after_navigation_.push_back(std::move(fn));
  }

  const std::string& currentPath() const { return current_path_; }
  const std::string& currentRouteName() const { return current_name_; }
  ViewModel* currentScreen() const { return screen_.get(); }
  void setLaunchPath(std::string path) { launch_path_ = std::move(path); }
  bool visible() const { return visible_; }

  void publish(std::string_view event, boost::json::value data) override;
  void reportFailure(std::string_view screen, std::string_view what, std::exception_ptr error) override;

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
  std::string current_name_;
  std::shared_ptr<ViewModel> screen_;
  std::map<std::string, std::shared_ptr<ViewModel>, std::less<>> shell_;
  std::vector<std::function<void(const std::string&, const std::string&)>> after_navigation_;
  bool visible_ = true;
};

// Route names without a screen of their own yet are shown by this one; it only names its route.
class PlaceholderScreen : public ViewModel {
 public:
  PlaceholderScreen(boost::asio::any_io_executor ex, ScreenPublisher& publisher, std::string route_name);
  void start() override;
};

}  // namespace velmora::core
