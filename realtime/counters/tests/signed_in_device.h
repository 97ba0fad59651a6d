#pragma once

// One device of a user signed in against a stand-in: a real store in a temp directory on a real loop, with
// the user's tokens and the stand-in as the selected server. Without a stand-in the device is signed out and
// has no server.

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"

namespace velmora::realtime::testing {

class SignedInDevice {
 public:
  SignedInDevice() { make(); }
  SignedInDevice(std::uint16_t standin_port, const boost::json::object& user) {
    settings_.api_candidates = {"http://test-api.localhost:" + std::to_string(standin_port)};
    make();
    write("stored_account_access_token", user.at("access"));
    write("stored_account_refresh_token", user.at("refresh"));
    write("stored_account_enterprise_token", user.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    write("stored_api_server", boost::json::string(settings_.api_candidates.front()));
  }

  core::Context& ctx() { return services_->context(); }
  core::CoreLoop& loop() { return loop_; }
  core::BuildSettings& settings() { return settings_; }
  template <typename T>
  T run(core::Task<T> task) {
    return core::testing::runOn(loop_, std::move(task));
  }
  boost::json::value read(const char* key) { return run(services_->store().read(key)); }
  void write(const char* key, boost::json::value value) {
    run(services_->store().write(key, std::move(value)));
  }

 private:
  void make() {
    core::SecureStoreOptions options;
    options.directory = dir_.path();
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, options, [](const std::string&) {}, nullptr);
  }

  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
};

}  // namespace velmora::realtime::testing
