#pragma once

// A stand-in started as an enterprise back end (--enterprise-of URL) takes the tokens of its main back end:
// a token it does not know is shown to the main back end's account info, and the account that answers is
// the caller. Loopback main back ends only, over plain HTTP, with short time-outs.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::standin {

// "http://127.0.0.1:PORT" (or "localhost"); nothing for anything else.
struct MainBackend {
  std::string host;
  std::string port;
};
std::optional<MainBackend> parseMainBackend(std::string_view url);

// The account record the main back end answers for `token`; nothing when it refuses it or cannot be asked.
std::optional<boost::json::object> accountOfToken(const MainBackend& main, std::string_view token);

}  // namespace velmora::standin
