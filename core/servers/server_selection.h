#pragma once

// Choosing the API server: the stored one while it fits the build, else the first candidate whose health
// check passes. An enterprise back end, once chosen, replaces selection for authenticated traffic.

#include <stdexcept>
#include <string>

#include "core/context.h"
#include "core/runtime/async.h"

namespace velmora::core {

class NoServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoAvailableServer = "getAvailableServer - No available of fast servers found";
inline constexpr const char* kNoVelmoraServer = "getVelmoraServer - No available of fast servers found";
inline constexpr const char* kHealthCheckPath = "/api-general/utils/v1/health-check/";

// Base URL for authenticated traffic (enterprise back end when one is chosen). Throws NoServerError.
Task<std::string> getAvailableServer(Context& ctx);
// Base URL for sign-in, token and account calls: always one of the candidates. Throws NoServerError.
Task<std::string> getVelmoraServer(Context& ctx);
// Drops the stored server so that the next selection probes again.
Task<void> forgetServer(Context& ctx);

}  // namespace velmora::core
