#include "core/app/app.h"

#include <boost/json.hpp>

namespace velmora::core {

namespace json = boost::json;

namespace {

std::string textParam(const json::value& params, std::string_view name) {
  if (params.is_object()) {
    if (auto* v = params.as_object().if_contains(name); v && v->is_string()) return std::string(v->as_string());
  }
  throw BridgeError("missing text parameter " + std::string(name));
}

bool boolParam(const json::value& params, std::string_view name) {
  if (params.is_object()) {
    if (auto* v = params.as_object().if_contains(name); v && v->is_bool()) return v->as_bool();
  }
  return false;
}

}  // namespace

PlaceholderScreen::PlaceholderScreen(boost::asio::any_io_executor ex, ScreenPublisher& publisher,
                                     std::string route_name)
    : ViewModel(std::move(ex), publisher, std::move(route_name)) {}

void PlaceholderScreen::start() { setState("route", boost::json::string(name())); }

App::App(Bridge& bridge, const BuildSettings& settings, AppHooks hooks)
    : bridge_(bridge), settings_(settings), hooks_(std::move(hooks)) {
  registerMethods();
}

App::~App() {
  // A task may still hold a screen; ending it here keeps it from publishing into the App that goes now.
  if (screen_) screen_->end();
  for (auto& [name, model] : shell_) model->end();
  screen_.reset();
}

void App::registerScreen(std::string route_name, ViewModelFactory factory) {
  factories_[std::move(route_name)] = std::move(factory);
}

void App::addShellModel(std::shared_ptr<ViewModel> model) {
  auto name = model->name();
  shell_[std::move(name)] = std::move(model);
}

ViewModel* App::shellModel(std::string_view name) const {
  auto it = shell_.find(name);
  return it == shell_.end() ? nullptr : it->second.get();
}

void App::toast(std::string text, int duration_ms) {
  bridge_.emit("ui.toast", json::object{{"message", std::move(text)}, {"duration", duration_ms}});
}

void App::alert(json::object alert) { bridge_.emit("ui.alert", std::move(alert)); }

void App::sheet(json::object sheet) { bridge_.emit("ui.sheet", std::move(sheet)); }

void App::publish(std::string_view event, json::value data) { bridge_.emit(event, std::move(data)); }

void App::reportFailure(std::string_view screen, std::string_view what, std::exception_ptr error) {
  if (hooks_.failure) hooks_.failure(screen, what, error);
}

void App::navigate(const std::string& target, bool replace) {
  Location location = parseLocation(target.empty() ? "/" : target);
  // Redirects may chain, but never forever.
  for (int hops = 0; hops < 8; ++hops) {
    auto found = router_.match(location.path);
    if (!found || found->route->redirect_to.empty()) break;
    location = parseLocation(found->route->redirect_to);
  }
  if (hooks_.before_navigation) hooks_.before_navigation(location);

  auto found = router_.match(location.path);
  const std::string name = found ? found->route->name : "NotFound";
  ScreenArgs args{location.path, found ? found->params : json::object{}, location.query, location.fragment};

  // Leaving a screen ends its requests, timers and channels before the next one starts, also when a task
  // still holds it.
  if (screen_) screen_->end();
  screen_.reset();
  if (replace && !history_.empty()) history_.pop_back();
  history_.push_back(location.full());
  current_path_ = location.full();
  current_name_ = name;

  auto factory = factories_.find(name);
  screen_ = factory != factories_.end()
                ? factory->second(bridge_.loop().executor(), *this, args)
                : std::make_shared<PlaceholderScreen>(bridge_.loop().executor(), *this, name);
  bridge_.emit("nav.changed", json::object{{"path", location.path},
                                           {"name", name},
                                           {"params", args.params},
                                           {"query", args.query},
                                           {"fragment", args.fragment},
                                           {"screen", screen_->name()}});
  screen_->start();
  // A rule may navigate again; it then runs the rules itself, so stop on a path that is no longer current.
  const auto path = current_path_;
  for (auto& fn : after_navigation_) {
    if (current_path_ != path) break;
    fn(path, name);
  }
}

void App::replaceAddress(const std::string& target) {
  const Location location = parseLocation(target);
  const auto found = router_.match(location.path);
  if (!found || found->route->name != current_name_) return;
  current_path_ = location.full();
  if (!history_.empty()) history_.back() = current_path_;
}

void App::back() {
  if (history_.size() < 2) return;
  history_.pop_back();
  auto previous = history_.back();
  history_.pop_back();
  navigate(previous, false);
}

void App::registerMethods() {
  bridge_.registerMethod("app.hello", [this](json::value) -> Task<json::value> {
    // A copy: a restart may end this app (and its hooks) while the greeting waits.
    if (auto ready = hooks_.ready) co_await ready();
    json::object hello{
        {"version", settings_.version},
        {"build", settings_.isTestBuild() ? "test" : "production"},
        {"language", hooks_.language ? hooks_.language() : "en"},
        {"catalogue", hooks_.catalogue ? hooks_.catalogue() : json::object{}},
        {"theme", hooks_.theme ? hooks_.theme() : "auto"},
        {"launch", current_path_.empty() ? launch_path_ : current_path_},
    };
    co_return hello;
  });
  bridge_.registerMethod("app.visibility", [this](json::value params) -> Task<json::value> {
    const bool visible = boolParam(params, "visible");
    const bool changed = visible != visible_;
    visible_ = visible;
    if (changed && hooks_.visibility) hooks_.visibility(visible);
    co_return nullptr;
  });
  bridge_.registerMethod("nav.go", [this](json::value params) -> Task<json::value> {
    navigate(textParam(params, "path"), boolParam(params, "replace"));
    co_return json::object{{"path", current_path_}};
  });
  bridge_.registerMethod("nav.back", [this](json::value) -> Task<json::value> {
    back();
    co_return json::object{{"path", current_path_}};
  });
  bridge_.registerMethod("screen.act", [this](json::value params) -> Task<json::value> {
    const auto screen = textParam(params, "screen");
    const auto action = textParam(params, "action");
    std::shared_ptr<ViewModel> keep;
    if (auto shell = shell_.find(screen); shell != shell_.end()) {
      // The shell asks its own models for their state again with "subscribe"; a routed screen may have an
      // action of that name (a paid blog's), so only the shell's models take it that way.
      if (action == "subscribe") {
        shell->second->republish();
        co_return nullptr;
      }
      keep = shell->second;
    } else if (screen_ && screen_->name() == screen) {
      keep = screen_;
    } else {
      // The view may still send for a screen that was just left; that input has nowhere to go.
      throw BridgeError("screen " + screen + " is not shown");
    }
    json::value args = params.as_object().contains("args") ? params.as_object().at("args") : json::value();
    co_return co_await keep->act(action, std::move(args));
  });
}

}  // namespace velmora::core
