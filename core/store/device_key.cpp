/*
 * Builds the identifiers that name this installation and derives the device storage key from them:
 * the raw identifier joins its three parts with "_", the sanitised one collapses disallowed
 * characters, and SHA-256 of the sanitised text is the key. Also makes random version-4 UUIDs and
 * reads the kernel release.
 */
#include "core/store/device_key.h"

#include <sys/utsname.h>

#include <array>
#include <cstdint>

namespace velmora::core {

std::string rawDeviceIdentifier(std::string_view installation_id, std::string_view platform,
                                std::string_view os_version) {
  std::string id;
  id.append(installation_id).append("_").append(platform).append("_").append(os_version);
  return id;
}

std::string deviceIdentifier(std::string_view installation_id, std::string_view platform,
                             std::string_view os_version) {
  const std::string raw = rawDeviceIdentifier(installation_id, platform, os_version);
  std::string out;
  out.reserve(raw.size());
  bool in_run = false;
  for (char c : raw) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (keep) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  return out;
}

KeyBytes deviceStorageKey(std::string_view device_identifier) { return sha256(device_identifier); }

std::string randomUuid() {
  std::array<std::uint8_t, 16> b{};
  randomBytes(b);
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as RFC 4122 requires.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit layout.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 0xF]);
  }
  return out;
}

std::string systemOsVersion() {
  utsname info{};
  // A failed uname() yields "unknown" rather than an empty version.
  if (uname(&info) != 0) return "unknown";
  return info.release;
}

}  // namespace velmora::core
