// Opening a conversation of many messages: a real stand-in with the demo data gets N more messages in an
// open chat and in the secure one (sealed with its key, as clients write them), then a headless client opens
// each, first from the stand-in (nothing cached) and then again (cached), and we measure the time from the
// navigation to the first published rows and to the loaded list, and the process's resident memory before
// and after. Then the person scrolls to the start of the chat, one window step after the other: the longest
// stall of the core loop meanwhile (a probe thread posts to the loop every millisecond and times the wait)
// and the time per step. Before that, the parts of an opening from the stand-in one by one: the stand-in's
// answer to the chat's "all" request (sent and read here, as the client does), parsing its text, and making
// the client's message records of it.
//
//   velmora_bench_conversation [messages=10000]

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "messaging/messages_api.h"
#include "messaging/records.h"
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
  std::size_t rows = 0;                            // rows of the last reset
  std::chrono::steady_clock::time_point first_at;  // the first reset with rows since `rows` was cleared
  bool loaded = false;
  std::chrono::steady_clock::time_point loaded_at;
  int before = -1;  // the window's "before" flag as last published (-1: not yet)
};

// Times how long a handler posted to the loop waits: the loop's longest stall while it runs.
class StallProbe {
 public:
  explicit StallProbe(boost::asio::any_io_executor loop) : loop_(std::move(loop)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto posted = std::chrono::steady_clock::now();
        std::promise<void> ran;
        auto done = ran.get_future();
        boost::asio::post(loop_, [&ran] { ran.set_value(); });
        done.wait();
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
        double seen = longest_.load();
        while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~StallProbe() {
    stop_ = true;
    thread_.join();
  }
  double takeLongest() { return longest_.exchange(0); }

 private:
  boost::asio::any_io_executor loop_;
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

  // Both read to the newest message: the chat opens at its end, as it does for someone who keeps up.
  for (const auto& chat_id : {open_id, secure_id}) {
    const auto all = standin.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr, token).json;
    const auto& newest = all.at("data").as_array().back().at("message_id");
    standin.request("PATCH", api("/messages/v1/" + chat_id + "/last-read/"),
                    json::object{{"last_message_read", newest}}, token);
  }

