// Reading vCard files (the desktop's address book) into address-book entries.
#include "people/vcard.h"

#include <gtest/gtest.h>

namespace velmora::people {
namespace {

using Strings = std::vector<std::string>;

// Five cards in one file: versions 3.0, 4.0 and 2.1, and two cards without a version line. They
// mix CRLF and LF endings and start with a byte order mark.
TEST(VCardReading, ReadsTheVersionsAddressBooksExport) {
  const std::string file =
      "\xEF\xBB\xBF"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
      "TEL;TYPE=CELL:+34 612 345 001\r\nitem1.EMAIL;TYPE=INTERNET:ann@velmora.test\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\r\n AAAQABAAD\r\nEND:VCARD\r\n"
      // 4.0: a telephone URI with an extension, a folded name, escaped characters.
      "BEGIN:VCARD\nVERSION:4.0\nFN:Bob\n  Stone\\, "
      "Jr.\nTEL;VALUE=uri;TYPE=\"voice,cell\":tel:+34-612-345-002;ext=7\n"
      "END:VCARD\n"
      // 2.1: quoted-printable with a soft line break, no formatted name.
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=\r\n=B6rg\r\n"
      "TEL;CELL;VOICE:0612 345 003\r\nEMAIL;INTERNET:JOERG@EXAMPLE.ORG\r\nEND:VCARD\r\n"
      // Latin-1 text without a charset, and a card with nothing usable.
      "BEGIN:VCARD\nFN:Ren\xE9\nEMAIL:rene@example.org\nEND:VCARD\n"
      "BEGIN:VCARD\nNOTE:nothing here\nEND:VCARD\n";
  // Ids start at 7 and count up per card, so the fifth card gets "11".
  const auto cards = parseVCards(file, {}, 7);
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[0].id, "7");
  EXPECT_EQ(cards[0].display, "Ann Lee");
  EXPECT_EQ(cards[0].numbers, Strings{"+34 612 345 001"});
  EXPECT_EQ(cards[0].addresses, Strings{"ann@velmora.test"});
  // The folded line begins with two spaces. Unfolding removes only one, so "FN:Bob" and " Stone\\,
  // Jr." join to "Bob Stone, Jr." once the comma is unescaped.
  EXPECT_EQ(cards[1].display, "Bob Stone, Jr.");
  // The "tel:" prefix and the ";ext=7" parameter are stripped. With no region given, the number
  // keeps its dashes.
  EXPECT_EQ(cards[1].numbers, Strings{"+34-612-345-002"});
  // The soft break joins the two halves of the quoted-printable value. Without FN, the name is
  // built from N in the order given name, then family name.
  EXPECT_EQ(cards[2].display, "Jörg Müller");
  EXPECT_EQ(cards[2].numbers, Strings{"0612 345 003"});
  // The 0xE9 byte is not valid UTF-8, so the value is read as Latin-1.
  EXPECT_EQ(cards[3].display, "René");
  EXPECT_EQ(cards[4].id, "11");
  // A card holding only unused properties is still returned, with no display name.
  EXPECT_FALSE(cards[4].display);

  // What the cleaning keeps of them.
  const auto cleaned = cleanEntries(cards);
  // Cleaning keeps four of the five cards. It lower-cases the 2.1 card's email.
  ASSERT_EQ(cleaned.size(), 4u);
  EXPECT_EQ(cleaned[2].emails, Strings{"joerg@example.org"});
}

TEST(VCardReading, NationalNumbersBecomeInternationalInTheUsersRegion) {
  const std::string file =
      "BEGIN:VCARD\nFN:Bob\nTEL:612 345 002\nTEL:+49 30 1234567\nTEL:12\nEND:VCARD\n"
      "BEGIN:VCARD\nFN:Hans\nTEL:030 123456\nEND:VCARD\n";
  // In Spain the national number becomes E.164. A number that already starts with "+" stays as
  // written, and "12", which is not a valid number, is also kept unchanged.
  const auto spain = parseVCards(file, VCardOptions{"ES"});
  EXPECT_EQ(spain[0].numbers, (Strings{"+34612345002", "+49 30 1234567", "12"}));
  const auto germany = parseVCards(file, VCardOptions{"DE"});
  EXPECT_EQ(germany[1].numbers, Strings{"+4930123456"});
  // Only numbers written with a leading "+" name a region.
  EXPECT_EQ(regionOfNumber("+34612345001"), "ES");
  EXPECT_EQ(regionOfNumber("612345001"), "");
}

TEST(VCardReading, RefusesAFileWithoutCardsOrTooLarge) {
  // Returns the refusal reason as an int, or -1 when parsing did not throw.
  const auto reason = [](std::string_view file) {
    try {
      parseVCards(file);
    } catch (const VCardError& e) {
      return static_cast<int>(e.reason());
    }
    return -1;
  };
  EXPECT_EQ(reason("just some text\nwith lines"), static_cast<int>(VCardError::Reason::kNoContacts));
  EXPECT_EQ(reason(""), static_cast<int>(VCardError::Reason::kNoContacts));
  // A card without END:VCARD is never completed, so the file counts as holding none.
  EXPECT_EQ(reason("BEGIN:VCARD\nFN:Cut short"), static_cast<int>(VCardError::Reason::kNoContacts));
  // One byte over the limit is refused by size alone, before the content is looked at.
  EXPECT_EQ(reason(std::string(kMaxVCardBytes + 1, ' ')), static_cast<int>(VCardError::Reason::kTooLarge));
}

}  // namespace
}  // namespace velmora::people
