#pragma once

#include "core/screens/view_model.h"

namespace velmora::core {

// The first screen of every run: the logo and "Loading..." while start-up decides where to go.
class Splash : public ViewModel {
 public:
  Splash(boost::asio::any_io_executor ex, ScreenPublisher& publisher);
  void start() override;
};

}  // namespace velmora::core
