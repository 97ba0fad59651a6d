#pragma once

// The client's services as one context object, passed to every domain operation instead of globals: the core
// loop's executor, the build settings, the store, the HTTP client, the diagnostic log and the router hook.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "core/app/build_settings.h"
#include "core/log/diagnostic_log.h"
#include "core/media/media_cache.h"
#include "core/rest/reachability.h"
#include "core/net/http_client.h"
#include "core/runtime/offload.h"
#include "core/store/secure_store.h"

namespace velmora::core {

// Token refreshes run one at a time; this is the in-memory flag that says one is running. Shared with the
// running refresh, which may unwind after the context is gone.
struct TokenState {
  std::shared_ptr<bool> running = std::make_shared<bool>(false);
  bool refreshRunning() const { return *running; }
};

struct Context {
  boost::asio::any_io_executor executor;
  const BuildSettings& settings;
  SecureStore& store;
  HttpClient& http;
  DiagnosticLog& log;
  WorkerPool& workers;  // CPU-heavy steps (key generation, compression), awaited from the loop
  // Replaces the current screen with `path` ("/out" when the session ended). Loop thread.
  std::function<void(const std::string& path)> replace_route;
  TokenState tokens;
  Reachability reachability;
  // The media address resolver and picture cache of this run (see core/media/media_cache.h). Set by
  // CoreServices; screens publish remote pictures through picture().
  MediaCache* media = nullptr;

  // A remote picture's address as a screen publishes it (as given when there is no cache).
  std::string picture(std::string_view address) const {
    return media ? media->picture(address) : std::string(address);
  }
  // A video's or sound's address as a screen publishes it: itself, or the placeholder once it is known
  // not to exist.
  std::string mediaAddress(std::string_view address) const {
    return media ? media->media(address) : std::string(address);
  }

  void replaceRoute(const std::string& path) const {
    if (replace_route) replace_route(path);
  }
};

// Owns the services a Context refers to. One per process (tests make their own).
class CoreServices {
 public:
  CoreServices(boost::asio::any_io_executor ex, const BuildSettings& settings,
               SecureStoreOptions store_options, std::function<void(const std::string&)> replace_route,
               std::ostream* console = &std::clog)
      : media_dir_(store_options.directory / kMediaCacheFolder),
        http_(ex, HttpClientOptions{.test_build = settings.isTestBuild(), .ca_file = settings.ca_file}),
        store_(ex, withUnreadableHook(std::move(store_options), this)),
        log_(settings.isTestBuild(), console),
        context_{ex, settings, store_, http_, log_, workers_, std::move(replace_route), {}},
        media_(ex, store_, http_, MediaCacheOptions{.directory = media_dir_}) {
    context_.media = &media_;
  }
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

  Context& context() { return context_; }
  SecureStore& store() { return store_; }
  HttpClient& http() { return http_; }
  DiagnosticLog& log() { return log_; }
  WorkerPool& workers() { return workers_; }
  MediaCache& media() { return media_; }

 private:
  static SecureStoreOptions withUnreadableHook(SecureStoreOptions options, CoreServices* self) {
    // A stored value that decrypts to something other than JSON means the session can no longer be trusted.
    if (!options.on_unreadable_value)
      options.on_unreadable_value = [self] { self->context_.replaceRoute("/out"); };
    return options;
  }

  std::filesystem::path media_dir_;  // the data directory's cache folder
  WorkerPool workers_;
  HttpClient http_;
  SecureStore store_;
  DiagnosticLog log_;
  Context context_;
  MediaCache media_;
};

}  // namespace velmora::core
