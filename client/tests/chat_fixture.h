#pragma once

// What the conversation's integration tests share: accounts signed in at a real stand-in with the demo data,
// clients started on their own data directories, and readers of the rows and sheets the page is sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "standin/testing/standin_process.h"

namespace velmora::client::chat_test {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

// The rows of the conversation as the view keeps them: the list operations replayed in order.
inline std::map<std::string, json::object> rowsOf(Page& page) {
  std::map<std::string, json::object> rows;
  for (const auto& e : page.events()) {
    if (e.at("event") != "screen.list") continue;
    const auto& data = e.at("data").as_object();
    if (data.at("screen") != "Chat" || data.at("list") != "messages") continue;
    const auto& op = data.at("op").as_string();
    if (op == "reset") rows.clear();
    if (op == "remove") {
      for (const auto& k : data.at("keys").as_array()) rows.erase(std::string(k.as_string()));
      continue;
    }
    for (const auto& item : data.at("items").as_array())
      rows[std::string(item.at("key").as_string())] = item.as_object();
  }
  return rows;
}

// A row's text as the view would show it (every text node in order).
inline std::string textOf(const json::value& nodes) {
  std::string out;
  if (!nodes.is_array()) return out;
  for (const auto& n : nodes.as_array()) {
    if (n.is_string()) {
      out += n.as_string();
    } else {
      out += textOf(n.at("children"));
    }
  }
  return out;
}

inline std::optional<json::object> rowWithText(Page& page, const std::string& text) {
  for (auto& [key, row] : rowsOf(page)) {
    if (row.contains("text") && textOf(row.at("text")) == text) return row;
  }
  return std::nullopt;
}

template <typename F>
inline bool waitUntil(F ready) {
  test_page::eventually(ready);
  return ready();
}

struct Account {
  std::string email;
  std::string username;
  std::string first_name;
  json::object tokens;
};

class ChatScreenAgainstStandin : public ::testing::Test {
 protected:
  ChatScreenAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // Signs in through the stand-in the way the sign-in screen does and stores the session in `dir`.
  Account signIn(const std::string& email, const std::string& username, const std::string& first_name,
                 const core::testing::TempDir& dir, const json::object& extra = {}) {
    Account account{email, username, first_name, test_page::signInByEmail(standin_, email)};
    json::object entries{
        {"stored_system_are_default_settings_applied", true},
        {"stored_system_backend_ip", ""},
        {"stored_account_access_token", account.tokens.at("access")},
        {"stored_account_refresh_token", account.tokens.at("refresh")},
        {"stored_account_username", username},
        {"stored_account_first_name", first_name},
        {"stored_account_profile", json::object{{"username", username}, {"first_name", first_name}}}};
    for (const auto& [key, value] : extra) entries[key] = value;
    test_page::seedStore(settings_, dir.path(), entries);
    return account;
  }

  std::unique_ptr<Client> start(const core::testing::TempDir& dir) {
    return std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir.path()});
  }

  std::string chatId(const Account& who, const std::string& name, const std::string& kind = "private") {
    const auto list = standin_.request("GET", api("/chats/v1/" + kind + "/"), nullptr, token(who)).json;
    for (const auto& chat : list.as_array()) {
      if (!isText(chat.at("chat_name"), name)) continue;
      const auto& id = chat.at("chat_id");
      return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
    }
    throw std::runtime_error("no chat named " + name);
  }

  static std::string token(const Account& who) { return std::string(who.tokens.at("access").as_string()); }

  json::array serverMessages(const Account& who, const std::string& chat_id) {
    return standin_.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr, token(who))
        .json.at("data")
        .as_array();
  }

  // Opens the conversation and waits until it has loaded.
  static json::object open(Page& page, const std::string& chat_id) {
    page.call("app.hello");
    page.call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
    return page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  }

  static json::object latestState(Page& page) {
    json::object state;
    for (const auto& e : page.events()) {
      if (e.at("event") == "screen.state" && e.at("data").at("screen") == "Chat") {
        state = e.at("data").at("state").as_object();
      }
    }
    return state;
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
};

inline std::vector<std::string> sheetEntries(Page& page) {
  const auto sheets = page.events();
  std::vector<std::string> entries;
  for (auto e = sheets.rbegin(); e != sheets.rend(); ++e) {
    if (e->at("event") != "ui.sheet") continue;
    for (const auto& b : e->at("data").at("buttons").as_array())
      entries.emplace_back(b.at("text").as_string());
    break;
  }
  return entries;
}

// Sends a file the way the view does: in parts, then attached to the composer.
inline void attachFile(Page& page, const std::string& name, const std::string& type, const std::string& bytes) {
  const auto begun =
      page.act("Chat", "attach_begin", {{"name", name}, {"type", type}, {"size", bytes.size()}});
  const auto id = begun.at("id");
  // Base64 of the bytes: the view reads the file as a data URL and sends its payload.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) encoded += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  page.act("Chat", "attach_part", {{"id", id}, {"data", encoded}});
  page.act("Chat", "attach_end", {{"id", id}});
}

}  // namespace velmora::client::chat_test
