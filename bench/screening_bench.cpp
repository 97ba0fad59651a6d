// Outgoing text screening with the shipped network: one screening of a 200-character text (vectorising and
// evaluating, what the worker does per request) with its median and 99th percentile per call, and the
// resident memory the worker adds to the process (its thread, the loaded vocabulary and network).
//
//   velmora_bench_screening [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "core/log/diagnostic_log.h"
#include "core/runtime/core_loop.h"
#include "messaging/screening/screening_worker.h"

namespace {

using velmora::messaging::ScreeningStatus;
using velmora::messaging::TextScreener;

// Texts of exactly 200 characters (not bytes): ordinary chat repeated, with a rude word or two in it.
std::string twoHundredCharacters(std::string_view words) {
  std::string out;
  std::size_t at = 0;
  for (int characters = 0; characters < 200; ++characters) {
    const auto lead = static_cast<unsigned char>(words[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    out.append(words.substr(at, length));
    at = (at + length) % words.size();
  }
  return out;
}

const std::string kEnglish = twoHundredCharacters(
    "Hey, are you coming to the meeting tomorrow? The bus was late again, what a stupid day. ");
const std::string kRussian = twoHundredCharacters(
    "Привет, ты придёшь завтра на встречу? Автобус опять опоздал, блин, какой дурацкий день. ");

const TextScreener& screener() {
  static const TextScreener loaded =
      velmora::messaging::loadTextScreener(velmora::assets::AssetTable::embedded());
  return loaded;
}

void screenOne(benchmark::State& state, const std::string& text) {
  const auto& s = screener();
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s.screen(text));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_Screen200CharactersEnglish(benchmark::State& state) { screenOne(state, kEnglish); }
void BM_Screen200CharactersRussian(benchmark::State& state) { screenOne(state, kRussian); }
BENCHMARK(BM_Screen200CharactersEnglish);
BENCHMARK(BM_Screen200CharactersRussian);

// Loading both files once (decompressing and parsing them), as the first request does.
void BM_LoadTheDataFiles(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::messaging::loadTextScreener(velmora::assets::AssetTable::embedded()));
  }
}
BENCHMARK(BM_LoadTheDataFiles)->Unit(benchmark::kMillisecond);

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// The worker's share of the process: resident memory before it exists and after its first answer.
void reportWorkerMemory() {
  velmora::core::CoreLoop loop;
  std::ostringstream sink;
  velmora::core::DiagnosticLog log(false, &sink);
  const long before = residentKiB();
  {
    velmora::messaging::ScreeningWorker worker(velmora::assets::AssetTable::embedded());
    const auto status =
        boost::asio::co_spawn(loop.executor(), worker.screen(kEnglish, log), boost::asio::use_future).get();
    const long after = residentKiB();
    std::printf(
        "screening worker: resident memory %ld KiB before, %ld KiB after its first answer (+%ld KiB); "
        "answer %s\n",
        before, after, after - before, status ? std::string(statusText(*status)).c_str() : "none");
  }
}

}  // namespace

int main(int argc, char** argv) {
  reportWorkerMemory();  // first, before the benchmarks load anything of their own
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
