// Kill at any instant: a real client, signed in against a real velmora-standin, writes all the time (its own
// caches while it opens the chat list and a conversation, messages arriving on the channel, messages it
// sends, store groups rewritten whole, the plain settings file) and is killed with SIGKILL at a random
// instant, again and again, each run starting on the data directory the previous one left. After every kill
// each write the store had acknowledged is there and reads back whole, nothing fails to decrypt, the session
// is kept, and at the end the client opens its screens from what is on disk.
//
// The workload runs in a child process: this executable started again with VELMORA_TORTURE_CHILD set, which
// runs only TortureWorkload.Run. It reports each acknowledged write on a pipe.
//
// VELMORA_TORTURE_INSTANTS (default 30) sets the number of kills, VELMORA_TORTURE_SEED the seed (default: a
// random one); the seed is printed so that a failing run can be repeated.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "client/tests/test_page.h"
#include "core/context.h"
#include "core/store/secure_store.h"
#include "standin/testing/standin_process.h"

extern char** environ;

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;

constexpr int kReportFd = 3;
// The stored keys the workload rewrites, one per group the client keeps busy itself: each write is a
// read-modify-write of the whole group under its lock, interleaved with the client's own writes.
constexpr std::array<const char*, 4> kTortureKeys{
    "stored_settings_torture_probe", "stored_chats_torture_probe", "stored_account_torture_probe",
    "stored_attachments_torture_probe"};
constexpr const char* kPlainKey = "torture_probe";
constexpr std::int64_t kSeqPerRound = 1'000'000;

std::string envText(const char* name, const std::string& fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The value written with sequence number `seq`: its size varies, and its filler is checkable.
json::object probeValue(std::int64_t seq) {
  const auto size = static_cast<std::size_t>((seq * 7919) % 6000);
  return json::object{{"seq", seq}, {"fill", std::string(size, static_cast<char>('a' + seq % 26))}};
}

bool isProbe(const json::value& v) {
  if (!v.is_object() || !v.as_object().contains("seq") || !v.at("seq").is_int64()) return false;
  return v == json::value(probeValue(v.at("seq").as_int64()));
}

void report(const std::string& line) {
  const std::string text = line + "\n";
  // One write() per line, shorter than PIPE_BUF: the parent never sees half a line.
  [[maybe_unused]] auto n = ::write(kReportFd, text.data(), text.size());
}

// The rows of the conversation as the view keeps them: the list operations replayed in order.
std::map<std::string, json::object> rowsOf(Page& page) {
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
    for (const auto& item : data.at("items").as_array()) {
      const auto& key = item.at("key");
      rows[key.is_string() ? std::string(key.as_string()) : json::serialize(key)] = item.as_object();
    }
  }
  return rows;
}

std::string textOf(const json::value& nodes) {
  std::string out;
  if (!nodes.is_array()) return out;
  for (const auto& n : nodes.as_array())
    out += n.is_string() ? std::string(n.as_string()) : textOf(n.at("children"));
  return out;
}

bool showsText(Page& page, const std::string& text) {
  for (const auto& [key, row] : rowsOf(page)) {
    if (row.contains("text") && textOf(row.at("text")) == text) return true;
  }
  return false;
}

