// The account key pair's costs: generation (median of 10), wrapping and unwrapping one chat key, and opening
// a 1,000-message conversation, which unwraps its key once and then decrypts every message. The baseline for
// the list is the same decryption without the unwrap, so the ratio shows what the one RSA step adds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/json.hpp>
#include <string>
#include <vector>

#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"

namespace {

namespace json = boost::json;
using namespace velmora::e2ee;

const DeviceKeyPair& pair() {
  static const DeviceKeyPair made = generateDeviceKeyPair();
  return made;
}

json::array conversation(const ChatKey& key, int count) {
  json::array items;
  for (int i = 0; i < count; ++i) {
    json::object content{{"text", "message number " + std::to_string(i) + ", about as long as a chat line"},
                         {"media", json::array{}}};
    items.push_back(json::object{{"id", i}, {"content", encryptContent(content, key)}});
  }
  return items;
}

void BM_GenerateKeyPair(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(generateDeviceKeyPair());
}
BENCHMARK(BM_GenerateKeyPair)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

void BM_WrapKey(benchmark::State& state) {
  const RsaKey public_key = RsaKey::importPublic(json::string(pair().public_jwk));
  const ChatKey key = newChatKey();
  for (auto _ : state) benchmark::DoNotOptimize(wrapKey(key, public_key));
}
BENCHMARK(BM_WrapKey)->Unit(benchmark::kMicrosecond);

void BM_UnwrapKey(benchmark::State& state) {
  const RsaKey private_key = RsaKey::importPrivate(json::string(pair().private_jwk));
  const std::string wrapped = wrapKey(newChatKey(), RsaKey::importPublic(json::string(pair().public_jwk)));
  for (auto _ : state) benchmark::DoNotOptimize(unwrapKey(wrapped, private_key));
}
BENCHMARK(BM_UnwrapKey)->Unit(benchmark::kMicrosecond);

// Importing the stored private JWK is part of every conversation opening, so it is measured on its own too.
void BM_ImportPrivateKey(benchmark::State& state) {
  const json::value jwk = json::string(pair().private_jwk);
  for (auto _ : state) benchmark::DoNotOptimize(RsaKey::importPrivate(jwk));
}
BENCHMARK(BM_ImportPrivateKey)->Unit(benchmark::kMicrosecond);

void BM_Decrypt1000WithOneUnwrap(benchmark::State& state) {
  const RsaKey private_key = RsaKey::importPrivate(json::string(pair().private_jwk));
  const ChatKey key = newChatKey();
  const std::string wrapped = wrapKey(key, RsaKey::importPublic(json::string(pair().public_jwk)));
  const json::array items = conversation(key, 1000);
  for (auto _ : state) {
    auto opened = unwrapKey(wrapped, private_key);
    benchmark::DoNotOptimize(decryptContents(items, *opened));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Decrypt1000WithOneUnwrap)->Unit(benchmark::kMillisecond);

// Baseline: the same 1,000 decryptions with the key already in hand.
void BM_Decrypt1000Baseline(benchmark::State& state) {
  const ChatKey key = newChatKey();
  const json::array items = conversation(key, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(decryptContents(items, key));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Decrypt1000Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
