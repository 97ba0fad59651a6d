#pragma once

// Outside text placed in a URL: every byte but the unreserved ones (letters, digits, "-", "_", ".", "~") is
// percent-encoded, so the text stays one path segment or one query value whatever it contains.

#include <string>
#include <string_view>

namespace velmora::core {

std::string percentEncode(std::string_view text);

}  // namespace velmora::core
