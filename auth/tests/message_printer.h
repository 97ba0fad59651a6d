#pragma once

// Lets GoogleTest show a failed message comparison as text.

#include <ostream>

#include "auth/login_rules.h"

namespace velmora::auth {

inline void PrintTo(const Message& m, std::ostream* os) {
  *os << (m.source == Message::Source::kCatalogue ? "key " : "server ") << m.text;
}

}  // namespace velmora::auth
