#pragma once

// Whether the server announces a newer client than this one: both menus show a mark then.

#include <string_view>

namespace velmora::core {

// Compares dotted versions part by part from the left ("2.10.9" < "2.10.14"); a missing or non-numeric
// part counts as 0, so "2.10.14.1" is newer than "2.10.14" and "2.10" equals "2.10.0".
bool isNewerVersion(std::string_view server_version, std::string_view client_version);

}  // namespace velmora::core
