#include "core/screens/splash.h"

namespace velmora::core {

Splash::Splash(boost::asio::any_io_executor ex, ScreenPublisher& publisher)
    : ViewModel(std::move(ex), publisher, "Splash") {}

void Splash::start() {
  setState("logo", "/images/logo.svg");
  setState("message", "splash.splash.loading");
}

}  // namespace velmora::core
