#pragma once

// DiagnosticLog: numbered diagnostic records, written only by test builds, to the console and (while it is
// shown) the debug console panel. Members that carry secrets are replaced before anything is written.

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace velmora::core {

class DiagnosticLog {
 public:
  // `console` may be null (nothing on the console). A production build never writes anything.
  DiagnosticLog(bool test_build, std::ostream* console);

  // Debug mode on or the client served from the local host: records carry the caller's location.
  void setShowLocation(bool show);
  // The debug console panel's sink; empty while the panel is hidden.
  void setPanelSink(std::function<void(const std::string&)> sink);

  void operator()(const boost::json::value& value, std::string_view message = {},
                  std::source_location where = std::source_location::current());

  // The value with every secret member (tokens, keys, passphrases, codes, plaintexts) replaced by
  // "[redacted]", at any depth.
  static boost::json::value redact(const boost::json::value& value);
  static bool isSecretMember(std::string_view name);
  static constexpr std::string_view kRedacted = "[redacted]";

  std::uint64_t records() const;

 private:
  bool test_build_;
  std::ostream* console_;
  bool show_location_ = false;
  std::function<void(const std::string&)> panel_;
  std::uint64_t counter_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace velmora::core
