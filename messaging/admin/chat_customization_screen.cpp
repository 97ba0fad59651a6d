/*
 * Backs the chat customisation screen. load reads the stored background, shows it, then fills
 * images_ from the chat's gallery, and publish derives the whole view from current_, chosen_ and
 * images_. The "pick" action only moves chosen_, while "apply" and "reset" write through store,
 * which updates both fields after the write. Each await is followed by an aborted check, so a
 * closed screen stops touching its state.
 */
#include "messaging/admin/chat_customization_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

json::value backgroundView(const json::value& stored,
                           const std::function<std::string(std::string_view)>& picture) {
  if (!stored.is_string() || stored.as_string().empty()) return nullptr;
  const std::string_view text = stored.as_string();
  if (text.find("https://") != std::string_view::npos) return json::object{{"image", picture(text)}};
  return json::object{{"color", stored}};
}

bool isColorText(std::string_view text) {
  // Example: "#1a2B3c" passes, "#fff" fails on length, and "#12345g" fails on its last character.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

ChatCustomizationScreen::ChatCustomizationScreen(boost::asio::any_io_executor ex,
                                                 core::ScreenPublisher& publisher, core::ClientContext& cc,
                                                 const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatCustomizationRoute), cc_(cc) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

void ChatCustomizationScreen::start() {
  setState("title", "chatcustomization.chatcustomization.chat_customization");
  publish();
  run(load(), "loading the chat background failed");
}

Task<void> ChatCustomizationScreen::load() {
  const auto alive = signal().watch();
  current_ = screen::textOf(co_await cc_.context.store.read(chatKey(chat_id_, "background")));
  if (alive.aborted()) co_return;
  // Publishing here shows the stored background before the gallery request finishes.
  chosen_ = current_;
  publish();
  try {
    auto images = co_await chatGallery(cc_.context, chat_id_, "image", signal());
    if (alive.aborted() || !images) co_return;
    images_.clear();
    for (const auto& i : *images) {
      const auto file = i.is_object() ? textMember(i.as_object(), "file") : std::string();
      // Only https addresses are offered, which also keeps an empty string out of images_, so
      // "pick" with an empty image never matches.
      if (file.starts_with("https://")) images_.emplace_back(json::string(file));
    }
  } catch (const std::exception& e) {
    // Only server failures are logged and swallowed, leaving the previous images in place; any
    // other error propagates.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the background pictures failed");
  }
  publish();
}

void ChatCustomizationScreen::publish() {
  const auto picture = [this](std::string_view a) { return cc_.context.picture(a); };
  json::array images;
  for (const auto& i : images_) {
    images.emplace_back(json::object{{"url", i},
                                     {"shown", picture(i.as_string())},
                                     {"active", i.as_string() == current_},
                                     {"chosen", i.as_string() == chosen_}});
  }
  setState("current", backgroundView(json::string(current_), picture));
  // When chosen_ is a picture or empty, the colour picker shows white.
  setState("color", isColorText(chosen_) ? json::value(json::string(chosen_)) : json::value("#ffffff"));
  setState("images", std::move(images));
  setState("apply_enabled", chosen_ != current_);
}

Task<void> ChatCustomizationScreen::store(std::string value) {
  const auto alive = signal().watch();
  json::value stored = json::string(value);
  co_await cc_.context.store.write(chatKey(chat_id_, "background"), std::move(stored));
  if (alive.aborted()) co_return;
  // Both fields take the value only after the write completes, so apply_enabled turns false.
  current_ = value;
  chosen_ = value;
  publish();
}

Task<json::value> ChatCustomizationScreen::act(std::string action, json::value args) {
  // Holding a shared pointer keeps the screen alive across the awaits below.
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "pick") {
    const auto color = textMember(a, "color");
    const auto image = textMember(a, "image");
    // A valid colour wins over an image when both are given; an image must be one of the offered
    // gallery addresses, else the action is rejected.
    if (isColorText(color)) {
      chosen_ = color;
    } else if (std::any_of(images_.begin(), images_.end(),
                           [&](const json::value& i) { return i.as_string() == image; })) {
      chosen_ = image;
    } else {
      throw core::BridgeError("not a background this screen offers");
    }
    publish();
  } else if (action == "apply") {
    co_await store(chosen_);
  } else if (action == "reset") {
    co_await store("");
  } else {
    throw core::BridgeError("unknown customization action " + action);
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
