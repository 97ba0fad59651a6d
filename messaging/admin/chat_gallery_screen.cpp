/*
 * Shows a chat's media in four kinds, one tab at a time. start restores the remembered tab,
 * publishes the tab list and launches load. load walks the kinds in order, taking each from its
 * cache key or from the server and writing fetched lists back. publish turns the chosen kind into
 * day groups with picture or media addresses. load fills kinds_, while publish and act only read
 * it, so switching tabs needs no fetch.
 */
#include "messaging/admin/chat_gallery_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/store/secure_store.h"
#include "messaging/admin/chat_admin_rules.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

namespace {

// The three arrays are parallel: index i names a kind, its cache suffix and its tab label, and
// kinds_[i] holds that kind's entries.
constexpr std::array<const char*, 4> kKinds{"image", "video", "audio", "file"};
constexpr std::array<const char*, 4> kCacheSuffix{"gallery_images", "gallery_videos", "gallery_audios",
                                                  "gallery_files"};
constexpr std::array<const char*, 4> kLabels{"chatgallery.chatgallery.photo", "chatgallery.chatgallery.video",
                                             "chatgallery.chatgallery.audios",
                                             "chatgallery.chatgallery.files"};

// Unknown names map to index 0, so a stale stored tab or a bad "tab" argument falls back to
// "image".
std::size_t indexOf(std::string_view kind) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kind == kKinds[i]) return i;
  }
  return 0;
}

}  // namespace

ChatGalleryScreen::ChatGalleryScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const i18n::DateFormatter& dates,
                                     const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatGalleryRoute), cc_(cc), dates_(dates) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

void ChatGalleryScreen::start() {
  setState("title", "chatgallery.chatgallery.chat_gallery");
  if (auto remembered = cc_.context.store.plain().get(kChatGalleryTabKey);
      remembered && remembered->is_string()) {
    tab_ = kKinds[indexOf(remembered->as_string())];
  }
  json::array tabs;
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    tabs.emplace_back(json::object{{"name", kKinds[i]}, {"label", kLabels[i]}});
  setState("tabs", std::move(tabs));
  setState("tab", json::string(tab_));
  setState("loaded", false);
  listReset("groups", {});
  run(load(false), "loading the chat gallery failed");
}

Task<void> ChatGalleryScreen::load(bool from_server) {
  const auto alive = signal().watch();
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    const auto cache_key = chatKey(chat_id_, kCacheSuffix[i]);
    json::value entries;
    // On refresh the cache read is skipped, so entries stays null and the fetch below always runs.
    if (!from_server) entries = co_await cc_.context.store.read(cache_key);
    if (alive.aborted()) co_return;
    if (!entries.is_array()) {
      try {
        auto fetched = co_await chatGallery(cc_.context, chat_id_, kKinds[i], signal());
        if (alive.aborted()) co_return;
        if (fetched) {
          entries = *fetched;
          co_await cc_.context.store.write(cache_key, entries);
          if (alive.aborted()) co_return;
        }
      } catch (const std::exception& e) {
        // Only server failures are logged here, and the loop goes on with the next kind; any other
        // exception propagates out of load.
        if (!core::isServerFailure(std::current_exception())) throw;
        if (alive.aborted()) co_return;
        cc_.context.log(json::object{{"error", e.what()}, {"kind", kKinds[i]}},
                        "loading a gallery kind failed");
      }
    }
    // A failed or empty fetch leaves kinds_[i] as it was, so a refresh that fails keeps showing
    // the earlier list.
    if (entries.is_array()) kinds_[i] = entries.as_array();
    // The chosen tab is published as soon as its own kind is ready, before the remaining kinds
    // have loaded.
    if (kKinds[i] == tab_) publish();
  }
  setState("loaded", true);
  publish();
}

void ChatGalleryScreen::publish() {
  const auto index = indexOf(tab_);
  auto groups = galleryGroups(kinds_[index], dates_);
  // Pictures through the picture cache, streamed media from their address.
  for (auto& g : groups) {
    for (auto& item : g.as_object()["items"].as_array()) {
      auto& o = item.as_object();
      const auto file = textMember(o, "file");
      o["url"] = tab_ == "image" ? cc_.context.picture(file) : cc_.context.mediaAddress(file);
      o["poster"] = cc_.context.picture(textMember(o, "poster"));
    }
  }
  listReset("groups", std::move(groups));
}

Task<json::value> ChatGalleryScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    tab_ = kKinds[indexOf(textMember(a, "name"))];
    cc_.context.store.plain().set(kChatGalleryTabKey, json::string(tab_));
    setState("tab", json::string(tab_));
    publish();
  } else if (action == "refresh") {
    // Refresh fetches all four kinds again and republishes; the shared_from_this above keeps the
    // screen alive while this waits.
    co_await load(true);
  } else {
    throw core::BridgeError("unknown gallery action " + action);
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
