#pragma once

// "AccountCustomization" ("/account/customization"): the profile's background colour, local to this
// device ("stored_account_background", "" for the default). The view's colour picker previews a colour;
// "Apply" appears while it differs from the saved one and stores it; "Reset" stores "".
//
// State: "title", "saved" (the stored colour or ""), "chosen" (the previewed colour), "can_apply".
// Actions: "choose" {color: "#rrggbb"}, "apply", "reset".

#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::account {

inline constexpr const char* kAccountCustomizationRoute = "AccountCustomization";
inline constexpr const char* kBackgroundKey = "stored_account_background";

// "#" and six hexadecimal digits, written in lower case; nothing for anything else.
std::optional<std::string> normalColor(std::string_view text);

class AccountCustomizationScreen : public core::ViewModel {
 public:
  explicit AccountCustomizationScreen(core::ClientContext& cc);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> store(std::string color);
  void publish();

  core::ClientContext& cc_;
  std::string saved_;
  std::string chosen_;
};

}  // namespace velmora::account
