#include "client/client.h"

#include <boost/json.hpp>
#include <future>

#include "assets/asset_table.h"
#include "core/screens/splash.h"

namespace velmora::client {

namespace json = boost::json;

json::value embeddedCatalogue(const std::string& language) {
  const auto* entry = assets::AssetTable::embedded().find("/i18n/" + language + ".json");
  if (!entry) return json::object{};
  boost::system::error_code ec;
  auto parsed = json::parse(assets::decompress(*entry), ec);
  return ec ? json::value(json::object{}) : parsed;
}

Client::Client(const core::BuildSettings& settings) : bridge_(loop_) {
  core::AppHooks hooks;
  hooks.catalogue = [] { return embeddedCatalogue("en"); };
  hooks.language = [] { return std::string("en"); };
  // The app and its screens belong to the loop thread: build them there and wait.
  std::promise<void> ready;
  loop_.post([&] {
    app_ = std::make_unique<core::App>(bridge_, settings, std::move(hooks));
    app_->router().add({"/splash", "Splash", false, ""});
    app_->registerScreen("Splash", [](auto ex, core::ScreenPublisher& publisher, const core::ScreenArgs&) {
      return std::make_shared<core::Splash>(ex, publisher);
    });
    ready.set_value();
  });
  ready.get_future().wait();
}

Client::~Client() {
  std::promise<void> done;
  loop_.post([&] {
    app_.reset();
    done.set_value();
  });
  done.get_future().wait();
  loop_.stop();
}

}  // namespace velmora::client
