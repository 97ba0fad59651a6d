// The encrypted store against raw SQLite + AES on the same data, and envelope throughput.
//
// Member write: the store rewrites and re-encrypts the whole group for one member; the baseline does exactly
// that work by hand (read, decrypt and parse the group, change the member, serialise, encrypt, INSERT OR
// REPLACE on the same WAL + full-sync settings) without the loop/store-thread hops, the group queue and the
// pending-write registry. Member read likewise. "Cold" is the store without the parsed group it keeps after
// a recent read or write (every write reads the group from disk, as after a pause); "Burst" is eight writes
// of one group asked for at once, against eight raw member writes one after another.
//
// Each benchmark runs several times, interleaved at random with the others (the machine may be busy); the
// table at the end gives the medians and the store/raw ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/core_loop.h"
#include "core/store/cipher_envelope.h"
#include "core/store/secure_store.h"

namespace {

using namespace velmora::core;
namespace json = boost::json;

template <typename T>
T runOn(CoreLoop& loop, Task<T> task) {
  return boost::asio::co_spawn(loop.executor(), std::move(task), boost::asio::use_future).get();
}

std::filesystem::path freshDir(const char* name) {
  std::random_device rd;
  auto dir =
      std::filesystem::temp_directory_path() / (std::string("velmora-bench-") + name + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A group of `n` members of about 100 bytes each, like a cache of small records.
json::object makeGroup(int n) {
  json::object group;
  for (int i = 0; i < n; ++i) {
    group["stored_chats_chat_" + std::to_string(i) + "_info"] =
        json::object{{"id", i}, {"name", "chat number " + std::to_string(i)}, {"unread", i % 7}};
  }
  return group;
}

struct StoreFixture {
  explicit StoreFixture(int members, bool keep_recent = true) : dir(freshDir("store")) {
    SecureStoreOptions options;
    options.directory = dir;
    options.os_version = "bench";
    if (!keep_recent) options.recent_group_keep = std::chrono::milliseconds(0);
    store = std::make_unique<SecureStore>(loop.executor(), options);
    runOn(loop, store->set("storedChats", makeGroup(members)));
  }
  ~StoreFixture() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  CoreLoop loop;
  std::filesystem::path dir;
  std::unique_ptr<SecureStore> store;
};

void BM_StoreMemberWrite(benchmark::State& state) {
  StoreFixture f(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) runOn(f.loop, f.store->write("stored_chats_chat_0_info", ++i));
}

void BM_StoreMemberWriteCold(benchmark::State& state) {
  StoreFixture f(static_cast<int>(state.range(0)), false);
  int i = 0;
  for (auto _ : state) runOn(f.loop, f.store->write("stored_chats_chat_0_info", ++i));
}

constexpr int kBurst = 8;

void BM_StoreMemberWriteBurst(benchmark::State& state) {
  StoreFixture f(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    std::vector<std::future<void>> done;
    std::promise<void> started;
    f.loop.post([&] {
      for (int w = 0; w < kBurst; ++w) {
        done.push_back(boost::asio::co_spawn(
            f.loop.executor(), f.store->write("stored_chats_chat_" + std::to_string(w) + "_info", ++i),
            boost::asio::use_future));
      }
      started.set_value();
    });
    started.get_future().wait();
    for (auto& d : done) d.get();
  }
}

void BM_StoreMemberRead(benchmark::State& state) {
  StoreFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(runOn(f.loop, f.store->read("stored_chats_chat_0_info")));
}

struct RawFixture {
  explicit RawFixture(int members) : dir(freshDir("raw")), group(makeGroup(members)) {
    sqlite3_open((dir / "raw.sqlite3").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE kv (id INTEGER PRIMARY KEY, key TEXT UNIQUE, value TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", -1, &write, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1 LIMIT 1", -1, &read, nullptr);
    for (auto& b : key) b = 7;
    put();
  }
  ~RawFixture() {
    sqlite3_finalize(write);
    sqlite3_finalize(read);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  void put() {
    const auto envelope = encryptWithKey(json::serialize(group), key);
    sqlite3_bind_text(write, 1, "storedChats", -1, SQLITE_STATIC);
    sqlite3_bind_text(write, 2, envelope.data(), static_cast<int>(envelope.size()), SQLITE_TRANSIENT);
    sqlite3_step(write);
    sqlite3_reset(write);
  }
  // The same work as a member write: read and decrypt the group, change one member, write it back.
  void memberWrite(const std::string& member, int value) {
    auto current = json::parse(decryptWithKey(
        [&] {
          sqlite3_bind_text(read, 1, "storedChats", -1, SQLITE_STATIC);
          sqlite3_step(read);
          std::string e(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
          sqlite3_reset(read);
          return e;
        }(),
        key));
    current.as_object()[member] = value;
    group = std::move(current.as_object());
    put();
  }
  json::value get() {
    sqlite3_bind_text(read, 1, "storedChats", -1, SQLITE_STATIC);
    sqlite3_step(read);
    std::string envelope(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
    sqlite3_reset(read);
    return json::parse(decryptWithKey(envelope, key)).at("stored_chats_chat_0_info");
  }
  std::filesystem::path dir;
  json::object group;
  KeyBytes key{};
  sqlite3* db = nullptr;
  sqlite3_stmt* write = nullptr;
  sqlite3_stmt* read = nullptr;
};

void BM_RawMemberWrite(benchmark::State& state) {
  RawFixture f(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) f.memberWrite("stored_chats_chat_0_info", ++i);
}

void BM_RawMemberWriteBurst(benchmark::State& state) {
  RawFixture f(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    for (int w = 0; w < kBurst; ++w) f.memberWrite("stored_chats_chat_" + std::to_string(w) + "_info", ++i);
  }
}

void BM_RawMemberRead(benchmark::State& state) {
  RawFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(f.get());
}

void BM_EnvelopeEncryptWithKey(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  KeyBytes key{};
  for (auto _ : state) benchmark::DoNotOptimize(encryptWithKey(text, key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_EnvelopeDecryptWithKey(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  KeyBytes key{};
  const auto envelope = encryptWithKey(text, key);
  for (auto _ : state) benchmark::DoNotOptimize(decryptWithKey(envelope, key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_EnvelopeEncryptWithPassphrase(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state)
    benchmark::DoNotOptimize(encryptWithPassphrase(text, "a passphrase of thirty-two chars"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_StoreMemberWrite)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_StoreMemberWriteCold)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_RawMemberWrite)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_StoreMemberWriteBurst)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_RawMemberWriteBurst)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_StoreMemberRead)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_RawMemberRead)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_EnvelopeEncryptWithKey)->Arg(16)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_EnvelopeDecryptWithKey)->Arg(16)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_EnvelopeEncryptWithPassphrase)->Arg(16)->Arg(16384);

// The console output, plus the median of every benchmark kept for the ratio table.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

void printRatios(const std::map<std::string, double>& medians) {
  struct Pair {
    const char* store;
    const char* raw;
  };
  const Pair pairs[] = {{"BM_StoreMemberWrite", "BM_RawMemberWrite"},
                        {"BM_StoreMemberWriteCold", "BM_RawMemberWrite"},
                        {"BM_StoreMemberWriteBurst", "BM_RawMemberWriteBurst"},
                        {"BM_StoreMemberRead", "BM_RawMemberRead"}};
  bool header = false;
  for (const auto& [store, raw] : pairs) {
    for (const char* members : {"1", "100", "10000"}) {
      const auto s = medians.find(std::string(store) + "/" + members);
      const auto r = medians.find(std::string(raw) + "/" + members);
      if (s == medians.end() || r == medians.end() || r->second <= 0) continue;
      if (!header) {
        std::printf("\n%-26s %8s %14s %14s %7s\n", "store vs raw (medians)", "members", "store", "raw", "ratio");
        header = true;
      }
      std::printf("%-26s %8s %14.1f %14.1f %6.2fx\n", store + 3, members, s->second, r->second,
                  s->second / r->second);
    }
  }
}

}  // namespace

// Runs interleaved at random unless told otherwise, then prints the ratio table.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool told = false;
  for (int i = 1; i < argc; ++i) told = told || std::string(argv[i]).starts_with("--benchmark_enable_random_interleaving");
  if (!told) args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter.medians);
  benchmark::Shutdown();
  return 0;
}
