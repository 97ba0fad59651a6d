#pragma once

// The desktop has no address book of its own: the user's contacts come in as a vCard file (versions 2.1, 3.0
// and 4.0, as address books and mail programs export them). This reads such a file into the address-book
// form the synchronisation cleans. Pictures and every other property are skipped.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "people/contact_rules.h"

namespace velmora::people {

// Larger files are refused before anything is read: an address book of tens of thousands of people with
// pictures stays well below this.
inline constexpr std::size_t kMaxVCardBytes = 64u << 20;

class VCardError : public std::runtime_error {
 public:
  enum class Reason { kTooLarge, kNoContacts };
  VCardError(Reason reason, const char* what) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

struct VCardOptions {
  // The region ("ES", "DE") national numbers are read in, from the user's own phone number: a number written
  // without its country code becomes the international number it stands for there. Empty: numbers stay as
  // written.
  std::string default_region;
};

// Every card of the file in order, numbered from `first_id`. Names are the formatted name, else the
// structured name's given, additional and family parts. Text that is not UTF-8 is read as Latin-1 (older
// exports without a charset). Throws VCardError when the file is too large or holds no card.
std::vector<AddressBookEntry> parseVCards(std::string_view file, const VCardOptions& options = {},
                                          std::size_t first_id = 1);

// The region of an international number ("+34 612 ..." -> "ES"), or "" when it names none.
std::string regionOfNumber(std::string_view international_number);

}  // namespace velmora::people
