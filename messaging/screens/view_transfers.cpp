/*
 * Takes files and voice recordings from the view in base64 parts and writes them to disk. Each
 * file step runs as a closure on the worker pool, while the transfer bookkeeping stays on the
 * caller's side. A file transfer is keyed by a random id in incoming_ from beginFile until
 * endFile, which either hands the file back or deletes it. A voice recording is a single optional
 * slot, so beginning a new one discards the old one. Samples are stored raw and become a WAV file
 * only in endVoice, by putting wavHeader in front of them, and the destructor posts removal of
 * every unfinished transfer.
 */
#include "messaging/screens/view_transfers.h"

#include <boost/asio/post.hpp>
#include <fstream>
#include <stdexcept>

#include "core/bridge/bridge.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"

namespace velmora::messaging {

using core::Task;

namespace {

// File steps, run on the worker pool.
auto startFile(std::filesystem::path path) {
  // Creates the parent directory, then creates or truncates the file, so later appends start from
  // an empty file even when the path already existed.
  return [path = std::move(path)] {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc);
  };
}

auto appendBytes(std::filesystem::path path, std::string bytes) {
  return [path = std::move(path), bytes = std::move(bytes)] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers both a failed open and a failed write, and either one throws.
    if (!out) throw std::runtime_error("writing a file from the view failed");
  };
}

auto removeFile(std::filesystem::path path) {
  return [path = std::move(path)] {
    std::error_code ec;
    // Errors are ignored, so a file that is already gone is not treated as a failure.
    std::filesystem::remove(path, ec);
  };
}

}  // namespace

std::string voiceFileName(std::chrono::local_time<std::chrono::milliseconds> wall) {
  namespace chr = std::chrono;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Flooring to whole days leaves the time of day as the remainder. For example, 14:05:09 on 3
  // March 2025 gives rec_Mar_3_2025_14_05_09.wav: the day is unpadded and each time part is padded
  // to two digits.
  const auto day = chr::floor<chr::days>(wall);
  const chr::year_month_day ymd{day};
  const chr::hh_mm_ss<chr::milliseconds> time{wall - day};
  auto two = [](long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return "rec_" + std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]) + "_" +
         std::to_string(static_cast<unsigned>(ymd.day())) + "_" +
         std::to_string(static_cast<int>(ymd.year())) + "_" + two(time.hours().count()) + "_" +
         two(time.minutes().count()) + "_" + two(time.seconds().count()) + ".wav";
}

std::string wavHeader(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t data_bytes) {
  std::string out;
  auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  out += "RIFF";
  // The RIFF size counts everything after this field, which is the 36 header bytes that follow
  // plus the samples. One second of mono 48000 Hz audio gives 36 + 96000.
  put(36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(16, 4);  // size of the format chunk
  put(1, 2);   // PCM
  put(channels, 2);
  put(sample_rate, 4);
  // Each 16-bit sample takes two bytes, so 48000 Hz mono gives 96000.
  put(sample_rate * channels * 2, 4);  // bytes per second
  put(channels * 2, 2);                // bytes per frame
  put(16, 2);                          // bits per sample
  out += "data";
  put(data_bytes, 4);
  return out;
}

ViewTransfers::ViewTransfers(core::WorkerPool& workers, std::filesystem::path dir)
    : workers_(workers), dir_(std::move(dir)) {}

ViewTransfers::~ViewTransfers() {
  // These removals are only posted, not awaited, so they finish after this object is gone; each
  // closure owns its own path.
  for (const auto& [id, incoming] : incoming_) remove(incoming.path);
  if (recording_) remove(recording_->path);
}

void ViewTransfers::remove(std::filesystem::path path) {
  boost::asio::post(workers_.executor(), removeFile(std::move(path)));
}

Task<std::string> ViewTransfers::beginFile(std::string name, std::string type) {
  if (name.empty()) throw core::BridgeError("a file needs a name");
  auto id = core::randomUuid();
  File incoming{dir_ / "incoming" / id, std::move(name), std::move(type)};
  co_await workers_.run(startFile(incoming.path));
  // The id is recorded only after the empty file exists, so filePart never appends to a transfer
  // whose file was not created.
  incoming_[id] = std::move(incoming);
  co_return id;
}

Task<void> ViewTransfers::filePart(const std::string& id, const std::string& base64) {
  const auto found = incoming_.find(id);
  if (found == incoming_.end()) throw core::BridgeError("no such file transfer");
  // The path is copied before the await because endFile may erase the entry while the append is
  // still running.
  const auto path = found->second.path;
  co_await workers_.run(appendBytes(path, core::base64Decode(base64)));
}

Task<std::optional<ViewTransfers::File>> ViewTransfers::endFile(const std::string& id, bool keep) {
  const auto found = incoming_.find(id);
  if (found == incoming_.end()) throw core::BridgeError("no such file transfer");
  // The entry is copied and erased before any await, so filePart and endFile no longer know the
  // id, even while the removal runs.
  auto incoming = found->second;
  incoming_.erase(found);
  if (keep) co_return incoming;
  co_await workers_.run(removeFile(incoming.path));
  co_return std::nullopt;
}

Task<void> ViewTransfers::beginVoice(std::int64_t sample_rate) {
  // Accepted rates run from 8000 to 192000 Hz inclusive. Any other rate throws before the current
  // recording is touched.
  if (sample_rate < 8000 || sample_rate > 192000) throw core::BridgeError("unsupported sample rate");
  // A recording still in progress is discarded in the background, not finished.
  if (recording_) remove(recording_->path);
  recording_ =
      Recording{dir_ / "voice" / (core::randomUuid() + ".pcm"), static_cast<std::uint32_t>(sample_rate), 0};
  co_await workers_.run(startFile(recording_->path));
}

Task<void> ViewTransfers::voicePart(const std::string& base64) {
  if (!recording_) throw core::BridgeError("no voice recording in progress");
  auto bytes = core::base64Decode(base64);
  // An odd byte count would split a 16-bit sample, so the part is refused and the byte count stays
  // unchanged.
  if (bytes.size() % 2 != 0) throw core::BridgeError("16-bit samples expected");
  // The count grows before the write completes, and it becomes the WAV data size in endVoice.
  recording_->bytes += static_cast<std::uint32_t>(bytes.size());
  co_await workers_.run(appendBytes(recording_->path, std::move(bytes)));
}

Task<std::optional<std::filesystem::path>> ViewTransfers::endVoice(bool keep, std::string wav_name) {
  if (!recording_) throw core::BridgeError("no voice recording in progress");
  auto recording = *recording_;
  recording_.reset();
  // A recording without samples is removed even when it is to be kept, so a WAV file holding only
  // a header is never produced.
  if (!keep || recording.bytes == 0) {
    co_await workers_.run(removeFile(recording.path));
    co_return std::nullopt;
  }
  // The samples become a WAV file beside them.
  const auto target = dir_ / "voice" / wav_name;
  auto finish = [recording, target] {
    std::ifstream in(recording.path, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    // The header is written first, then the raw samples streamed from the .pcm file. The channel
    // count is fixed at one, and the data size is the count kept by voicePart.
    out << wavHeader(recording.sample_rate, 1, recording.bytes) << in.rdbuf();
    if (!out) throw std::runtime_error("writing the voice recording failed");
    in.close();
    std::error_code ec;
    // The raw file is removed only after the WAV file has been written and the input has been
    // closed.
    std::filesystem::remove(recording.path, ec);
  };
  co_await workers_.run(std::move(finish));
  co_return target;
}

}  // namespace velmora::messaging
