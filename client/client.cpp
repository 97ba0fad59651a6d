#include "client/client.h"

#include <boost/json.hpp>
#include <future>

#include "assets/asset_table.h"
#include "core/router/route_table.h"
#include "core/screens/splash.h"
#include "i18n/catalogue_assets.h"

namespace velmora::client {

namespace json = boost::json;

Client::Client(const core::BuildSettings& settings)
    : bridge_(loop_),
      catalogue_(std::make_unique<i18n::MessageCatalogue>(
          i18n::loadCatalogueFromAssets(assets::AssetTable::embedded()))) {
  core::AppHooks hooks;
  // The page gets the current language's texts with English filled into the gaps.
  hooks.catalogue = [this] { return json::value(catalogue_->exportFor(catalogue_->currentLanguage())); };
  hooks.language = [this] { return catalogue_->currentLanguage(); };
  // The app and its screens belong to the loop thread: build them there and wait.
  std::promise<void> ready;
  loop_.post([&] {
    app_ = std::make_unique<core::App>(bridge_, settings, std::move(hooks));
    core::addClientRoutes(app_->router());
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
