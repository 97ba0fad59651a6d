#pragma once

// Shared pieces of the key and content tests: the Web Crypto fixture (two 4096-bit pairs made by Node's
// crypto.webcrypto, a chat key wrapped there and content sealed there) and a real store on a real loop.

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "core/context.h"
#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"
#include "e2ee/rsa_keys.h"

namespace velmora::e2ee::testing {

inline const boost::json::object& webCryptoFixture() {
  static const boost::json::object fixture = [] {
    std::ifstream in(std::string(VELMORA_E2EE_FIXTURES) + "/webcrypto_keys.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return boost::json::parse(text).as_object();
  }();
  return fixture;
}

inline std::string fixtureText(const char* pair, const char* member) {
  return std::string(webCryptoFixture().at(pair).at(member).as_string());
}

inline ChatKey fixtureChatKey() {
  const std::string hex(webCryptoFixture().at("chat_key_hex").as_string());
  ChatKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

// Services with a real store in a temp directory; no server is configured.
class E2eeServices {
 public:
  explicit E2eeServices(std::ostream* console = nullptr) {
    core::SecureStoreOptions options;
    options.directory = dir_.path();
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, options, [](const std::string&) {}, console);
  }
  core::Context& ctx() { return services_->context(); }
  core::SecureStore& store() { return services_->store(); }
  template <typename T>
  T run(core::Task<T> task) {
    return core::testing::runOn(loop_, std::move(task));
  }
  void storePair(const std::string& public_jwk, const std::string& private_jwk) {
    boost::json::value pub(boost::json::string{public_jwk});
    boost::json::value priv(boost::json::string{private_jwk});
    run(store().write("stored_account_public_key", std::move(pub)));
    run(store().write("stored_account_private_key", std::move(priv)));
  }

 private:
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
};

}  // namespace velmora::e2ee::testing
