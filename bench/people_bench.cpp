// People at scale, in a headless client against a real stand-in with the demo data:
//  1. importing a vCard of N contacts through "Retrieve contacts from this device" and synchronising it (the
//     time from the action to the restart that follows a finished synchronisation, and the client
//     process's peak resident memory during it), then the same file again (nothing new);
//  2. the notification centre over M notifications: the time from the navigation to the first published
//     list of all rows, from the server (nothing cached) and from the cache (the next visit);
//  3. the pure steps on their own: reading, cleaning and merging the N cards.
//
//   velmora_bench_people [contacts=10000] [notifications=5000]

#include <sqlite3.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/tests/core_test_support.h"
#include "people/contact_rules.h"
#include "people/vcard.h"
#include "standin/testing/standin_process.h"

namespace json = boost::json;
using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// The demo key material is compiled in, and ann_lee's key pair is read from it.
constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

// Finds the line that begins with `field` and parses the number after it. stol skips the spaces,
// so "VmRSS:   20480 kB" gives 20480. The result is 0 if the field is not there.
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Starts a new peak of the resident memory from the current size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string cards(int count) {
  std::string file;
  file.reserve(static_cast<std::size_t>(count) * 140);
  char line[256];
  for (int i = 0; i < count; ++i) {
    std::snprintf(
        line, sizeof line,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;Number %d;;;\r\nFN:Number %d Person\r\nTEL;TYPE=CELL:+34 "
        "7%02d %03d %03d\r\nEMAIL:person.%d@example.test\r\nEND:VCARD\r\n",
        i, i, i % 100, (i / 100) % 1000, i % 1000, i);
    // snprintf caps each card at 255 characters; a card here stays well under that.
    file += line;
  }
  return file;
}

