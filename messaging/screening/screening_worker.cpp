/*
 * Builds the text screener from two compressed JSON assets and runs it on a serial thread of its
 * own, so each screening request waits behind the earlier ones. The loader parses the vocabulary
 * in an async task while the calling thread parses the network, then joins both. ScreeningWorker
 * attempts this load once, on the first job, and keeps the result for every later job. A load
 * failure travels back inside the job's Answer and is logged on the caller's side.
 */
#include "messaging/screening/screening_worker.h"

#include <boost/json.hpp>
#include <future>

#include "core/log/diagnostic_log.h"
#include "core/runtime/offload.h"

namespace velmora::messaging {

namespace {

// A missing asset and a decompression failure both become ScreeningDataError, prefixed with the
// asset path, so loadTextScreener reports one error type.
std::string assetText(const assets::AssetTable& table, std::string_view path) {
  const auto* entry = table.find(path);
  if (!entry) throw ScreeningDataError(std::string(path) + " is not in the asset table");
  try {
    return assets::decompress(*entry);
  } catch (const std::exception& e) {
    throw ScreeningDataError(std::string(path) + ": " + e.what());
  }
}

}  // namespace

TextScreener loadTextScreener(const assets::AssetTable& table) {
  // The vocabulary is read beside the (larger) network.
  auto vocabulary = std::async(std::launch::async,
                               [&table] { return Vocabulary::fromJson(assetText(table, kVocabularyAsset)); });
  std::optional<ScreeningNetwork> network;
  std::exception_ptr network_error;
  try {
    network.emplace(ScreeningNetwork::fromJson(assetText(table, kNetworkAsset)));
  } catch (...) {
    network_error = std::current_exception();
  }
  // The vocabulary future is joined before any network error is rethrown, so the async task never
  // outlives `table`; when both fail, the vocabulary's error is the one that escapes.
  auto words = vocabulary.get();  // rethrows the vocabulary's failure
  if (network_error) std::rethrow_exception(network_error);
  return TextScreener(std::move(words), std::move(*network));
}

ScreeningWorker::ScreeningWorker(const assets::AssetTable& table) : table_(table) {}

ScreeningWorker::~ScreeningWorker() = default;

ScreeningWorker::Answer ScreeningWorker::answer(const std::string& text) {
  Answer out;
  if (!load_tried_) {
    // Set before loading, so a failed load is attempted only once: later requests find screener_
    // empty and get no status, with no further log entry.
    load_tried_ = true;
    try {
      screener_.emplace(loadTextScreener(table_));
    } catch (const std::exception& e) {
      out.load_failure = e.what();
    }
  }
  if (screener_) out.status = screener_->screen(text);
  return out;
}

core::Task<std::optional<ScreeningStatus>> ScreeningWorker::screen(std::string text,
                                                                   core::DiagnosticLog& log) {
  if (!thread_) thread_ = std::make_unique<core::SerialThread>();
  // The job captures `this`, so the worker must outlive every queued job; the text is moved into
  // the job and screened on the serial thread.
  auto job = [this, text = std::move(text)] { return answer(text); };
  Answer result = co_await core::offload(thread_->executor(), std::move(job));
  // Only the answer whose load failed carries the message, so the failure is logged once.
  if (!result.load_failure.empty()) {
    log(boost::json::object{{"error", result.load_failure}}, "loading the screening network failed");
  }
  co_return result.status;
}

}  // namespace velmora::messaging
