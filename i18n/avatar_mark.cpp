/*
 * Builds an avatar's mark: ICU grapheme breaking picks and upper-cases the first cluster of up to
 * two words, an FNV-1a hash of the seed picks the colour, and avatarMark joins both into one JSON
 * object.
 */
#include "i18n/avatar_mark.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace velmora::i18n {

namespace {

// The zero-width space U+200B and U+FEFF are not Unicode white space, yet count as blanks here so
// they never start a word.
bool isBlank(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x200B || c == 0xFEFF; }

}  // namespace

std::string avatarInitials(std::string_view name, std::string_view language) {
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  const icu::Locale locale(std::string(language).c_str());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(locale, status));
  // If ICU cannot build the iterator, the initials are empty.
  if (U_FAILURE(status)) return {};
  graphemes->setText(text);

  // The first grapheme of each word: a word starts after a blank; "@" before a user name is no letter.
  std::vector<icu::UnicodeString> firsts;
  bool in_word = false;
  for (int32_t start = graphemes->first(), end = graphemes->next(); end != icu::BreakIterator::DONE && firsts.size() < 2;
       start = end, end = graphemes->next()) {
    const UChar32 first = text.char32At(start);
    if (isBlank(first)) {
      in_word = false;
      continue;
    }
    if (in_word) continue;
    // An "@" cluster is skipped without setting in_word, so "@ann" yields "A" from the next
    // cluster.
    if (first == u'@') continue;
    in_word = true;
    icu::UnicodeString cluster(text, start, end - start);
    firsts.push_back(cluster.toUpper(locale));
  }
  std::string out;
  for (const auto& f : firsts) f.toUTF8String(out);
  return out;
}

int avatarColor(std::string_view seed) {
  // FNV-1a over the bytes: small, stable across runs and platforms, and spreads near ids apart.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : seed) {
    hash ^= c;
    hash *= 16777619u;
  }
  return static_cast<int>(hash % kAvatarColors);
}

boost::json::object avatarMark(std::string_view name, std::string_view seed, std::string_view language) {
  // Without a seed the name picks the colour, so two entries with the same name and no id share
  // one.
  return boost::json::object{{"initials", avatarInitials(name, language)},
                             {"color", avatarColor(seed.empty() ? name : seed)}};
}

}  // namespace velmora::i18n
