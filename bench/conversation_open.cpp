// Opening a conversation of many messages: a real stand-in with the demo data gets N more messages in an
// open chat and in the secure one (sealed with its key, as clients write them), then a headless client opens
// each and we measure the time from the navigation to the first published list of all N rows, and the
// process's resident memory before and after.
//
//   velmora_bench_conversation [messages=10000]

#include <sqlite3.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
using namespace velmora;
using standin::testing::api;

namespace {

constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::string idText(const json::value& id) {
  return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
}

// Appends `count` messages to a chat straight into the stand-in's database (posting them one by one would
// measure the stand-in, not the client).
void fill(const standin::testing::StandinProcess& standin, const std::string& chat_id, int count,
          const std::function<std::string(int)>& content) {
  sqlite3* db = nullptr;
  const auto path = (standin.dataDir() / "standin.sqlite3").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the stand-in database");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO chat_messages(chat_id, author_id, created_at, content) "
                     "SELECT ?, id, strftime('%s','now') - ?, ? FROM users WHERE username = ?",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const auto text = content(i);
    sqlite3_bind_int64(insert, 1, std::stoll(chat_id));
    sqlite3_bind_int64(insert, 2, count - i);
    sqlite3_bind_text(insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, i % 2 ? "ann_lee" : "bob_stone", -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t rows = 0;
  std::chrono::steady_clock::time_point at;
};

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  standin::testing::StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());

  auto tokens = client::test_page::signInByEmail(standin, "ann@velmora.test");
  const std::string token(tokens.at("access").as_string());
  const auto fixture = json::parse(kDemoSecureChat).at("users").at("ann_lee").as_object();

  std::string open_id, secure_id;
  json::value secure_key_map;
  const auto chats = standin.request("GET", api("/chats/v1/private/"), nullptr, token).json;
  for (const auto& chat : chats.as_array()) {
    if (chat.at("chat_name") == "Weekend hike") open_id = idText(chat.at("chat_id"));
    if (chat.at("chat_name") == "Flat keys") {
      secure_id = idText(chat.at("chat_id"));
      secure_key_map = chat.at("specific_key");
    }
  }
  const auto wrapped = e2ee::ownEntry(secure_key_map, std::string_view(fixture.at("public_key").as_string()));
  const auto chat_key = e2ee::unwrapKey(
      *wrapped, e2ee::RsaKey::importPrivate(json::parse(fixture.at("private_key").as_string())));
  if (!chat_key) throw std::runtime_error("the demo chat key does not unwrap");

  const auto text = [](int i) {
    return "Message number " + std::to_string(i) + " with a link to www.example.org and <b>some</b> words";
  };
  fill(standin, open_id, count, [&](int i) { return json::serialize(json::object{{"text", text(i)}}); });
  fill(standin, secure_id, count, [&](int i) {
    const json::value plain = json::object{{"text", text(i)}};
    return json::serialize(e2ee::encryptContent(plain, *chat_key));
  });

  core::testing::TempDir dir;
  client::test_page::seedStore(settings, dir.path(),
                               json::object{{"stored_system_are_default_settings_applied", true},
                                            {"stored_system_backend_ip", ""},
                                            {"stored_account_access_token", tokens.at("access")},
                                            {"stored_account_refresh_token", tokens.at("refresh")},
                                            {"stored_account_username", "ann_lee"},
                                            {"stored_account_public_key", fixture.at("public_key")},
                                            {"stored_account_private_key", fixture.at("private_key")}});

  client::Client client(settings, client::ClientOptions{.data_dir = dir.path()});
  auto seen = std::make_shared<Seen>();
  client.bridge().setEventSink([seen](std::string text) {
    // Counted in the text, not parsed: a parsed copy of every row would be this program's memory, not the
    // client's (in the desktop app the text goes to the web view's own process).
    if (text.find("\"screen.list\"") == std::string::npos ||
        text.find("\"op\":\"reset\"") == std::string::npos ||
        text.find("\"screen\":\"Chat\"") == std::string::npos) {
      return;
    }
    std::size_t rows = 0;
    for (auto at = text.find("\"order\":"); at != std::string::npos; at = text.find("\"order\":", at + 1))
      ++rows;
    std::lock_guard lock(seen->mutex);
    seen->rows = rows;
    seen->at = std::chrono::steady_clock::now();
    seen->changed.notify_all();
  });
  int id = 0;
  auto call = [&](const std::string& method, json::object params) {
    auto answer = std::make_shared<std::promise<void>>();
    auto done = answer->get_future();
    client.bridge().receive(
        json::serialize(json::object{{"id", ++id}, {"method", method}, {"params", params}}),
        [answer](std::string) { answer->set_value(); });
    done.wait();
  };
  call("app.hello", {});

  std::printf("messages per chat: %d\n", count);
  for (const auto& [name, chat_id] : {std::pair{"open", open_id}, std::pair{"secure", secure_id}}) {
    call("nav.go", {{"path", "/chats"}, {"replace", false}});
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(seen->mutex);
      seen->rows = 0;
    }
    call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
    std::unique_lock lock(seen->mutex);
    seen->changed.wait_for(lock, std::chrono::seconds(120), [&] { return seen->rows >= std::size_t(count); });
    const auto ms = std::chrono::duration<double, std::milli>(seen->at - start).count();
    std::printf("%-6s chat: %zu rows published in %.0f ms; resident memory %ld MB before, %ld MB after\n",
                name, seen->rows, ms, before / 1024, residentKb() / 1024);
  }
  return 0;
}
