#pragma once

#include <string>
#include <string_view>

#include "core/store/cipher_envelope.h"

namespace velmora::core {

// installation id + "_" + platform + "_" + os version, as registration sends it.
std::string rawDeviceIdentifier(std::string_view installation_id, std::string_view platform,
                                std::string_view os_version);
// The same with every run of characters other than ASCII letters, digits and "_" turned into one "_"; sent
// as `device_id` at sign-in and hashed into the device storage key.
std::string deviceIdentifier(std::string_view installation_id, std::string_view platform,
                             std::string_view os_version);
// SHA-256 of the device identifier. Kept in memory for the run only.
KeyBytes deviceStorageKey(std::string_view device_identifier);

// A random version-4 UUID, lowercase hex with dashes.
std::string randomUuid();
// The running system's version as the web engine would report it (kernel release on Linux).
std::string systemOsVersion();

}  // namespace velmora::core