  // The parts of an opening from the stand-in, apart: medians of a few rounds each.
  auto msSince = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
  };
  for (const auto& [name, chat_id] : {std::pair{"open", open_id}, std::pair{"secure", secure_id}}) {
    std::vector<double> answer_ms, parse_ms, records_ms;
    std::size_t bytes = 0, records = 0;
    for (int round = 0; round < 5; ++round) {
      auto start = std::chrono::steady_clock::now();
      const auto answer = standin.requestRaw("GET", api("/messages/v1/" + chat_id + "/all/"), "",
                                             {{"Authorization", "Bearer " + token}});
      const double whole = msSince(start);
      bytes = answer.body.size();
      start = std::chrono::steady_clock::now();
      const auto parsed = json::parse(answer.body);
      const double parsing = msSince(start);
      // The test client parses what it reads too: the stand-in's part is what remains.
      answer_ms.push_back(whole - parsing);
      parse_ms.push_back(parsing);
      start = std::chrono::steady_clock::now();
      records = messaging::messageRecordsFrom(parsed, nullptr).size();
      records_ms.push_back(msSince(start));
    }
    std::printf(
        "%-6s chat, parts: stand-in answer %.0f ms (%.1f MB), parsing %.0f ms, %zu message records "
        "%.0f ms\n",
        name, median(answer_ms), static_cast<double>(bytes) / 1e6, median(parse_ms), records,
        median(records_ms));
  }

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
    if (text.find("\"screen\":\"Chat\"") == std::string::npos) return;
    const auto now = std::chrono::steady_clock::now();
    if (text.find("\"screen.state\"") != std::string::npos) {
      std::lock_guard lock(seen->mutex);
      if (text.find("\"loaded\":true") != std::string::npos && !seen->loaded) {
        seen->loaded = true;
        seen->loaded_at = now;
      }
      if (text.find("\"window\":{\"before\":true") != std::string::npos) seen->before = 1;
      if (text.find("\"window\":{\"before\":false") != std::string::npos) seen->before = 0;
      seen->changed.notify_all();
      return;
    }
    if (text.find("\"screen.list\"") == std::string::npos || text.find("\"op\":\"reset\"") == std::string::npos)
      return;
    std::size_t rows = 0;
    for (auto at = text.find("\"order\":"); at != std::string::npos; at = text.find("\"order\":", at + 1))
      ++rows;
    std::lock_guard lock(seen->mutex);
    if (rows > 0 && seen->rows == 0) seen->first_at = now;
    seen->rows = rows;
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

  // The client's own fetch of the chat (request, reading and parsing the answer, records made on a worker),
  // as the conversation asks for it, without the screen around it.
  auto* context = client::test_page::onLoop(client, [&] { return &client.runtime().context(); });
  for (const auto& [name, chat_id] : {std::pair{"open", open_id}, std::pair{"secure", secure_id}}) {
    std::vector<double> fetch_ms;
    for (int round = 0; round < 5; ++round) {
      core::AbortSignal signal;
      const auto start = std::chrono::steady_clock::now();
      const auto fetched = core::testing::runOn(client.loop(), messaging::allMessages(*context, chat_id, signal));
      fetch_ms.push_back(msSince(start));
      if (!fetched || fetched->data.empty()) throw std::runtime_error("the client fetched no messages");
    }
    std::printf("%-6s chat, parts: the client's fetch (answer, parsing, records) %.0f ms\n", name,
                median(fetch_ms));
  }

  std::printf("messages per chat: %d\n", count);
  StallProbe probe(client.loop().executor());
  auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  for (const auto& [name, chat_id] : {std::pair{"open", open_id}, std::pair{"secure", secure_id}}) {
    for (const char* pass : {"from the stand-in", "cached"}) {
      call("nav.go", {{"path", "/chats"}, {"replace", false}});
      const long before = residentKb();
      {
        std::lock_guard lock(seen->mutex);
        seen->rows = 0;
        seen->loaded = false;
        seen->before = -1;
      }
      probe.takeLongest();
      const auto log_from = standin.logText().size();
      const auto start = std::chrono::steady_clock::now();
      call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
      std::unique_lock lock(seen->mutex);
      seen->changed.wait_for(lock, std::chrono::seconds(120), [&] { return seen->loaded && seen->rows > 0; });
      std::printf("%-6s chat, %s: first rows in %.0f ms, loaded in %.0f ms (%zu rows published); longest loop "
                  "stall %.1f ms; resident memory %ld MB before, %ld MB after\n",
                  name, pass, ms(start, seen->first_at), ms(start, seen->loaded_at), seen->rows,
                  probe.takeLongest(), before / 1024, residentKb() / 1024);
      lock.unlock();
      // What the opening asked of the stand-in, in order, each with the stand-in's own time for it (the
      // health checks and token checks before the requests only counted).
      std::string asked;
      int checks = 0;
      std::istringstream lines(standin.logText().substr(log_from));
      for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view kPrefix = "velmora-standin: ";
        if (line.rfind(kPrefix, 0) != 0) continue;
        line.erase(0, kPrefix.size());
        if (line.find("/health-check/") != std::string::npos || line.find("/token/validate/") != std::string::npos) {
          ++checks;
          continue;
        }
        if (const auto api_at = line.find("/api-general"); api_at != std::string::npos) line.erase(api_at, 12);
        asked += (asked.empty() ? "" : "; ") + line;
      }
      std::printf("%-6s chat, %s: the stand-in served %s (and %d checks)\n", name, pass, asked.c_str(), checks);
    }
    // Up to the start of the chat, one window step after the other.
    std::vector<double> steps;
    double stall = 0;
    probe.takeLongest();
    for (;;) {
      {
        // The flag as last published (a state goes out only when it changed, before the act's answer).
        std::unique_lock lock(seen->mutex);
        seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->before >= 0; });
        if (seen->before != 1) break;
      }
      const auto step_start = std::chrono::steady_clock::now();
      call("screen.act", {{"screen", "Chat"}, {"action", "window"}, {"args", json::object{{"edge", "before"}}}});
      steps.push_back(ms(step_start, std::chrono::steady_clock::now()));
      stall = std::max(stall, probe.takeLongest());
    }
    std::printf("%-6s chat, scrolling to the start: %zu steps, median %.1f ms a step, longest %.1f ms, longest "
                "loop stall %.1f ms; resident memory %ld MB\n",
                name, steps.size(), median(steps), steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()),
                stall, residentKb() / 1024);
  }
  return 0;
}
