#pragma once

// The screening worker: one thread of its own that judges composer texts, one request at a time in the order
// they arrive. The first request loads the two data files from the asset table ("/nn/vocabulary.json" and
// "/nn/behavior.json", read and parsed side by side) and every later one reuses what it built. When the
// files cannot be loaded nothing is answered: the request that tried says so in the log once, and every
// request gets no status. One worker serves the whole process; it is started by its first request.

#include <memory>
#include <optional>
#include <string>

#include "assets/asset_table.h"
#include "core/runtime/async.h"
#include "messaging/screening/text_screener.h"

namespace velmora::core {
class DiagnosticLog;
class SerialThread;
}  // namespace velmora::core

namespace velmora::messaging {

inline constexpr std::string_view kVocabularyAsset = "/nn/vocabulary.json";
inline constexpr std::string_view kNetworkAsset = "/nn/behavior.json";

// Reads and builds the screener from `table`. Throws ScreeningDataError (a file missing, not Brotli, not of
// the expected shape).
TextScreener loadTextScreener(const assets::AssetTable& table);

class ScreeningWorker {
 public:
  explicit ScreeningWorker(const assets::AssetTable& table);
  // Waits for the requests already queued.
  ~ScreeningWorker();
  ScreeningWorker(const ScreeningWorker&) = delete;
  ScreeningWorker& operator=(const ScreeningWorker&) = delete;

  // Loop thread. The status of `text`, after every earlier request has been answered; empty when the data
  // files cannot be loaded (logged through `log` by the request that found out).
  core::Task<std::optional<ScreeningStatus>> screen(std::string text, core::DiagnosticLog& log);

 private:
  struct Answer {
    std::optional<ScreeningStatus> status;
    std::string load_failure;  // set only for the request whose load failed
  };
  Answer answer(const std::string& text);  // worker thread

  const assets::AssetTable& table_;
  std::unique_ptr<core::SerialThread> thread_;  // loop thread: made by the first request
  // Worker thread only.
  bool load_tried_ = false;
  std::optional<TextScreener> screener_;
};

}  // namespace velmora::messaging
