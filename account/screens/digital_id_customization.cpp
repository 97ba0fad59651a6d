/*
 * Lets the user choose the card's background colour and keeps it in the local store. load puts the
 * saved colour into both saved_ and chosen_. "pick" changes only chosen_. "apply" or "reset"
 * writes chosen_ or an empty string and makes both equal, so the published "apply" flag is true
 * exactly while an unsaved pick exists.
 */
#include "account/screens/digital_id_customization.h"

#include <boost/json.hpp>
#include <cctype>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"

namespace velmora::account {

namespace {

json::string text(std::string_view name) { return key("digitalidcustomization", name); }

}  // namespace

bool isCardColor(std::string_view color) {
  // Only '#' plus 3 or 6 hex digits passes: "#0a0" and "#00aa00" do, "00aa00" (no '#') and "#0a0a"
  // (size 5) don't.
  if ((color.size() != 4 && color.size() != 7) || color[0] != '#') return false;
  for (char c : color.substr(1)) {
    // The cast to unsigned char keeps isxdigit defined for bytes above 127.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

DigitalIdCustomization::DigitalIdCustomization(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                               core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kDigitalIdCustomizationRoute) {}

void DigitalIdCustomization::start() {
  setState("title", text("digital_id_customization"));
  setState("apply_text", text("apply"));
  setState("reset_text", text("reset"));
  run(load(), "loading the card colour failed");
}

Task<void> DigitalIdCustomization::load() {
  auto self = shared_from_this();
  saved_ = co_await storedText(keys::kDigitalIdBackground);
  if (signal().aborted()) co_return;
  chosen_ = saved_;
  publish();
}

void DigitalIdCustomization::publish() {
  setState("color", json::string(chosen_));
  setState("saved", json::string(saved_));
  setState("apply", chosen_ != saved_);
}

Task<json::value> DigitalIdCustomization::act(std::string action, json::value args) {
  if (action == "pick") {
    auto color = textArg(args, "color");
    if (!isCardColor(color)) throw core::BridgeError("not a colour: " + color);
    chosen_ = std::move(color);
    publish();
    co_return nullptr;
  }
  if (action == "apply" || action == "reset") {
    // Reset stores an empty string, which also clears the pick, so "apply" turns false.
    const std::string value = action == "apply" ? chosen_ : std::string();
    co_await ctx().store.write(keys::kDigitalIdBackground, json::string(value));
    if (signal().aborted()) co_return nullptr;
    saved_ = chosen_ = value;
    publish();
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
