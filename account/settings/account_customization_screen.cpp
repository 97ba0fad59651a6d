/*
 * Lets the user pick a profile background colour, save it to the local store, or reset it. saved_
 * mirrors the stored value and chosen_ the current pick; publish derives the whole view from these
 * two. load reads the store once at start, and store writes a value and then sets both fields to
 * it.
 */
#include "account/settings/account_customization_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// Prefix of every translation key on this screen; key() appends a name to it.
constexpr const char* kGroup = "accountcustomization.accountcustomization.";
// What the picker shows while no colour is saved.
constexpr const char* kDefaultPreview = "#6c4cf1";

std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

}  // namespace

// Accepts exactly "#" followed by six hexadecimal digits in any case and returns them in lower
// case, so "#AbC123" becomes "#abc123", while "#12345g" or "abc1234" give nullopt. Lower case
// keeps the chosen_ != saved_ comparison from treating one colour in two spellings as a change.
std::optional<std::string> normalColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::string out = "#";
  for (char c : text.substr(1)) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return std::nullopt;
    out += l;
  }
  return out;
}

AccountCustomizationScreen::AccountCustomizationScreen(core::ClientContext& cc)
    : ViewModel(cc.context.executor, cc.app, kAccountCustomizationRoute), cc_(cc) {}

void AccountCustomizationScreen::start() {
  setState("title", json::string(key("profile_customization")));
  setState("labels", json::object{{"custom_background_color", key("custom_background_color")},
                                  {"current_color", key("current_color")},
                                  {"apply", key("apply")},
                                  {"reset", key("reset")}});
  publish();
  run(load(), "loading the profile background");
}

void AccountCustomizationScreen::publish() {
  setState("saved", json::string(saved_));
  // With nothing chosen the picker shows kDefaultPreview, which is never stored.
  setState("chosen", json::string(chosen_.empty() ? std::string(kDefaultPreview) : chosen_));
  setState("can_apply", !chosen_.empty() && chosen_ != saved_);
}

core::Task<void> AccountCustomizationScreen::load() {
  const auto alive = signal().watch();
  const auto stored = co_await cc_.context.store.read(kBackgroundKey);
  if (alive.aborted()) co_return;
  // Whatever is stored is shown only when it is a colour this screen could have written.
  saved_ = stored.is_string() ? normalColor(stored.as_string()).value_or("") : "";
  // A pick made before the read finished is kept rather than overwritten by the stored value.
  if (chosen_.empty()) chosen_ = saved_;
  publish();
}

core::Task<void> AccountCustomizationScreen::store(std::string color) {
  const auto alive = signal().watch();
  co_await cc_.context.store.write(kBackgroundKey, json::string(color));
  if (alive.aborted()) co_return;
  saved_ = color;
  chosen_ = color;
  publish();
}

core::Task<json::value> AccountCustomizationScreen::act(std::string action, json::value args) {
  if (action == "choose") {
    const auto* color = args.is_object() ? args.as_object().if_contains("color") : nullptr;
    auto chosen = color && color->is_string() ? normalColor(color->as_string()) : std::nullopt;
    // An invalid colour throws to the caller and leaves chosen_ unchanged.
    if (!chosen) throw core::BridgeError("a colour is \"#\" and six hexadecimal digits");
    chosen_ = *chosen;
    publish();
    co_return nullptr;
  }
  if (action == "apply") {
    // Applying an empty or unchanged colour does nothing, without a store write.
    if (chosen_.empty() || chosen_ == saved_) co_return nullptr;
    co_await store(chosen_);
    co_return nullptr;
  }
  if (action == "reset") {
    // The empty string is stored; normalColor rejects it on the next load, so saved_ stays empty
    // and the default preview shows.
    co_await store("");
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
