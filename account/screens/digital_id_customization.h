#pragma once

// "DigitalIDCustomization": the card's background colour, kept on this device only. The view sends "pick"
// {color} while the user chooses, "apply" (shown while the choice differs from the saved colour) and "reset"
// (back to the default look).

#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kDigitalIdCustomizationRoute = "DigitalIDCustomization";

// "#rgb" or "#rrggbb" (the colour picker's values); anything else is refused.
bool isCardColor(std::string_view color);

class DigitalIdCustomization : public ScreenBase {
 public:
  DigitalIdCustomization(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> load();
  void publish();

  std::string saved_;
  std::string chosen_;
};

}  // namespace velmora::account
