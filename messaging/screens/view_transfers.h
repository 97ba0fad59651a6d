#pragma once

// Files and voice recordings the conversation's view hands over in parts (a page cannot hand over a path).
// Each transfer is written to a file of its own on the worker pool, never on the loop; transfers the view
// does not finish leave no partial files behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/runtime/async.h"
#include "core/runtime/offload.h"

namespace velmora::messaging {

// "rec_" + month abbreviation, day, year, hours, minutes and seconds joined by "_" + ".wav".
std::string voiceFileName(std::chrono::local_time<std::chrono::milliseconds> wall);
// The 44-byte header of a PCM WAV file of 16-bit samples.
std::string wavHeader(std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t data_bytes);

class ViewTransfers {
 public:
  // `dir`: where the parts are written ("incoming" and "voice" below it).
  ViewTransfers(core::WorkerPool& workers, std::filesystem::path dir);
  ~ViewTransfers();
  ViewTransfers(const ViewTransfers&) = delete;
  ViewTransfers& operator=(const ViewTransfers&) = delete;

  struct File {
    std::filesystem::path path;
    std::string name, type;
  };

  // A file: begun (its transfer id), its parts appended (base64), then ended. A kept file is returned to
  // be prepared; the caller removes it with remove() afterwards.
  core::Task<std::string> beginFile(std::string name, std::string type);
  core::Task<void> filePart(const std::string& id, const std::string& base64);
  core::Task<std::optional<File>> endFile(const std::string& id, bool keep);

  // A voice recording as 16-bit PCM: begun with its sample rate, its parts appended, then ended. A kept
  // recording with samples becomes a WAV file named `wav_name`, returned; otherwise nothing.
  bool recording() const { return recording_.has_value(); }
  core::Task<void> beginVoice(std::int64_t sample_rate);
  core::Task<void> voicePart(const std::string& base64);
  core::Task<std::optional<std::filesystem::path>> endVoice(bool keep, std::string wav_name);

  // Removes a file in the background (a finished recording, a prepared file).
  void remove(std::filesystem::path path);

 private:
  struct Recording {
    std::filesystem::path path;
    std::uint32_t sample_rate = 0;
    std::uint32_t bytes = 0;
  };

  core::WorkerPool& workers_;
  std::filesystem::path dir_;
  std::map<std::string, File> incoming_;  // files arriving from the view, by their transfer id
  std::optional<Recording> recording_;
};

}  // namespace velmora::messaging
