/*
 * Checks isNewerVersion against an installed 2.10.14, comparing dotted parts as numbers rather
 * than as text.
 */
#include "core/router/version_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::core {
namespace {

TEST(VersionCheck, ComparesPartByPartAsNumbers) {
  struct Case {
    std::string server;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"2.10.9", false},    {"2.11", true},    {"2.10.14.1", true}, {"2.10.14", false},
      {"2.10.14.0", false}, {"2.9.99", false}, {"3", true},         {"2.10.15", true},
      {"10.0.0", true},     {"", false},       {"2.10", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion(c.server, "2.10.14"), c.newer) << c.server;
}

}  // namespace
}  // namespace velmora::core
