/*
 * Keeps a screen's scalar state and keyed lists and turns changes into publisher events. setState
 * marks the state dirty and posts at most one flush per loop turn, so several changes leave as one
 * "screen.state" snapshot; list calls update the copy in lists_ and publish their operation at
 * once. Once the signal has fired, through end() or destruction, the publishing methods return
 * early, and run() binds tasks to that same signal.
 */
#include "core/screens/view_model.h"

#include <boost/asio/post.hpp>
#include <boost/json.hpp>

#include "core/bridge/bridge.h"

namespace velmora::core {

namespace json = boost::json;

namespace {

// An object is keyed by its "key" member; any other value is itself the key, which lets listRemove
// take bare keys. Text is used as it stands and anything else is serialized, so the number 7 and
// the text "7" both give "7".
std::string itemKey(const json::value& item) {
  const json::value* key = item.is_object() ? item.as_object().if_contains("key") : &item;
  if (!key) throw BridgeError("list item without key");
  if (key->is_string()) return std::string(key->as_string());
  return json::serialize(*key);
}

}  // namespace

ViewModel::ViewModel(boost::asio::any_io_executor ex, ScreenPublisher& publisher, std::string name)
    : ex_(std::move(ex)), publisher_(publisher), name_(std::move(name)) {}

void ScreenPublisher::reportFailure(std::string_view, std::string_view, std::exception_ptr) {}

ViewModel::~ViewModel() { signal_.abort(); }

void ViewModel::end() { signal_.abort(); }

// shared_from_this needs the view-model to be held by a shared_ptr; the captured pointer keeps it
// alive until the task completes.
void ViewModel::run(Task<void> task, std::string what) {
  spawn(ex_, std::move(task), signal_,
        [self = shared_from_this(), what = std::move(what)](std::exception_ptr error) {
          // A screen that ended may fail on its way out (its services went first); nobody is left to tell.
          if (!self->ended()) self->publisher_.reportFailure(self->name_, what, error);
        });
}

// The co_return makes this a coroutine, so the error surfaces when the task is awaited, not when
// act is called.
Task<json::value> ViewModel::act(std::string action, json::value) {
  throw BridgeError("unknown action " + action + " on " + name_);
  co_return nullptr;
}

void ViewModel::setState(std::string_view key, json::value value) {
  auto found = state_.find(key);
  if (ended() || (found != state_.end() && found->value() == value)) return;
  state_[key] = std::move(value);
  dirty_ = true;
  schedulePublish();
}

void ViewModel::schedulePublish() {
  if (scheduled_) return;
  scheduled_ = true;
  // Coalesce every change made during this loop turn into one snapshot.
  boost::asio::post(ex_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->flush();
  });
}

void ViewModel::flush() {
  // Cleared first so that a setState after this flush schedules a new one.
  scheduled_ = false;
  if (!dirty_ || signal_.aborted()) return;
  dirty_ = false;
  publisher_.publish("screen.state", json::object{{"screen", name_}, {"state", state_}});
}

void ViewModel::listReset(std::string_view list, json::array items) {
  if (ended()) return;
  json::object stored;
  // Built before lists_ is touched: a keyless item throws with the stored list unchanged and
  // nothing published. With duplicate keys the stored copy keeps the last item, while the
  // published array still holds them all.
  for (const auto& item : items) stored[itemKey(item)] = item;
  lists_[list] = std::move(stored);
  publisher_.publish("screen.list",
                     json::object{{"screen", name_}, {"list", list}, {"op", "reset"}, {"items", std::move(items)}});
}

void ViewModel::listUpsert(std::string_view list, json::array items) {
  if (ended()) return;
  // An absent list appears here as null and is turned into an object; an existing key is replaced
  // in place.
  auto& stored = lists_[list];
  if (!stored.is_object()) stored = json::object{};
  for (const auto& item : items) stored.as_object()[itemKey(item)] = item;
  publisher_.publish("screen.list",
                     json::object{{"screen", name_}, {"list", list}, {"op", "upsert"}, {"items", std::move(items)}});
}

void ViewModel::listRemove(std::string_view list, json::array keys) {
  if (ended()) return;
  // Unknown keys and an absent list change nothing, yet the remove operation is still published.
  if (auto* stored = lists_.if_contains(list); stored && stored->is_object()) {
    for (const auto& key : keys) stored->as_object().erase(itemKey(key));
  }
  publisher_.publish("screen.list",
                     json::object{{"screen", name_}, {"list", list}, {"op", "remove"}, {"keys", std::move(keys)}});
}

void ViewModel::republish() {
  if (ended()) return;
  publisher_.publish("screen.state", json::object{{"screen", name_}, {"state", state_}});
  for (const auto& [list, items] : lists_) {
    json::array all;
    for (const auto& [key, item] : items.as_object()) all.push_back(item);
    publisher_.publish("screen.list",
                       json::object{{"screen", name_}, {"list", list}, {"op", "reset"}, {"items", std::move(all)}});
  }
  // Clearing dirty_ makes an already posted flush return without sending the same state again.
  dirty_ = false;
}

}  // namespace velmora::core
