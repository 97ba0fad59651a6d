#pragma once

// What the people tests of real clients share: demo users signed in through a real stand-in (with the demo
// key pairs of Ann and Bob, so that contact backups and the secure demo chat open), the keyed lists a screen
// published, and a platform whose open dialog hands over a prepared file.

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <string>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::people::testing {

namespace json = boost::json;
using client::test_page::Page;

inline const json::object& demoKeys(const std::string& username) {
  static constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
      ;
  static const json::value fixture = json::parse(kDemoSecureChat);
  return fixture.at("users").at(username).as_object();
}

struct Account {
  std::string username;
  json::object tokens;
  std::string token() const { return std::string(tokens.at("access").as_string()); }
};

// Signs a demo user in the way the sign-in screen does and stores the session (and `extra`) in `dir`.
inline Account signIn(const standin::testing::StandinProcess& standin, const core::BuildSettings& settings,
                      const std::string& email, const std::string& username,
                      const core::testing::TempDir& dir, const json::object& extra = {}) {
  Account account{username, client::test_page::signInByEmail(standin, email)};
  json::object entries{{"stored_system_are_default_settings_applied", true},
                       {"stored_system_backend_ip", ""},
                       {"stored_account_access_token", account.tokens.at("access")},
                       {"stored_account_refresh_token", account.tokens.at("refresh")},
                       {"stored_account_username", username},
                       {"stored_account_profile", json::object{{"username", username}}}};
  for (const auto& [key, value] : extra) entries[key] = value;
  client::test_page::seedStore(settings, dir.path(), entries);
  return account;
}

inline json::object withKeysOf(const std::string& username, json::object extra = {}) {
  extra["stored_account_public_key"] = demoKeys(username).at("public_key");
  extra["stored_account_private_key"] = demoKeys(username).at("private_key");
  return extra;
}

// The rows of a screen's keyed list as the view keeps them: the list operations replayed in order.
inline std::map<std::string, json::object> listOf(Page& page, const std::string& screen,
                                                  const std::string& list) {
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    if (data.at("screen") != screen.c_str() || data.at("list") != list.c_str()) continue;
    const auto& op = data.at("op").as_string();
    if (op == "reset") rows.clear();
    if (op == "remove") {
      for (const auto& k : data.at("keys").as_array()) {
        rows.erase(k.is_string() ? std::string(k.as_string()) : json::serialize(k));
      }
      continue;
    }
    for (const auto& item : data.at("items").as_array()) {
      const auto& key = item.at("key");
      rows[key.is_string() ? std::string(key.as_string()) : json::serialize(key)] = item.as_object();
    }
  }
  return rows;
}

// The newest published state of a screen.
inline json::object latestState(Page& page, const std::string& screen) {
  json::object state;
  for (const auto& e : page.events()) {
    if (e.at("event") == "screen.state" && e.at("data").at("screen") == screen.c_str())
      state = e.at("data").at("state").as_object();
  }
  return state;
}

template <typename F>
bool waitUntil(F ready) {
  client::test_page::eventually(ready);
  return ready();
}

// The buttons of the newest sheet: text -> action.
inline std::map<std::string, std::string> lastSheet(Page& page) {
  std::map<std::string, std::string> out;
  const auto events = page.events();
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if (e->at("event") != "ui.sheet") continue;
    for (const auto& b : e->at("data").at("buttons").as_array()) {
      const auto* action = b.as_object().if_contains("action");
      out[std::string(b.at("text").as_string())] =
          action && action->is_string() ? std::string(action->as_string()) : "";
    }
    break;
  }
  return out;
}

// A platform whose open dialog picks `file` (nothing once it is empty).
class FilePlatform : public client::HeadlessPlatform {
 public:
  explicit FilePlatform(std::shared_ptr<std::optional<std::string>> file) : file_(std::move(file)) {}
  void openFile(std::string, std::function<void(std::optional<std::string>)> done) override { done(*file_); }

 private:
  std::shared_ptr<std::optional<std::string>> file_;
};

}  // namespace velmora::people::testing
