#pragma once

// The page's side of the bridge for the client's integration tests: calls methods the way the view does and
// records every event the client emits.

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/runtime.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client::test_page {

using Match = std::function<bool(const boost::json::object&)>;

inline bool isText(const boost::json::value& value, std::string_view text) {
  return value.is_string() && value.as_string() == text;
}

class Page {
 public:
  // The sink shares the recorded events: the client may still emit after this page is gone.
  explicit Page(Client& client) : client_(client) {
    client_.bridge().setEventSink([seen = seen_](std::string text) {
      std::lock_guard lock(seen->mutex);
      seen->events.push_back(boost::json::parse(text).as_object());
      seen->changed.notify_all();
    });
  }

  // A guard against hanging, not a time limit: registration and sign-in generate 4096-bit key pairs.
  boost::json::value call(const std::string& method, boost::json::object params = {}) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    client_.bridge().receive(
        boost::json::serialize(boost::json::object{{"id", ++id_}, {"method", method}, {"params", params}}),
        [answer](std::string text) { answer->set_value(std::move(text)); });
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      throw std::runtime_error(method + " got no answer");
    }
    auto reply = boost::json::parse(future.get()).as_object();
    if (reply.contains("error")) throw std::runtime_error(boost::json::serialize(reply.at("error")));
    return reply.at("result");
  }

  boost::json::value act(const std::string& screen, const std::string& action,
                         boost::json::object args = {}) {
    return call("screen.act", {{"screen", screen}, {"action", action}, {"args", std::move(args)}});
  }

  // Waits for an event satisfying `match`, seen since the page was made; a guard against hanging only.
  // Throws after a minute, naming the waiting line and the last event that came.
  boost::json::object waitFor(const Match& match, std::source_location where = std::source_location::current()) {
    return waitFor(0, match, where);
  }

  // The number of events seen so far: a mark to wait for what comes after it.
  std::size_t mark() {
    std::lock_guard lock(seen_->mutex);
    return seen_->events.size();
  }

  // As above, among the events that came after `since` (a mark()).
  boost::json::object waitFor(std::size_t since, const Match& match,
                              std::source_location where = std::source_location::current()) {
    std::unique_lock lock(seen_->mutex);
    boost::json::object found;
    const bool ok = seen_->changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (std::size_t i = since; i < seen_->events.size(); ++i) {
        if (match(seen_->events[i])) {
          found = seen_->events[i];
          return true;
        }
      }
      return false;
    });
    if (!ok) {
      std::string last = seen_->events.empty() ? "none" : boost::json::serialize(seen_->events.back());
      if (last.size() > 600) last = last.substr(0, 600) + "...";
      throw std::runtime_error("expected event never came (waited at " + std::string(where.file_name()) + ":" +
                               std::to_string(where.line()) + "; last event " + last + ")");
    }
    return found;
  }

  boost::json::object waitForPath(const std::string& path,
                                  std::source_location where = std::source_location::current()) {
    return waitFor(
        [&](const boost::json::object& e) {
          return e.at("event") == "nav.changed" && isText(e.at("data").as_object().at("path"), path);
        },
        where);
  }

  // The first published state of `screen` that satisfies `match` (an earlier one may satisfy it already).
  boost::json::object waitForState(const std::string& screen, const Match& match,
                                   std::source_location where = std::source_location::current()) {
    return waitForState(0, screen, match, where);
  }

  // As above, among the states published after `since` (a mark()).
  boost::json::object waitForState(std::size_t since, const std::string& screen, const Match& match,
                                   std::source_location where = std::source_location::current()) {
    return waitFor(
               since,
               [&](const boost::json::object& e) {
                 if (e.at("event") != "screen.state") return false;
                 const auto& data = e.at("data").as_object();
                 return isText(data.at("screen"), screen) && match(data.at("state").as_object());
               },
               where)
        .at("data")
        .at("state")
        .as_object();
  }

  // The path the client restarted on. Returns once the new run has booted: a client destroyed in the middle
  // of its boot would take its store away under the opening screen.
  std::string waitForRestart(std::source_location where = std::source_location::current()) {
    auto path =
        std::string(waitFor([](const boost::json::object& e) { return e.at("event") == "app.restart"; }, where)
                        .at("data")
                        .at("path")
                        .as_string());
    call("app.hello");
    return path;
  }

  std::vector<std::string> paths() {
    std::lock_guard lock(seen_->mutex);
    std::vector<std::string> out;
    for (const auto& e : seen_->events) {
      if (e.at("event") == "nav.changed") out.emplace_back(e.at("data").as_object().at("path").as_string());
    }
    return out;
  }

  bool seen(const Match& match) {
    std::lock_guard lock(seen_->mutex);
    for (const auto& e : seen_->events) {
      if (match(e)) return true;
    }
    return false;
  }

  bool sawToast(const std::string& message) {
    return seen([&](const boost::json::object& e) {
      return e.at("event") == "ui.toast" && isText(e.at("data").at("message"), message);
    });
  }

  std::vector<boost::json::object> events() {
    std::lock_guard lock(seen_->mutex);
    return seen_->events;
  }

  void forget() {
    std::lock_guard lock(seen_->mutex);
    seen_->events.clear();
  }

 private:
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<boost::json::object> events;
  };
  Client& client_;
  int id_ = 0;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// The desktop as the tests see it: records every notification shown and clicks them the way the user would.