// The workload of one run; it writes until it is killed.
TEST(TortureWorkload, Run) {
  if (envText("VELMORA_TORTURE_CHILD").empty()) GTEST_SKIP() << "started only by the torture run";
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto settings =
      core::BuildSettings::compiled().withLocalPort(std::stoi(envText("VELMORA_TORTURE_PORT")));
  const std::filesystem::path dir = envText("VELMORA_TORTURE_DIR");
  const std::string chat_id = envText("VELMORA_TORTURE_CHAT");
  const std::int64_t first_seq = std::stoll(envText("VELMORA_TORTURE_FIRST_SEQ"));

  Client client(settings, ClientOptions{.data_dir = dir});
  Page page(client);
  page.call("app.hello");
  report("booted");

  // Store writes straight through the running client's store, each reported once it completed.
  std::thread writer([&] {
    auto* store = test_page::onLoop(client, [&] { return &client.runtime().context().store; });
    for (std::int64_t seq = first_seq;; ++seq) {
      const char* key = kTortureKeys[static_cast<std::size_t>(seq) % kTortureKeys.size()];
      core::testing::runOn(client.loop(), store->write(key, probeValue(seq)));
      report("ack " + std::string(key) + " " + std::to_string(seq));
      if (seq % 5 == 0) {
        store->plain().set(kPlainKey, seq);
        report("ack " + std::string(kPlainKey) + " " + std::to_string(seq));
      }
    }
  });
  writer.detach();

  // The screens the person goes through, over and over: the chat list, the conversation (opening marks it
  // read), a message sent.
  for (int i = 0;; ++i) {
    page.forget();
    page.call("nav.go", {{"path", "/chats"}, {"replace", false}});
    page.waitForState("Chats", [](const json::object& s) { return !s.at("loaded").as_object().empty(); });
    report("screen Chats");
    page.call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
    page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
    report("screen Chat");
    // A file goes up in parts while the messages below are sent: kills land in the middle of uploads too,
    // and the next opening of the conversation resumes them.
    {
      const auto file = dir.parent_path() / (dir.filename().string() + "-upload.bin");
      {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::string block(64 * 1024, static_cast<char>('a' + i % 26));
        for (int k = 0; k < 24; ++k) out << block;
      }
      page.act("Chat", "attach",
               {{"path", file.string()}, {"name", "torture.bin"}, {"type", "application/octet-stream"}});
      page.waitForState("Chat", [](const json::object& s) {
        return s.at("composer").at("attachments").as_array().size() == 1;
      });
      page.act("Chat", "composer",
               {{"html", "upload " + std::to_string(first_seq / kSeqPerRound) + "." + std::to_string(i)}});
      page.act("Chat", "send");
      report("screen Upload");
    }
    for (int m = 0; m < 3; ++m) {
      const std::string text = "torture " + std::to_string(first_seq / kSeqPerRound) + "." +
                               std::to_string(i) + "." + std::to_string(m);
      page.act("Chat", "composer", {{"html", text}});
      page.act("Chat", "send");
      test_page::eventually([&] { return showsText(page, text); });
      // Shown means kept: in the outbox, or already with the server.
      report("sent " + text);
    }
  }
}

struct Child {
  pid_t pid = -1;
  int report = -1;
};

Child spawnWorkload(const std::map<std::string, std::string>& env, const std::filesystem::path& log) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TortureWorkload.Run";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  Child child;
  const int rc = posix_spawn(&child.pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start the workload");
  }
  child.report = fds[0];
  return child;
}

std::string tailOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const auto all = text.str();
  return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

class TortureRun : public ::testing::Test {
 protected:
  TortureRun()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  std::string chatId(const json::object& tokens, const std::string& name) {
    const auto list =
        standin_
            .request("GET", api("/chats/v1/private/"), nullptr, std::string(tokens.at("access").as_string()))
            .json;
    for (const auto& chat : list.as_array()) {
      if (!isText(chat.at("chat_name"), name)) continue;
      const auto& id = chat.at("chat_id");
      return id.is_string() ? std::string(id.as_string()) : std::to_string(id.to_number<std::int64_t>());
    }
    throw std::runtime_error("no chat named " + name);
  }

