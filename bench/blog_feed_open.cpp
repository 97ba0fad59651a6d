// Opening a blog feed of many posts: a real stand-in with the demo data gets N more posts in an open blog
// and in the private one (sealed with its key, as its clients write them), then a headless client opens each
// blog page twice: first with nothing cached (the feed comes from the server), then again (the cached feed
// shows first). We measure the time from the navigation to the first published list of all N rows, and the
// process's resident memory; and, apart from any screen, the time to open 1,000 sealed posts.
//
//   velmora_bench_blog_feed [posts=5000]

#include <sqlite3.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "blogs/blog_keys.h"
#include "blogs/records.h"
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

// The demo fixture's JSON text, brought in as one string literal. Its users.ann_lee entry supplies
// Ann's key pair.
constexpr const char* kDemoSecureChat =
#include "standin/demo_secure_chat.inc"
    ;

// Reads VmRSS, in kB, from /proc/self/status. stol skips the blanks after the label, and the
// result is 0 when the line or the file is missing.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Blog ids may arrive as JSON strings or as numbers; both become decimal text.
std::string idText(const json::value& id) {
  return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
}

// Appends `count` posts to a blog straight into the stand-in's database (posting them one by one would
// measure the stand-in, not the client).
void fill(const standin::testing::StandinProcess& standin, const std::string& blog_id, const char* author,
          int count, const std::function<std::string(int)>& content) {
  sqlite3* db = nullptr;
  const auto path = (standin.dataDir() / "standin.sqlite3").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("cannot open the stand-in database");
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // The author id is looked up by username inside the insert itself. An unknown author makes the
  // SELECT empty, so that row inserts nothing and no error is raised.
  sqlite3_prepare_v2(db,
                     "INSERT INTO posts(blog_id, author_id, created_at, content, views_count) "
                     "SELECT ?, id, strftime('%s','now') - ?, ?, ? FROM users WHERE username = ?",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const auto text = content(i);
    sqlite3_bind_int64(insert, 1, std::stoll(blog_id));
    // created_at steps back 60 s per post from the newest. With a count of 5000 the first post is
    // 300,000 s old and the last one 60 s old, so higher indexes are newer.
    sqlite3_bind_int64(insert, 2, (count - i) * 60);
    // SQLITE_TRANSIENT makes SQLite copy the text, which goes out of scope at the end of the
    // iteration. The author string outlives the statement, so SQLITE_STATIC is enough there.
    sqlite3_bind_text(insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, i % 997);
    sqlite3_bind_text(insert, 5, author, -1, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Shared between the event sink and main: the largest row count published so far and the moment it
// was reached, both guarded by the mutex.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t rows = 0;
  std::chrono::steady_clock::time_point at;
};

// Takes its copy by value so it can sort it. For even sizes it returns the upper middle element,
// and it needs at least one element.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  standin::testing::StandinProcess standin(standin::testing::StandinOptions{.seed = "demo"});
  const auto settings = core::BuildSettings::compiled().withLocalPort(standin.port());

  auto tokens = client::test_page::signInByEmail(standin, "ann@velmora.test");
  const std::string token(tokens.at("access").as_string());
  const auto fixture = json::parse(kDemoSecureChat).at("users").at("ann_lee").as_object();

  // Finds the two demo blogs by name in Ann's following list. Only the private one carries
  // specific_key, the map of wrapped blog keys.
  std::string open_id, private_id;
  json::value key_map;
  const json::value following =
      standin.request("GET", api("/blogs/v1/following-list/"), nullptr, token).json.at("data");
  for (const auto& blog : following.as_array()) {
    if (blog.at("blog_name") == "Harbour walks") open_id = idText(blog.at("blog_id"));
    if (blog.at("blog_name") == "Flat notes") {
      private_id = idText(blog.at("blog_id"));
      key_map = blog.at("specific_key");
    }
  }
  if (open_id.empty() || private_id.empty()) throw std::runtime_error("the demo blogs are missing");
  // The private blog's key is the map entry for Ann's public key, unwrapped with her private key.
  // The same key seals the private posts below and opens the posts in the sealed-post timing.
  const auto private_key = e2ee::RsaKey::importPrivate(json::parse(fixture.at("private_key").as_string()));
  const auto wrapped = e2ee::ownEntry(key_map, std::string_view(fixture.at("public_key").as_string()));
  const auto blog_key = e2ee::unwrapKey(*wrapped, private_key);
  if (!blog_key) throw std::runtime_error("the demo blog key does not unwrap");

  // Post i gets a text and, when i is a multiple of three, one image item. The same builder feeds
  // both blogs, so the two differ only in sealing.
  const auto plain = [](int i) {
    json::array media;
    if (i % 3 == 0) {
      media.push_back(json::object{
          {"url", "http://test-api.localhost:1/api-sfs/files/" + std::to_string(i) + ".1080.1920.jpg"},
          {"id", std::to_string(i)},
          {"type", "image"},
          {"poster", ""}});
    }
    return json::object{
        {"text", "Post number " + std::to_string(i) + ": a walk along www.example.org and back again"},
        {"media", std::move(media)}};
  };
  fill(standin, open_id, "bob_stone", count, [&](int i) { return json::serialize(plain(i)); });
  fill(standin, private_id, "ann_lee", count,
       [&](int i) { return json::serialize(e2ee::encryptContent(plain(i), *blog_key)); });

  // Opening sealed posts alone, without any screen: 1,000 of them, five rounds.
  {
    std::vector<blogs::PostRecord> sealed;
    for (int i = 0; i < 1000; ++i) {
      sealed.push_back(blogs::PostRecord::fromJson(json::object{
          {"post_id", i + 1}, {"blog", 1}, {"content", e2ee::encryptContent(plain(i), *blog_key)}}));
    }
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
      // Each round opens a fresh copy, since openPosts works on the vector it is given and the
      // original must stay sealed for the next round.
      auto copy = sealed;
      const auto start = std::chrono::steady_clock::now();
      const auto failed = blogs::openPosts(copy, *blog_key);
      rounds.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (failed != 0) throw std::runtime_error("a sealed post did not open");
    }
    const auto unwrap_start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) (void)e2ee::unwrapKey(*wrapped, private_key);
    const double unwrap_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - unwrap_start).count() /
        5;
    // The median round covers 1,000 posts, so its value in milliseconds equals the microseconds
    // per post. That is why both placeholders print the same number.
    std::printf(
        "opening 1000 sealed posts: median %.1f ms (%.1f us a post); unwrapping the blog key once: %.1f ms\n",
        median(rounds), median(rounds), unwrap_ms);
  }

  core::testing::TempDir dir;
  // The seeded store holds Ann's tokens, username and keys, so the client starts inside her
  // account without signing in.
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
    // Counted in the text, not parsed: a parsed copy of every row would be this program's memory.
    if (text.find("\"screen.list\"") == std::string::npos ||
        text.find("\"op\":\"reset\"") == std::string::npos ||
        text.find("\"screen\":\"Blog\"") == std::string::npos ||
        text.find("\"list\":\"posts\"") == std::string::npos) {
      return;
    }
    // Each row of the reset carries one order member, so counting them counts the rows. Only a
    // larger count moves the timestamp, so the time kept is when the list first reached its
    // largest size.
    std::size_t rows = 0;
    for (auto at = text.find("\"order\":"); at != std::string::npos; at = text.find("\"order\":", at + 1))
      ++rows;
    std::lock_guard lock(seen->mutex);
    if (rows > seen->rows) {
      seen->rows = rows;
      seen->at = std::chrono::steady_clock::now();
    }
    seen->changed.notify_all();
  });
  int id = 0;
  // Sends one request with a fresh id and blocks until the bridge answers. The answer text itself
  // is not used.
  auto call = [&](const std::string& method, json::object params) {
    auto answer = std::make_shared<std::promise<void>>();
    auto done = answer->get_future();
    client.bridge().receive(
        json::serialize(json::object{{"id", ++id}, {"method", method}, {"params", params}}),
        [answer](std::string) { answer->set_value(); });
    done.wait();
  };
  call("app.hello", {});

  std::printf("posts per blog: %d\n", count);
  for (const auto& [name, blog_id] : {std::pair{"open", open_id}, std::pair{"private", private_id}}) {
    for (const char* source : {"server", "cache"}) {
      // Going to the blog list first makes the next navigation open the blog page afresh. The
      // first run starts from the seeded store with nothing cached; the second finds the feed that
      // the first run cached.
      call("nav.go", {{"path", "/blogs/my-blogs"}, {"replace", false}});
      const long before = residentKb();
      const auto start = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(seen->mutex);
        // The count is reset under the lock before navigating, so rows from the previous run
        // cannot satisfy this run's wait.
        seen->rows = 0;
      }
      call("nav.go", {{"path", "/blogs/blog/" + blog_id}, {"replace", false}});
      std::unique_lock lock(seen->mutex);
      // Waits up to 300 s for at least count rows. The predicate also guards against spurious
      // wakeups.
      seen->changed.wait_for(lock, std::chrono::seconds(300),
                             [&] { return seen->rows >= std::size_t(count); });
      // The time is measured up to when the largest list arrived, not up to when the wait woke.
      const auto ms = std::chrono::duration<double, std::milli>(seen->at - start).count();
      lock.unlock();
      // Let the page finish (the server's copy after the cached one, the cache write) before the next run.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      // residentKb returns kB, which are divided by 1024 to print MB.
      std::printf(
          "%-7s blog from the %-6s: %zu rows published in %.0f ms; resident memory %ld MB before, %ld MB "
          "after\n",
          name, source, seen->rows, ms, before / 1024, residentKb() / 1024);
    }
  }
  return 0;
}