// Writes `count` chat-message notifications for the user straight into the stand-in's database.
void fillNotifications(const standin::testing::StandinProcess& standin, const std::string& username,
                       int count) {
  sqlite3* db = nullptr;
  const auto path = (standin.dataDir() / "standin.sqlite3").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the stand-in database");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // INSERT…SELECT finds the user's id by username. With no such user, the step inserts nothing and
  // still returns SQLITE_DONE.
  sqlite3_prepare_v2(
      db,
      "INSERT INTO notifications(user_id, record, created_at) SELECT id, ?, strftime('%s','now') - ? "
      "FROM users WHERE username = ?",
      -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const char* texts[] = {"@ann_lee, are you coming on Saturday?", "hi @ann_lee, look at this",
                           "New photos from the trip", "Who brings the map?"};
    json::object content{{"text", texts[i % 4]}};
    // Every seventh notification (i = 0, 7, 14, …) also carries a quote.
    if (i % 7 == 0) content["quote"] = json::object{{"text", "an earlier message"}};
    const auto record = json::serialize(json::object{
        {"chat_message",
         json::object{{"chat_id", 3}, {"message_id", i + 1}, {"chat_avatar", ""}, {"content", content}}}});
    // SQLITE_TRANSIENT makes SQLite copy the text, since `record` is destroyed at the end of each
    // iteration.
    sqlite3_bind_text(insert, 1, record.c_str(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
    // Sets created_at to now minus (count − i) seconds. With count=5000, the first row is 5000 s
    // old and the last is 1 s old, so the order follows i.
    sqlite3_bind_int64(insert, 2, count - i);
    sqlite3_bind_text(insert, 3, username.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Answers every file request at once with the in-memory vCard text, so "retrieve" reads the
// generated cards without a picker.
class FilePlatform : public client::HeadlessPlatform {
 public:
  explicit FilePlatform(std::string file) : file_(std::move(file)) {}
  void openFile(std::string, std::function<void(std::optional<std::string>)> done) override { done(file_); }

 private:
  std::string file_;
};

// Shared between the client's event sink and the main thread under the mutex. `at` is when the
// last matching event came in.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t rows = 0;
  bool restarted = false;
  Clock::time_point at;
};

double msSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

// Measures three things, each in turn: the pure steps on the generated cards, then two import
// rounds, then two notification visits, all in one headless client.
int main(int argc, char** argv) {
  const int contacts = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int notices = argc > 2 ? std::atoi(argv[2]) : 5000;
  // The demo seed provides ann's account, which the sign-in and the notifications rely on.
  standin::testing::StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());
  const auto tokens = client::test_page::signInByEmail(standin, "ann@velmora.test");
  const auto keys = json::parse(kDemoSecureChat).at("users").at("ann_lee").as_object();
  // The notifications are written before the client starts, so its first visit fetches all of them
  // from the server.
  fillNotifications(standin, "ann_lee", notices);

  // 3. The pure steps, timed on their own first.
  const std::string file = cards(contacts);
  {
    auto start = Clock::now();
    const auto parsed = people::parseVCards(file, people::VCardOptions{"ES"});
    const auto read = Clock::now();
    auto cleaned = people::cleanEntries(parsed);
    const auto clean = Clock::now();
    // numberEntries runs inside the merge interval, so it counts as part of the merge time.
    people::numberEntries(cleaned);
    const auto merged = people::mergeContacts(cleaned);
    const auto merge = Clock::now();
    std::printf(
        "pure steps over %d cards (%zu KB): read %.0f ms, clean %.0f ms, merge %.0f ms -> %zu contacts\n",
        contacts, file.size() / 1024, msSince(start, read), msSince(read, clean), msSince(clean, merge),
        merged.size());
  }

  core::testing::TempDir dir;
  // The store is seeded so the client starts signed in as ann_lee with her key pair and with empty
  // contact lists.
  client::test_page::seedStore(settings, dir.path(),
                               json::object{{"stored_system_are_default_settings_applied", true},
                                            {"stored_system_backend_ip", ""},
                                            {"stored_account_access_token", tokens.at("access")},
                                            {"stored_account_refresh_token", tokens.at("refresh")},
                                            {"stored_account_username", "ann_lee"},
                                            {"stored_account_main_phone", "+34612345001"},
                                            {"stored_account_public_key", keys.at("public_key")},
                                            {"stored_account_private_key", keys.at("private_key")},
                                            {"stored_contacts_system", json::array{}},
                                            {"stored_contacts_velmora", json::array{}}});
  client::Client client(
      settings, client::ClientOptions{.data_dir = dir.path(), .make_platform = [&file](core::Bridge&) {
                                        return std::make_unique<FilePlatform>(file);
                                      }});
  // Held by shared_ptr so the sink keeps the state alive on its own.
  auto seen = std::make_shared<Seen>();
  client.bridge().setEventSink([seen](std::string text) {
    // Looked at in the text, not parsed: a parsed copy would be this program's memory, not the client's.
    const bool restart = text.find("\"app.restart\"") != std::string::npos;
    const bool list = text.find("\"screen.list\"") != std::string::npos &&
                      text.find("\"screen\":\"Notifications\"") != std::string::npos &&
                      text.find("\"op\":\"reset\"") != std::string::npos;
    if (!restart && !list) return;
    // In a notifications reset list, each `"order":` counts as one row.
    std::size_t rows = 0;
    for (auto at = text.find("\"order\":"); list && at != std::string::npos;
         at = text.find("\"order\":", at + 1))
      ++rows;
    std::lock_guard lock(seen->mutex);
    if (restart) seen->restarted = true;
    if (list) seen->rows = rows;
    seen->at = Clock::now();
    seen->changed.notify_all();
  });
  // Sends one request with a rising id and blocks until its reply callback has fired.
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

  // 1. Import and synchronise, twice.
  for (const char* round : {"first import", "same file again"}) {
    call("nav.go", {{"path", "/account/contacts"}, {"replace", true}});
    {
      std::lock_guard lock(seen->mutex);
      // Cleared before the action, so a restart from the round before cannot end this wait.
      seen->restarted = false;
    }
    const long before = statusKb("VmRSS:");
    // The peak is reset here, so VmHWM after the wait covers only this round.
    resetPeak();
    const auto start = Clock::now();
    call("screen.act", {{"screen", "Contacts"}, {"action", "retrieve"}, {"args", json::object{}}});
    std::unique_lock lock(seen->mutex);
    // After 600 s the wait gives up and the line is printed anyway, timed to the last matching
    // event.
    seen->changed.wait_for(lock, std::chrono::seconds(600), [&] { return seen->restarted; });
    std::printf("%-16s %d cards: synchronised in %.0f ms; resident memory %ld MB before, peak %ld MB\n",
                round, contacts, msSince(start, seen->at), before / 1024, statusKb("VmHWM:") / 1024);
    lock.unlock();
    // Sends the hello again after the restart, before the next round begins.
    call("app.hello", {});
  }

  // 2. The notification centre, from the server and then from the cache.
  for (const char* round : {"from the server", "from the cache"}) {
    // Going to contacts first means the next navigation opens the notification centre afresh.
    call("nav.go", {{"path", "/account/contacts"}, {"replace", true}});
    {
      std::lock_guard lock(seen->mutex);
      seen->rows = 0;
    }
    const auto start = Clock::now();
    call("nav.go", {{"path", "/notifications"}, {"replace", false}});
    std::unique_lock lock(seen->mutex);
    // The wait ends only when the list holds at least every written notification, or after 120 s.
    seen->changed.wait_for(lock, std::chrono::seconds(120),
                           [&] { return seen->rows >= std::size_t(notices); });
    std::printf("notifications %-16s %zu rows in the first list in %.0f ms; resident memory %ld MB\n", round,
                seen->rows, msSince(start, seen->at), statusKb("VmRSS:") / 1024);
  }
  return 0;
}
