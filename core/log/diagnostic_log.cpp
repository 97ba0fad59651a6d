/*
 * Writes numbered diagnostic records in test builds only. Each record goes to the console stream
 * and to the debug panel sink whenever either is set, with secret members masked first. The mutex
 * guards the location flag, the panel sink and the counter, so setters and records may come from
 * different threads. Redaction and serialisation run before the lock is taken. Records are
 * numbered from 1 in the order they take the lock.
 */
#include "core/log/diagnostic_log.h"

#include <array>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <ostream>

namespace velmora::core {
namespace {

// Lowers ASCII letters. Going through unsigned char keeps bytes above 127 from reaching tolower as
// negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

DiagnosticLog::DiagnosticLog(bool test_build, std::ostream* console)
    : test_build_(test_build), console_(console) {}

void DiagnosticLog::setShowLocation(bool show) {
  std::lock_guard lock(mutex_);
  show_location_ = show;
}

void DiagnosticLog::setPanelSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(mutex_);
  panel_ = std::move(sink);
}

std::uint64_t DiagnosticLog::records() const {
  std::lock_guard lock(mutex_);
  return counter_;
}

bool DiagnosticLog::isSecretMember(std::string_view name) {
  // Exact names: the token pair and its store keys, JWK private members, one-time codes, plaintexts.
  static constexpr std::array<std::string_view, 17> kExact = {"access",
                                                              "refresh",
                                                              "d",
                                                              "p",
                                                              "q",
                                                              "dp",
                                                              "dq",
                                                              "qi",
                                                              "k",
                                                              "code",
                                                              "otp",
                                                              "plaintext",
                                                              "passphrase",
                                                              "authorization",
                                                              "specific_key",
                                                              "encrypt_data",
                                                              "storage_key"};
  // Any name containing one of these.
  static constexpr std::array<std::string_view, 6> kParts = {"token",       "password",   "secret",
                                                             "private_key", "passphrase", "credential"};
  // Matching ignores case: "Access_Token" matches through the part "token", and "D" matches the
  // exact name "d". Short names match only exactly, so "id" is kept.
  const auto n = lower(name);
  for (auto e : kExact) {
    if (n == e) return true;
  }
  for (auto p : kParts) {
    if (n.find(p) != std::string::npos) return true;
  }
  return false;
}

// Only member names decide what is masked. A secret inside an array is masked through the object
// that holds it, and a bare string or number at the top level is returned as it is. For example,
// {"user":{"refresh":"x"},"n":1} becomes {"user":{"refresh":"[redacted]"},"n":1}.
boost::json::value DiagnosticLog::redact(const boost::json::value& value) {
  if (value.is_object()) {
    boost::json::object out;
    for (const auto& [key, member] : value.as_object()) {
      out[key] = isSecretMember(key) ? boost::json::value(kRedacted) : redact(member);
    }
    return out;
  }
  if (value.is_array()) {
    boost::json::array out;
    for (const auto& item : value.as_array()) out.push_back(redact(item));
    return out;
  }
  return value;
}

void DiagnosticLog::operator()(const boost::json::value& value, std::string_view message,
                               std::source_location where) {
  // A production build returns before redacting, so it neither serialises anything nor counts
  // records.
  if (!test_build_) return;
  const std::string text = boost::json::serialize(redact(value));
  std::lock_guard lock(mutex_);
  // The counter advances only here, so records() tells how many records a test build has written.
  const auto n = ++counter_;
  std::string location;
  if (show_location_) {
    std::string_view file = where.file_name();
    // Only the file's base name after the last slash is shown.
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    location = std::string(16, ' ') + "=> velmora log: " + std::string(file) +
               " Line: " + std::to_string(where.line()) + ", Column: " + std::to_string(where.column());
  }
  if (console_) {
    *console_ << "[Log ID: " << n << "] - " << location << '\n' << message << '\n' << text << std::endl;
  }
  if (panel_) {
    const auto now = std::chrono::system_clock::now();
    // Seconds since the epoch modulo one day give the UTC time of day: 45296 seconds show as
    // "12:34:56".
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() % 86400;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    // The panel record ends with a line of 40 dashes that separates it from the next record.
    panel_("[Log ID: " + std::to_string(n) + "] " + clock + ": " + location + "\n" + std::string(message) +
           "\n" + text + "\n" + std::string(40, '-'));
  }
}

}  // namespace velmora::core