  // Reads the store the killed run left, as the next start would: every group decrypts to JSON, the session
  // is there, and every acknowledged write is there whole (or a later one of the same key, written but
  // killed before it was reported).
  void checkStore(const std::map<std::string, std::int64_t>& acked, std::size_t& checked) {
    core::CoreLoop loop;
    int unreadable = 0;
    core::CoreServices services(
        loop.executor(), settings_,
        core::SecureStoreOptions{.directory = dir_.path(), .on_unreadable_value = [&] { ++unreadable; }},
        [](const std::string&) {}, nullptr);
    auto& store = services.store();
    for (const auto& group : core::testing::runOn(loop, store.keys())) {
      const auto value = core::testing::runOn(loop, store.get(group));
      EXPECT_TRUE(value.is_object()) << group;
    }
    EXPECT_EQ(unreadable, 0);
    EXPECT_TRUE(core::testing::runOn(loop, store.read("stored_account_access_token")).is_string());
    for (const auto& [key, seq] : acked) {
      json::value stored;
      if (key == kPlainKey) {
        auto plain = core::PlainSettings(dir_.path() / "plain_settings.json").get(key);
        ASSERT_TRUE(plain) << key;
        stored = json::object{{"seq", *plain}};
        EXPECT_TRUE(stored.at("seq").is_int64());
      } else {
        stored = core::testing::runOn(loop, store.read(key));
        EXPECT_TRUE(isProbe(stored)) << key << " reads " << json::serialize(stored).substr(0, 200);
      }
      ASSERT_TRUE(stored.is_object() && stored.at("seq").is_int64()) << key;
      EXPECT_GE(stored.at("seq").as_int64(), seq) << key << ": an acknowledged write is lost";
      ++checked;
    }
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
  core::testing::TempDir dir_;
};

TEST_F(TortureRun, EveryAcknowledgedWriteSurvivesAKillAtAnyInstant) {
  const int instants = std::stoi(envText("VELMORA_TORTURE_INSTANTS", "30"));
  const auto seed = static_cast<std::uint32_t>(
      std::stoul(envText("VELMORA_TORTURE_SEED", std::to_string(std::random_device{}()))));
  std::cout << "torture run: " << instants << " instants, seed " << seed
            << " (repeat with VELMORA_TORTURE_SEED=" << seed << ")" << std::endl;
  std::mt19937 random(seed);
  // From the start of the process to a few seconds of steady writing: kills land in the start-up, in the
  // opening of the screens and in the middle of the writes.
  std::uniform_int_distribution<int> instant_ms(0, 4000);

  const auto ann = test_page::signInByEmail(standin_, "ann@velmora.test");
  const auto bob = test_page::signInByEmail(standin_, "bob@velmora.test");
  test_page::seedStore(settings_, dir_.path(),
                       json::object{{"stored_system_are_default_settings_applied", true},
                                    {"stored_system_backend_ip", ""},
                                    {"stored_account_access_token", ann.at("access")},
                                    {"stored_account_refresh_token", ann.at("refresh")},
                                    {"stored_account_username", "ann_lee"},
                                    {"stored_account_profile", json::object{{"username", "ann_lee"}}}});
  const auto chat_id = chatId(ann, "Weekend hike");

  // Bob writes into the conversation the whole time: messages arrive on the channel while the client dies.
  std::atomic<bool> done = false;
  std::atomic<int> arrived = 0;
  std::thread bob_writes([&] {
    for (int i = 0; !done; ++i) {
      standin_.request("POST", api("/messages/v1/message/" + chat_id + "/create/"),
                       json::object{{"content", json::object{{"text", "bob " + std::to_string(i)}}}},
                       std::string(bob.at("access").as_string()));
      arrived = i;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });

  std::map<std::string, std::int64_t> acked;
  std::size_t writes_acked = 0;
  std::size_t checked = 0;
  std::map<std::string, int> reached;
  std::set<std::string> sent;  // messages the workload saw kept (in the outbox or on the server)
  const auto log = dir_.path().parent_path() / (dir_.path().filename().string() + "-workload.log");
  for (int round = 0; round < instants && !HasFatalFailure(); ++round) {
    const int delay = instant_ms(random);
    SCOPED_TRACE("instant " + std::to_string(round) + " after " + std::to_string(delay) + " ms, seed " +
                 std::to_string(seed));
    auto child = spawnWorkload({{"VELMORA_TORTURE_CHILD", "1"},
                                {"VELMORA_TORTURE_PORT", std::to_string(standin_.port())},
                                {"VELMORA_TORTURE_DIR", dir_.path().string()},
                                {"VELMORA_TORTURE_CHAT", chat_id},
                                {"VELMORA_TORTURE_FIRST_SEQ", std::to_string((round + 1) * kSeqPerRound)}},
                               log);
    std::string pending;
    std::set<std::string> reached_now;
    bool ended_early = false;
    auto take = [&](int timeout_ms) {
      pollfd p{child.report, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return true;
      char buf[4096];
      const auto n = ::read(child.report, buf, sizeof buf);
      if (n <= 0) return false;  // every writer of the pipe is gone
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::istringstream line(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        std::string word, key;
        std::int64_t seq = 0;
        line >> word;
        if (word == "ack" && line >> key >> seq) {
          acked[key] = std::max(acked[key], seq);
          ++writes_acked;
        } else if (word == "screen" && line >> key) {
          reached_now.insert(key);
        } else if (word == "sent" && std::getline(line >> std::ws, key)) {
          sent.insert(key);
        }
      }
      return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    while (!ended_early) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      ended_early = !take(static_cast<int>(left.count()));
    }
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // What the run reported before it died was acknowledged before the kill.
    while (take(0)) {
      pollfd p{child.report, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
    }
    ::close(child.report);
    ASSERT_FALSE(ended_early && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "the client ended by itself:\n"
        << tailOf(log);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << tailOf(log);
    checkStore(acked, checked);
    for (const auto& screen : reached_now) ++reached[screen];
  }
  done = true;
  bob_writes.join();
  std::filesystem::remove(log);
  std::filesystem::remove(dir_.path().parent_path() / (dir_.path().filename().string() + "-upload.bin"));
  std::cout << "torture run: " << instants << " kills, " << writes_acked << " acknowledged writes, "
            << checked << " checks after kills, 0 lost; runs that reached the chat list " << reached["Chats"]
            << ", the conversation " << reached["Chat"] << ", an upload " << reached["Upload"] << std::endl;
  ASSERT_FALSE(HasFailure());

  // The client starts on what the last kill left and reaches its screens, the conversation included.
  Client client(settings_, ClientOptions{.data_dir = dir_.path()});
  Page page(client);
  page.call("app.hello");
  page.call("nav.go", {{"path", "/chats"}, {"replace", false}});
  page.waitForState("Chats", [](const json::object& s) {
    const auto& loaded = s.at("loaded").as_object();
    return !loaded.empty() &&
           std::all_of(loaded.begin(), loaded.end(), [](const auto& kv) { return kv.value() == true; });
  });
  page.call("nav.go", {{"path", "/chats/chat/" + chat_id}, {"replace", false}});
  page.waitForState("Chat", [](const json::object& s) { return s.at("loaded") == true; });
  const std::string last = "bob " + std::to_string(arrived.load());
  // The conversation opens at the last message read and holds a window of rows: read on to the end.
  test_page::eventually([&] {
    page.act("Chat", "window", {{"edge", "after"}});
    return showsText(page, last);
  });
  EXPECT_TRUE(showsText(page, last)) << last;
  for (const auto& [key, seq] : acked) {
    if (key == kPlainKey) continue;
    const auto stored = test_page::readLive(client, key);
    EXPECT_TRUE(isProbe(stored)) << key;
  }

  // Every message a run kept reaches the server once the outbox has drained, and none was posted twice,
  // however the kills fell between keeping, sending and the server's answer.
  test_page::eventually([&] { return test_page::readLive(client, "stored_chats_outbox").is_null(); });
  EXPECT_TRUE(test_page::readLive(client, "stored_chats_outbox").is_null());
  const auto all = standin_.request("GET", api("/messages/v1/" + chat_id + "/all/"), nullptr,
                                    std::string(ann.at("access").as_string()));
  std::map<std::string, int> posted;
  for (const auto& m : all.json.at("data").as_array()) {
    const auto& content = m.at("content");
    if (content.is_object() && content.as_object().contains("text") && content.at("text").is_string()) {
      const std::string text(content.at("text").as_string());
      if (text.starts_with("torture ")) ++posted[text];
    }
  }
  for (const auto& [text, count] : posted) EXPECT_EQ(count, 1) << text << " was posted " << count << " times";
  for (const auto& text : sent) EXPECT_TRUE(posted.contains(text)) << text << " was kept but never arrived";
  std::cout << "torture run: " << sent.size() << " messages kept before a kill, " << posted.size()
            << " on the server, each once" << std::endl;
}

}  // namespace
}  // namespace velmora::client