class RecordingPlatform : public HeadlessPlatform {
 public:
  void showNotification(core::DesktopNotification notification) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(notification));
    changed_.notify_all();
  }
  void withdrawNotification(std::string id) override {
    std::lock_guard lock(mutex_);
    withdrawn_.push_back(std::move(id));
    changed_.notify_all();
  }
  void applyDesktopPreferences(core::DesktopPreferences preferences) override {
    std::lock_guard lock(mutex_);
    preferences_.push_back(std::move(preferences));
    changed_.notify_all();
  }
  void setNotificationHandler(std::function<void(boost::json::value, std::string)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Waits until the notification shown under `id` was taken back; false when it never was.
  bool waitForWithdrawn(const std::string& id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::find(withdrawn_.begin(), withdrawn_.end(), id) != withdrawn_.end();
    });
  }
  std::vector<std::string> withdrawn() {
    std::lock_guard lock(mutex_);
    return withdrawn_;
  }
  // The desktop preferences handed over so far, once there are more than `n`.
  std::vector<core::DesktopPreferences> waitForPreferences(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return preferences_.size() > n; }))
      throw std::runtime_error("no desktop preferences");
    return preferences_;
  }
  // The n-th notification shown (0-based), once it came; a guard against hanging only.
  core::DesktopNotification waitForShown(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return shown_.size() > n; }))
      throw std::runtime_error("no desktop notification");
    return shown_[n];
  }
  std::size_t shownCount() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  // A click on the body (empty action id) or on a button.
  void click(const core::DesktopNotification& notification, std::string action_id = {}) {
    std::function<void(boost::json::value, std::string)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (!handler) throw std::runtime_error("no notification handler installed");
    handler(notification.click_data, std::move(action_id));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<core::DesktopNotification> shown_;
  std::vector<std::string> withdrawn_;
  std::vector<core::DesktopPreferences> preferences_;
  std::function<void(boost::json::value, std::string)> handler_;
};

// Runs `fn` on the client's loop and returns its result.
template <typename F>
auto onLoop(Client& client, F fn) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto future = task.get_future();
  client.loop().post([&task] { task(); });
  return future.get();
}

// A stored value as the running client sees it.
inline boost::json::value readLive(Client& client, const std::string& key) {
  auto* store = onLoop(client, [&] { return &client.runtime().context().store; });
  return core::testing::runOn(client.loop(), store->read(key));
}

// Polls until `ready` holds; a guard against hanging, not a timing assertion.
// The rows of a screen's keyed list as the view keeps them: the list's operations replayed in order, keyed by
// the row key as text (numbers serialised).
inline std::map<std::string, boost::json::object> rowsOf(Page& page, std::string_view screen, std::string_view list) {
  namespace json = boost::json;
  const auto keyText = [](const json::value& key) {
    return key.is_string() ? std::string(key.as_string()) : json::serialize(key);
  };
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    if (!isText(data.at("screen"), screen) || !isText(data.at("list"), list)) continue;
    const auto& op = data.at("op").as_string();
    if (op == "reset") rows.clear();
    if (op == "remove") {
      for (const auto& key : data.at("keys").as_array()) rows.erase(keyText(key));
      continue;
    }
    for (const auto& item : data.at("items").as_array()) rows[keyText(item.at("key"))] = item.as_object();
  }
  return rows;
}

