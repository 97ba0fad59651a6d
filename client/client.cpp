/*
 * Owns the core loop, the bridge, the catalogue, the platform services and the current Runtime,
 * and keeps every loop-owned step on the loop thread. The constructor and destructor post their
 * work to the loop and block until it has run. restart swaps in a new Runtime and tells the page
 * where to reload. media moves a page's request onto the loop and answers it from the runtime's
 * media cache; MediaReply guarantees one answer even when the run ends first.
 */
#include "client/client.h"

#include <boost/json.hpp>
#include <future>

#include "assets/asset_table.h"
#include "client/runtime.h"
#include "core/store/secure_store.h"
#include "i18n/catalogue_assets.h"

namespace velmora::client {

Client::Client(const core::BuildSettings& settings, ClientOptions options)
    : settings_(settings),
      options_(std::move(options)),
      bridge_(loop_),
      catalogue_(std::make_unique<i18n::MessageCatalogue>(
          i18n::loadCatalogueFromAssets(assets::AssetTable::embedded()))) {
  // An empty data directory is replaced before the loop builds anything that uses it.
  if (options_.data_dir.empty()) options_.data_dir = core::defaultDataDirectory();
  // Everything below belongs to the loop thread: build it there and wait.
  std::promise<void> ready;
  // Capturing by reference holds only because the constructor waits for this task before
  // returning.
  loop_.post([&] {
    platform_ = options_.make_platform ? options_.make_platform(bridge_) : std::make_unique<HeadlessPlatform>();
    boot();
    ready.set_value();
  });
  ready.get_future().wait();
}

Client::~Client() {
  std::promise<void> done;
  // The runtime goes first because it was given a reference to the platform at boot.
  loop_.post([&] {
    runtime_.reset();
    platform_.reset();
    done.set_value();
  });
  done.get_future().wait();
  // The loop stops only after the teardown task has run on it.
  loop_.stop();
}

void Client::boot(std::string launch_path) {
  runtime_ = std::make_unique<Runtime>(RuntimeDeps{
      .bridge = bridge_,
      .settings = settings_,
      .catalogue = *catalogue_,
      .platform = *platform_,
      .data_dir = options_.data_dir,
      .store_platform = options_.store_platform,
      .launch_path = std::move(launch_path),
      .make_push_provider = options_.make_push_provider,
      .restart = [this](std::string path) { restart(std::move(path)); },
      .screening = &screening_,
  });
  runtime_->boot();
}

namespace {

// Calls the page's callback once, also when the task that should answer is cancelled (a restart).
class MediaReply {
 public:
  explicit MediaReply(std::function<void(core::MediaAnswer)> done) : done_(std::move(done)) {}
  // When the reply is dropped unanswered, the page still gets a default MediaAnswer. That happens
  // when the posted task returns early or the spawned task is cancelled.
  ~MediaReply() {
    if (done_) done_(core::MediaAnswer{});
  }
  MediaReply(const MediaReply&) = delete;
  MediaReply& operator=(const MediaReply&) = delete;
  // done_ is cleared before the call, so the destructor does not answer a second time.
  void operator()(core::MediaAnswer answer) { std::exchange(done_, nullptr)(std::move(answer)); }

 private:
  std::function<void(core::MediaAnswer)> done_;
};

core::Task<void> answerMedia(core::MediaCache& cache, std::string key, std::shared_ptr<MediaReply> reply) {
  auto answer = co_await cache.open(std::move(key));
  (*reply)(std::move(answer));
}

}  // namespace

void Client::media(std::string key, std::function<void(core::MediaAnswer)> done) {
  // The reply is shared, so it can move into the spawned task. Its fallback fires when the last
  // owner lets go.
  loop_.post([this, key = std::move(key), reply = std::make_shared<MediaReply>(std::move(done))]() mutable {
    // Returning here drops the reply, so `done` still gets the default answer.
    if (!runtime_) return;
    auto& context = runtime_->context();
    if (!context.media) return;
    // Tying the task to the runtime's lifetime lets a restart cancel it; the reply's destructor
    // then answers.
    core::spawn(context.executor, answerMedia(*context.media, std::move(key), std::move(reply)),
                runtime_->lifetime());
  });
}

void Client::restart(std::string path) {
  ++restarts_;
  // The old run is torn down before the new one boots, so two runs never exist at once.
  runtime_.reset();
  boot(path);
  // `path` was passed to boot as a copy, so it is still intact for the event.
  bridge_.emit("app.restart", boost::json::object{{"path", path}});
}

}  // namespace velmora::client
