/*
 * Reads vCard text into address-book entries. The forEachLine helper turns physical lines into
 * logical ones by undoing folding and quoted-printable soft breaks. Each logical line is split by
 * parseProperty into a name, parameters and a value. The decoded helper then undoes
 * quoted-printable and the charset. parseVCards keeps one card open between BEGIN and END, fills
 * it from FN, N, TEL and EMAIL, and emits it at END with the next id. Phone numbers written
 * without a country code are turned into E.164 with libphonenumber when a region is given.
 */
#include "people/vcard.h"

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cctype>

namespace velmora::people {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// Compares ASCII letters case-insensitively. The cast to unsigned char keeps bytes above 0x7F
// valid arguments for toupper.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Equal length plus a full-length prefix match means the whole strings match.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

// Strips only spaces and tabs. Line breaks are already gone after line splitting.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Checks each lead byte's pattern and that the right number of continuation bytes follows. For
// example, "Ren" followed by a lone 0xE9 fails: 0xE9 has the lead pattern of a three-byte
// sequence, and the string ends after it.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t length = c < 0x80           ? 1
                               : (c >> 5) == 0x6  ? 2
                               : (c >> 4) == 0xE  ? 3
                               : (c >> 3) == 0x1E ? 4
                                                  : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Each byte is taken as the code point of the same value. For example, 0xE9 becomes 0xC3 (0xC0 |
// 0xE9 >> 6) followed by 0xA9 (0x80 | 0x29).
std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Each "=XX" with two hex digits becomes one byte, and an "=" not followed by two hex digits is
// kept literally. Soft line breaks are removed earlier, by forEachLine.
std::string quotedPrintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '=' && i + 2 < s.size()) {
      const int high = hexValue(s[i + 1]);
      const int low = hexValue(s[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// One property line: "[group.]NAME[;PARAM...]:value".
struct Property {
  // All views point into the logical line passed to parseProperty, so a Property must not outlive
  // that line.
  std::string_view name;
  std::vector<std::string_view> params;
  std::string_view value;

  // Matches either a bare parameter ("CELL", as in version 2.1) or the value of a key=value
  // parameter. This is how "ENCODING=QUOTED-PRINTABLE" and a bare "QUOTED-PRINTABLE" both match.
  bool hasParam(std::string_view wanted) const {
    for (auto p : params) {
      const auto eq = p.find('=');
      const auto key = eq == std::string_view::npos ? p : p.substr(0, eq);
      const auto val = eq == std::string_view::npos ? p : p.substr(eq + 1);
      if (equalsNoCase(val, wanted) || (eq == std::string_view::npos && equalsNoCase(key, wanted)))
        return true;
    }
    return false;
  }
  // Returns the value of the first parameter whose key matches, or an empty view when there is
  // none.
  std::string_view param(std::string_view key) const {
    for (auto p : params) {
      const auto eq = p.find('=');
      if (eq != std::string_view::npos && equalsNoCase(p.substr(0, eq), key)) return p.substr(eq + 1);
    }
    return {};
  }
};

// The first colon outside double quotes ends the head, so a colon inside a quoted parameter value
// does not split the line. A line without such a colon yields nullopt and is ignored by the
// caller.
std::optional<Property> parseProperty(std::string_view line) {
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  Property property;
  property.value = line.substr(colon + 1);
  const auto head = line.substr(0, colon);
  quoted = false;
  std::size_t start = 0;
  bool first = true;
  // Runs one step past the end so that the last part is flushed like the others.
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      const auto part = head.substr(start, i - start);
      if (first) {
        // Drops a group prefix such as "item1." by cutting at the last dot.
        const auto dot = part.rfind('.');
        property.name = dot == std::string_view::npos ? part : part.substr(dot + 1);
        first = false;
      } else if (!part.empty()) {
        property.params.push_back(part);
      }
      start = i + 1;
    }
  }
  return property;
}

// The value as UTF-8 text: quoted-printable and the charset undone.
std::string decoded(const Property& property) {
  // Quoted-printable is undone first, because the charset describes the bytes it yields.
  std::string raw =
      property.hasParam("QUOTED-PRINTABLE") ? quotedPrintable(property.value) : std::string(property.value);
  const auto charset = property.param("CHARSET");
  const bool declared_utf8 =
      charset.empty() || equalsNoCase(charset, "UTF-8") || equalsNoCase(charset, "UTF8");
  // Any declared charset other than UTF-8 is read as Latin-1. So is undeclared text that fails the
  // UTF-8 check.
  if (!declared_utf8 || !validUtf8(raw)) raw = latin1ToUtf8(raw);
  return raw;
}

// "\n", "\,", "\;" and "\\" as the characters they stand for.
std::string unescaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char next = s[++i];
      // An escaped newline becomes a space, which keeps display names on one line. A trailing lone
      // backslash is kept as it is.
      out.push_back(next == 'n' || next == 'N' ? ' ' : next);
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// The components of a structured value, split at unescaped semicolons and unescaped.
std::vector<std::string> components(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    // Skips the character after a backslash, so an escaped semicolon does not split the value.
    if (i < s.size() && s[i] == '\\') {
      ++i;
      continue;
    }
    if (i == s.size() || s[i] == ';') {
      out.push_back(unescaped(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// N holds family;given;additional;... and only the first three parts are used. For example,
// "Lee;Ann;;;" gives "Ann Lee", with the empty additional part skipped.
std::string structuredName(std::string_view value) {
  const auto parts = components(value);
  const auto part = [&](std::size_t i) {
    return i < parts.size() ? std::string(trim(parts[i])) : std::string();
  };
  std::string name;
  for (const auto& piece : {part(1), part(2), part(0)}) {  // given, additional, family
    if (piece.empty()) continue;
    if (!name.empty()) name += ' ';
    name += piece;
  }
  return name;
}

std::string phoneNumber(std::string_view value, const VCardOptions& options) {
  std::string number(trim(value));
  if (startsWithNoCase(number, "tel:")) {
    number.erase(0, 4);
    // A telephone URI's parameters (";ext=12") are not part of the number.
    if (const auto semicolon = number.find(';'); semicolon != std::string::npos) number.resize(semicolon);
  }
  // The number is left as written when no region is set, when it is empty, or when it already
  // starts with "+".
  if (options.default_region.empty() || number.empty() || number.front() == '+') return number;
  const auto& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber parsed;
  // A number the region cannot parse or validate, such as "12", is returned unchanged.
  if (util.Parse(number, options.default_region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR ||
      !util.IsValidNumber(parsed))
    return number;
  std::string international;
  // E.164 drops all spacing. For example, "612 345 002" in "ES" becomes "+34612345002".
  util.Format(parsed, PhoneNumberUtil::E164, &international);
  return international;
}

// Logical lines: folded lines joined, and quoted-printable soft line breaks ("=" at the end) too.
template <typename F>
void forEachLine(std::string_view file, F fn) {
  std::string current;
  bool have = false;
  std::size_t at = 0;
  while (at <= file.size()) {
    std::size_t end = file.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = file.size();
    const std::string_view line = file.substr(at, end - at);
    at = end + 1;
    // CRLF counts as one break, while a lone CR or LF each end a line.
    if (end < file.size() && file[end] == '\r' && at < file.size() && file[at] == '\n') ++at;
    // A trailing "=" joins the next line only when the logical line contains "QUOTED-PRINTABLE"
    // (case-sensitive). The next line is then appended whole, without folding's one-character cut.
    const bool soft_break = have && !current.empty() && current.back() == '=' &&
                            current.find("QUOTED-PRINTABLE") != std::string::npos;
    if (soft_break) {
      current.pop_back();
      current.append(line);
    } else if (have && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // Folding removes exactly one leading space or tab, and any further ones stay in the value.
      current.append(line.substr(1));
    } else {
      if (have) fn(std::string_view(current));
      current.assign(line);
      have = true;
    }
    // Stops after the last segment. The final logical line is then delivered below, including an
    // empty one for an empty file.
    if (end == file.size()) break;
  }
  if (have) fn(std::string_view(current));
}

}  // namespace

std::vector<AddressBookEntry> parseVCards(std::string_view file, const VCardOptions& options,
                                          std::size_t first_id) {
  // The size is checked before the content, so an oversized file is refused without being read.
  if (file.size() > kMaxVCardBytes)
    throw VCardError(VCardError::Reason::kTooLarge, "the vCard file is too large");
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  std::vector<AddressBookEntry> out;
  // Set only between BEGIN and END. Properties outside a card are ignored, and a new BEGIN
  // discards a card that was never ended.
  std::optional<AddressBookEntry> card;
  std::string structured;
  forEachLine(file, [&](std::string_view line) {
    const auto property = parseProperty(line);
    if (!property) return;
    const auto& name = property->name;
    if (equalsNoCase(name, "BEGIN") && equalsNoCase(trim(property->value), "VCARD")) {
      card = AddressBookEntry{};
      structured.clear();
      return;
    }
    if (!card) return;
    if (equalsNoCase(name, "END") && equalsNoCase(trim(property->value), "VCARD")) {
      // FN wins over N. Since the name is applied only at END, N may appear before or after FN.
      if (!card->display || card->display->empty()) {
        if (!structured.empty()) card->display = structured;
      }
      // The id counts from first_id by the cards already emitted: 7, 8 and so on.
      card->id = std::to_string(first_id + out.size());
      out.push_back(std::move(*card));
      card.reset();
    } else if (equalsNoCase(name, "FN")) {
      card->display = std::string(trim(unescaped(decoded(*property))));
    } else if (equalsNoCase(name, "N")) {
      structured = structuredName(decoded(*property));
    } else if (equalsNoCase(name, "TEL")) {
      auto number = phoneNumber(unescaped(decoded(*property)), options);
      if (!number.empty()) card->numbers.push_back(std::move(number));
    } else if (equalsNoCase(name, "EMAIL")) {
      auto address = std::string(trim(unescaped(decoded(*property))));
      if (!address.empty()) card->addresses.push_back(std::move(address));
    }
  });
  // Cards that never reach END are dropped, so a file with only such cards is refused as well.
  if (out.empty()) throw VCardError(VCardError::Reason::kNoContacts, "the file holds no vCard");
  return out;
}

std::string regionOfNumber(std::string_view international_number) {
  const auto& util = *PhoneNumberUtil::GetInstance();
  PhoneNumber parsed;
  // With the unknown region "ZZ", only numbers written with a leading "+" parse.
  if (util.Parse(std::string(international_number), "ZZ", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR)
    return {};
  std::string region;
  util.GetRegionCodeForNumber(parsed, &region);
  // "ZZ" and "001" (a non-geographic number) name no country, so both give "".
  if (region == "ZZ" || region == "001") return {};
  return region;
}

}  // namespace velmora::people