template <typename F>
void eventually(F ready) {
  for (int i = 0; i < 300 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Writes store entries into `dir` the way an earlier run of the client left them.
inline void seedStore(const core::BuildSettings& settings, const std::filesystem::path& dir,
                      const boost::json::object& entries) {
  core::CoreLoop loop;
  core::CoreServices services(
      loop.executor(), settings, core::SecureStoreOptions{.directory = dir}, [](const std::string&) {},
      nullptr);
  for (const auto& [key, value] : entries) {
    core::testing::runOn(loop, services.store().write(std::string(key), value));
  }
}

// A stored value of the store in `dir` while no client uses it.
inline boost::json::value readStored(const core::BuildSettings& settings, const std::filesystem::path& dir,
                                     const std::string& key) {
  core::CoreLoop loop;
  core::CoreServices services(
      loop.executor(), settings, core::SecureStoreOptions{.directory = dir}, [](const std::string&) {},
      nullptr);
  return core::testing::runOn(loop, services.store().read(key));
}

// The tokens of a user signed in by e-mail through the stand-in, the way the sign-in screen does it.
inline boost::json::object signInByEmail(const standin::testing::StandinProcess& standin,
                                         const std::string& email) {
  using standin::testing::api;
  auto login = standin.request("POST", api("/auth/v1/login-email/"), boost::json::object{{"data", email}});
  auto confirmed = standin.request("POST", api("/auth/v1/login-email/confirm/"),
                                   boost::json::object{{"verify_id", login.json.at("verify_id")},
                                                       {"verify_token", standin.latestCode(email)}});
  return confirmed.json.as_object();
}

// The picture addresses the client published: every text under a member whose name tells a picture (avatar,
// image, picture, photo, poster, cover, logo, thumbnail, and everything inside such a member), in screen
// states and list rows, each as "<screen> <member path> = <address>". `remote` holds the http(s) ones: the page
// would fetch those itself instead of getting them through the client's media cache. `cached` holds the
// cache's own "/media/<key>" ones.
struct PublishedPictures {
  std::vector<std::string> remote;
  std::vector<std::string> cached;
};

inline PublishedPictures publishedPictures(Page& page) {
  static constexpr std::string_view kNames[] = {"avatar", "image", "picture", "photo",
                                                "poster", "cover", "logo",    "thumbnail"};
  const auto isPictureName = [](std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto word : kNames) {
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  PublishedPictures found;
  std::function<void(const boost::json::value&, const std::string&, bool)> walk =
      [&](const boost::json::value& v, const std::string& path, bool picture) {
        if (v.is_object()) {
          for (const auto& [name, member] : v.as_object())
            walk(member, path + "." + std::string(name), picture || isPictureName(name));
        } else if (v.is_array()) {
          for (std::size_t i = 0; i < v.as_array().size(); ++i)
            walk(v.as_array()[i], path + "[" + std::to_string(i) + "]", picture);
        } else if (picture && v.is_string()) {
          const std::string_view text = v.as_string();
          const auto shown = path + " = " + std::string(text.substr(0, 200));
          if (text.starts_with("http://") || text.starts_with("https://")) found.remote.push_back(shown);
          if (text.starts_with("/media/")) found.cached.push_back(shown);
        }
      };
  for (const auto& e : page.events()) {
    const auto& kind = e.at("event");
    if (kind != "screen.state" && kind != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    const std::string screen = data.at("screen").is_string() ? std::string(data.at("screen").as_string()) : "";
    if (const auto* state = data.if_contains("state")) walk(*state, screen + " state", false);
    if (const auto* items = data.if_contains("items"); items && items->is_array()) {
      const std::string list = data.contains("list") ? boost::json::serialize(data.at("list")) : "";
      walk(*items, screen + " list " + list, false);
    }
  }
  return found;
}

// Joined for a failure message.
inline std::string listed(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

}  // namespace velmora::client::test_page
