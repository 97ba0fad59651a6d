// Searching a big chat and opening a big gallery: a real stand-in with the demo data gets N messages in an
// open chat (one in ten holding the word "lantern", every one holding "number") and M picture entries in its
// gallery, spread over many days; a headless client then
//   - types a term into "ChatSearch" and we measure from the server's answer to the first published results
//     (the time from typing to the results, less the 500 ms pause and the server's own time for the same
//     request measured beside it), for a term that finds N/10 messages and one that finds all N;
//   - opens "ChatGallery" (from the server, then again from the client's cache) and we measure from the
//     navigation to the first published day groups holding all M pictures.
//
//   velmora_bench_chat_search_gallery [messages=10000] [pictures=1000]

#include <sqlite3.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
using namespace velmora;
using standin::testing::api;
using Clock = std::chrono::steady_clock;

namespace {

std::string idText(const json::value& id) {
  return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
}

// Writes straight into the stand-in's database: posting one by one would measure the stand-in.
void withDatabase(const standin::testing::StandinProcess& standin, const std::function<void(sqlite3*)>& fill) {
  sqlite3* db = nullptr;
  const auto path = (standin.dataDir() / "standin.sqlite3").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the stand-in database");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  fill(db);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void addMessages(sqlite3* db, const std::string& chat_id, int count) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO chat_messages(chat_id, author_id, created_at, content) "
                     "SELECT ?, id, strftime('%s','now') - ?, ? FROM users WHERE username = ?",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string text = "Message number " + std::to_string(i) + (i % 10 == 0 ? " about the lantern" : "") +
                             " with a link to www.example.org and <b>some</b> words";
    const auto content = json::serialize(json::object{{"text", text}, {"media", json::array{}}});
    sqlite3_bind_int64(insert, 1, std::stoll(chat_id));
    sqlite3_bind_int64(insert, 2, count - i);
    sqlite3_bind_text(insert, 3, content.c_str(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, i % 2 ? "ann_lee" : "bob_stone", -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

void addPictures(sqlite3* db, const std::string& chat_id, int count, int port) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO chat_gallery(chat_id, message_id, kind, file, poster, created_at) "
                     "VALUES (?, 0, 'image', ?, '', strftime('%s','now') - ?)",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const auto file = "http://127.0.0.1:" + std::to_string(port) + "/api-sfs/files/bench-" + std::to_string(i) + ".jpg";
    sqlite3_bind_int64(insert, 1, std::stoll(chat_id));
    sqlite3_bind_text(insert, 2, file.c_str(), static_cast<int>(file.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, static_cast<std::int64_t>(i) * 3 * 3600);  // three hours apart: ~125 days
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// What the client published last: the rows of a list reset of `screen`'s `list`, counted in the text (a
// parsed copy would be this program's work, not the client's).
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::string screen, list, needle;
  std::size_t count = 0;
  Clock::time_point at;
};

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int pictures = argc > 2 ? std::atoi(argv[2]) : 1000;
  standin::testing::StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  auto tokens = client::test_page::signInByEmail(standin, "ann@velmora.test");
  const std::string token(tokens.at("access").as_string());

  std::string chat_id;
  const auto chats = standin.request("GET", api("/chats/v1/private/"), nullptr, token).json;
  for (const auto& chat : chats.as_array()) {
    if (chat.at("chat_name") == "Weekend hike") chat_id = idText(chat.at("chat_id"));
  }
  withDatabase(standin, [&](sqlite3* db) {
    addMessages(db, chat_id, messages);
    addPictures(db, chat_id, pictures, standin.port());
  });

  core::testing::TempDir dir;
  client::test_page::seedStore(settings, dir.path(),
                               json::object{{"stored_system_are_default_settings_applied", true},
                                            {"stored_system_backend_ip", ""},
                                            {"stored_account_access_token", tokens.at("access")},
                                            {"stored_account_refresh_token", tokens.at("refresh")},
                                            {"stored_account_username", "ann_lee"}});
  client::Client client(settings, client::ClientOptions{.data_dir = dir.path()});
  auto seen = std::make_shared<Seen>();
  client.bridge().setEventSink([seen](std::string text) {
    if (text.find("\"screen.list\"") == std::string::npos || text.find("\"op\":\"reset\"") == std::string::npos)
      return;
    std::lock_guard lock(seen->mutex);
    if (seen->screen.empty() || text.find("\"screen\":\"" + seen->screen + "\"") == std::string::npos ||
        text.find("\"list\":\"" + seen->list + "\"") == std::string::npos)
      return;
    seen->count = occurrences(text, seen->needle);
    seen->at = Clock::now();
    seen->changed.notify_all();
  });
  int id = 0;
  auto call = [&](const std::string& method, json::object params) {
    auto answer = std::make_shared<std::promise<void>>();
    auto done = answer->get_future();
    client.bridge().receive(json::serialize(json::object{{"id", ++id}, {"method", method}, {"params", params}}),
                            [answer](std::string) { answer->set_value(); });
    done.wait();
  };
  auto watch = [&](std::string screen, std::string list, std::string needle) {
    std::lock_guard lock(seen->mutex);
    seen->screen = std::move(screen);
    seen->list = std::move(list);
    seen->needle = std::move(needle);
    seen->count = 0;
  };
  // Waits for a reset of at least `want` counted items; the time it came.
  auto until = [&](std::size_t want) {
    std::unique_lock lock(seen->mutex);
    seen->changed.wait_for(lock, std::chrono::seconds(300), [&] { return seen->count >= want; });
    return std::pair{seen->count, seen->at};
  };
  call("app.hello", {});
  std::printf("messages in the chat: %d (+ the demo's); gallery pictures: %d\n", messages, pictures);

  // Search.
  call("nav.go", {{"path", "/chats/chat/" + chat_id + "/search"}, {"replace", false}});
  for (const auto& [term, expected] : {std::pair{std::string("lantern"), messages / 10},
                                       std::pair{std::string("number"), messages}}) {
    // The stand-in's own time for the same request.
    const auto server_start = Clock::now();
    const auto direct = standin.request(
        "GET", api("/messages/v1/chat/" + chat_id + "/search/?search_term=" + term + "&oldest_first=0"), nullptr,
        token);
    const auto server_ms = ms(Clock::now() - server_start);
    const auto found = direct.json.at("data").as_array().size();
    call("screen.act", {{"screen", "ChatSearch"}, {"action", "query"}, {"args", {{"text", ""}}}});
    watch("ChatSearch", "results", "\"order\":");
    const auto start = Clock::now();
    call("screen.act", {{"screen", "ChatSearch"}, {"action", "query"}, {"args", {{"text", term}}}});
    const auto [rows, at] = until(static_cast<std::size_t>(expected));
    const auto total = ms(at - start);
    std::printf("search \"%s\": %zu found; %zu rows published %.0f ms after typing = 500 ms pause + %.0f ms "
                "server (measured apart) + %.0f ms from the answer to the first state\n",
                term.c_str(), found, rows, total, server_ms, total - 500 - server_ms);
  }

  // Gallery: from the server, then from the cache.
  for (const char* from : {"server", "cache"}) {
    call("nav.go", {{"path", "/chats"}, {"replace", false}});
    watch("ChatGallery", "groups", "\"file\":");
    const auto start = Clock::now();
    call("nav.go", {{"path", "/chats/chat/" + chat_id + "/gallery"}, {"replace", false}});
    const auto [items, at] = until(static_cast<std::size_t>(pictures));
    std::printf("gallery from the %s: %zu pictures published %.0f ms after opening\n", from, items, ms(at - start));
  }
  return 0;
}
