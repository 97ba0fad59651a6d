#pragma once

// Internal to the stand-in's transport (the server and the request fuzzer): how a request read by Beast
// becomes the Request the routes see, and the size limits applied while reading it.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "standin/http.h"

namespace velmora::standin {

inline constexpr std::size_t kHeaderLimit = 16 * 1024;
inline constexpr std::size_t kBodyLimit = 1 << 20;
inline constexpr std::size_t kUploadLimit = 64 << 20;

// The largest body accepted for a request target: uploads to the file stores may be large, nothing else.
std::size_t bodyLimitFor(std::string_view target);

Request toRequest(const boost::beast::http::request<boost::beast::http::string_body>& message,
                  const std::string& remote);

}  // namespace velmora::standin
