#pragma once

// What stands in for a missing or failing picture: the initials of a name on a colour of its own. The views
// draw it; the rule lives here so that every screen shows the same person the same way.

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::i18n {

// The number of avatar colours the views define (--avatar-0 .. --avatar-7).
inline constexpr int kAvatarColors = 8;

// The first letters (grapheme clusters, so a letter keeps its combining marks and an emoji stays whole) of
// the first two words of `name`, upper-cased for `language` ("en", "de", ...). Blanks and a leading "@" are
// skipped; a name of one word gives one letter; an empty or blank name gives "".
std::string avatarInitials(std::string_view name, std::string_view language);

// A stable colour index in [0, kAvatarColors) for `seed` (a user's or chat's id, else its name): the same
// seed gets the same colour on every run and every machine.
int avatarColor(std::string_view seed);

// {"initials", "color"} to publish beside an avatar's address.
boost::json::object avatarMark(std::string_view name, std::string_view seed, std::string_view language);

}  // namespace velmora::i18n
