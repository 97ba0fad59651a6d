// Drawing and reading a digital-ID card's QR code. Drawing: the card encrypted under the card key, encoded at
// level H and turned into the module path the view draws. Reading: the QR code found and decoded in a
// 1000×1000 grey picture (the logo over its centre), then decrypted. The baselines are the same steps for a
// sign-in QR code (three short tokens), so the ratios show what the card's size costs.

#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "account/digital_id.h"
#include "auth/qr_code.h"

namespace {

namespace json = boost::json;
using namespace velmora;

constexpr const char* kCardKey = "6f1c0b9a8e7d6c5b4a39281706f5e4d3";
constexpr const char* kSignInText = "c2f9a1e4-7b2d-4f0e-9c3a-5d8b6e1f2a07$9c1f0e2a7b3d4c5e$1765800000000_9c1f0e2a_linux_debian_12";

json::object card() {
  const json::object record = json::parse(R"({"id":4127,"username":"ann_lee","first_name":"Annabel",
      "last_name":"Lee-Fernandez","third_name":"Maria","date_of_birth":"1991-04-12","gender":"female",
      "nationality":"Spanish","status":1})").as_object();
  return account::buildCard(record, "annabel.lee-fernandez@velmora.test", "+34612345001", true);
}

// A 1000×1000 picture of `text`'s QR code, centred, the middle 18 % covered as by the logo.
auth::LumaFrame picture(const std::string& text) {
  const auto matrix = auth::encodeQr(text);
  constexpr int kSide = 1000;
  const int scale = kSide / (matrix.size + 8);
  const auto drawn = auth::renderQr(matrix, scale);
  auth::LumaFrame frame{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide, 255)};
  const int offset = (kSide - drawn.width) / 2;
  for (int y = 0; y < drawn.height; ++y) {
    std::copy_n(drawn.pixels.data() + static_cast<std::size_t>(y) * drawn.width, drawn.width,
                frame.pixels.data() + static_cast<std::size_t>(y + offset) * kSide + offset);
  }
  const int logo = matrix.size * scale * 18 / 100;
  const int from = offset + (drawn.width - logo) / 2;
  for (int y = from; y < from + logo; ++y) std::fill_n(frame.pixels.data() + y * kSide + from, logo, std::uint8_t{230});
  return frame;
}

void BM_DrawCardQr(benchmark::State& state) {
  const auto c = card();
  for (auto _ : state) {
    const auto text = account::encryptCard(c, kCardKey);
    const auto matrix = auth::encodeQr(text);
    benchmark::DoNotOptimize(auth::qrPathData(matrix));
  }
  const auto matrix = auth::encodeQr(account::encryptCard(c, kCardKey));
  state.counters["modules"] = matrix.size;
}
BENCHMARK(BM_DrawCardQr)->Unit(benchmark::kMicrosecond);

void BM_DrawSignInQr(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(auth::qrPathData(auth::encodeQr(kSignInText)));
}
BENCHMARK(BM_DrawSignInQr)->Unit(benchmark::kMicrosecond);

void BM_ReadCardQr(benchmark::State& state) {
  const auto text = account::encryptCard(card(), kCardKey);
  const auto frame = picture(text);
  for (auto _ : state) {
    const auto codes = auth::decodeQr(frame);
    if (codes.empty()) {
      state.SkipWithError("card not found");
      break;
    }
    benchmark::DoNotOptimize(account::decryptCard(codes.front().text, kCardKey));
  }
}
BENCHMARK(BM_ReadCardQr)->Unit(benchmark::kMillisecond);

void BM_ReadSignInQr(benchmark::State& state) {
  const auto frame = picture(kSignInText);
  for (auto _ : state) {
    const auto codes = auth::decodeQr(frame);
    if (codes.empty()) {
      state.SkipWithError("code not found");
      break;
    }
    benchmark::DoNotOptimize(codes);
  }
}
BENCHMARK(BM_ReadSignInQr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
