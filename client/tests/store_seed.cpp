// velmora-store-seed DIR JSON: writes the entries of the JSON object into the client's store in DIR, the way
// an earlier run would have left them. Browser tests use it to start a client that is already signed in.
#include <boost/json.hpp>
#include <iostream>

#include "core/context.h"
#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmora-store-seed DIR JSON\n";
    return 2;
  }
  try {
    const auto entries = boost::json::parse(argv[2]).as_object();
    velmora::core::CoreLoop loop;
    velmora::core::BuildSettings settings;
    velmora::core::CoreServices services(loop.executor(), settings,
                                         velmora::core::SecureStoreOptions{.directory = argv[1]},
                                         [](const std::string&) {}, nullptr);
    for (const auto& [key, value] : entries) {
      velmora::core::testing::runOn(loop, services.store().write(std::string(key), value));
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmora-store-seed: " << e.what() << '\n';
    return 1;
  }
}
