// Asset lookup plus decompression per request, as the scheme handler does it, for the largest script of the
// table and for a small icon.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "assets/asset_resolver.h"

namespace {

using velmora::assets::AssetEntry;
using velmora::assets::AssetTable;

// Picks the .js entry with the largest plain_size, or null when the embedded table has none.
const AssetEntry* largestScript() {
  const AssetEntry* best = nullptr;
  for (const auto& entry : AssetTable::embedded().entries()) {
    if (entry.path.ends_with(".js") && (!best || entry.plain_size > best->plain_size)) best = &entry;
  }
  return best;
}

// Picks the smallest entry under /favicon/, or null when there is none.
const AssetEntry* smallIcon() {
  const AssetEntry* best = nullptr;
  for (const auto& entry : AssetTable::embedded().entries()) {
    if (entry.path.starts_with("/favicon/") && (!best || entry.plain_size < best->plain_size)) best = &entry;
  }
  return best;
}

void resolve(benchmark::State& state, const AssetEntry* entry) {
  if (!entry) {
    state.SkipWithError("the table has no such file (is the UI built?)");
    return;
  }
  // The URL is built once, outside the timed loop, so only resolveAsset is measured.
  const std::string url = "velmora://localhost" + std::string(entry->path);
  for (auto _ : state) {
    auto asset = velmora::assets::resolveAsset(AssetTable::embedded(), url);
    benchmark::DoNotOptimize(asset);
  }
  // Throughput counts decompressed bytes: plain_size for each iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry->plain_size));
  state.SetLabel(std::string(entry->path) + " " + std::to_string(entry->plain_size) + " B");
}

void BM_LargestScript(benchmark::State& state) { resolve(state, largestScript()); }
void BM_SmallIcon(benchmark::State& state) { resolve(state, smallIcon()); }
// Times the table's find alone, without any decompression. It falls back to /index.html when the
// table holds no script.
void BM_LookupOnly(benchmark::State& state) {
  const auto* entry = largestScript();
  const std::string path = entry ? std::string(entry->path) : "/index.html";
  for (auto _ : state) benchmark::DoNotOptimize(AssetTable::embedded().find(path));
}

BENCHMARK(BM_LargestScript);
BENCHMARK(BM_SmallIcon);
BENCHMARK(BM_LookupOnly);

}  // namespace

BENCHMARK_MAIN();
