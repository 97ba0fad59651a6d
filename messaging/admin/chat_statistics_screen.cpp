/*
 * Shows a chat's statistics and, as the delete screen, asks whether to delete the chat. A single
 * class serves both routes; the deleting flag picks the route, the title and whether "yes" does
 * anything. start launches load, which takes the statistics from the cache or fetches and caches
 * them. act runs remove on "yes", which deletes the chat and leaves for the chat list.
 */
#include "messaging/admin/chat_statistics_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/admin/chat_admin_rules.h"
#include "messaging/chat_cache.h"
#include "messaging/chats_api.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

ChatStatisticsScreen::ChatStatisticsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                           core::ClientContext& cc, const i18n::DateFormatter& dates,
                                           const core::ScreenArgs& args, bool deleting)
    : ViewModel(std::move(ex), publisher, deleting ? kDeleteChatRoute : kChatStatisticsRoute),
      cc_(cc),
      dates_(dates),
      deleting_(deleting) {
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

void ChatStatisticsScreen::start() {
  setState("title",
           deleting_ ? "deletechat.deletechat.delete_chat" : "chatstatistics.chatstatistics.chat_statistics");
  setState("deleting", deleting_);
  setState("statistics", nullptr);
  setState("busy", false);
  run(load(), "loading the chat statistics failed");
}

Task<void> ChatStatisticsScreen::load() {
  const auto alive = signal().watch();
  const auto cache_key = chatKey(chat_id_, "statistics");
  json::value statistics = co_await cc_.context.store.read(cache_key);
  if (alive.aborted()) co_return;
  // The server is asked only when the cache holds no object; this screen has no refresh action
  // that bypasses the cache.
  if (!statistics.is_object()) {
    try {
      auto fetched = co_await chatStatistics(cc_.context, chat_id_, signal());
      if (alive.aborted()) co_return;
      if (fetched && fetched->is_object()) {
        statistics = *fetched;
        co_await cc_.context.store.write(cache_key, statistics);
        if (alive.aborted()) co_return;
      }
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                      "loading the chat statistics failed");
    }
  }
  // When neither the cache nor the server gives an object, "statistics" stays null as set in
  // start.
  if (statistics.is_object()) {
    auto shown = statisticsView(statistics.as_object(), dates_);
    // The avatar from the built view is turned into an address through the picture cache.
    shown["avatar"] = cc_.context.picture(shown.at("avatar").as_string());
    setState("statistics", std::move(shown));
  }
}

Task<void> ChatStatisticsScreen::remove() {
  // Deleting works only on the delete route, and busy_ keeps a repeated "yes" from sending a
  // second request while one is running.
  if (!deleting_ || busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  setState("busy", true);
  std::optional<json::value> done;
  try {
    done = co_await deleteChat(cc_.context, chat_id_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "deleting the chat failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  setState("busy", false);
  // A failed or empty delete just clears busy and stays on the screen; on success the app goes to
  // the chat list and then calls forgetHistory.
  if (!done) co_return;
  cc_.app.navigate("/chats", true);
  cc_.app.forgetHistory();
}

Task<json::value> ChatStatisticsScreen::act(std::string action, json::value) {
  auto self = shared_from_this();
  if (action == "yes") {
    co_await remove();
  } else if (action == "no") {
    cc_.app.back();
  } else {
    throw core::BridgeError("unknown chat statistics action " + action);
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
