/*
 * Turns address-book entries into contact records and back. Each number and address is checked
 * against a phone or e-mail pattern and normalised, and entries that share a name, phone or e-mail
 * are merged into one. A detection answer from the server then attaches phones and e-mails to user
 * contacts by username. Records go to and from JSON with phones and e-mails wrapped as [{phone}]
 * and [{email}] lists, and reading skips or blanks malformed parts rather than raising. The
 * pattern checks are hand-written scanners, each with a regular expression noted above it; found
 * users are compared with a stored list before adding, and both contact kinds can be searched by
 * substring.
 */
#include "people/contact_rules.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace velmora::people {

namespace json = boost::json;

namespace {

// Reads a string member as is, or an integer member as its decimal text (42 gives "42"); a missing
// member or any other type gives an empty string, which callers treat as absent.
std::string text(const json::value* v) {
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// The texts under `member` of each object of a list: [{phone: "..."}, ...] -> ["...", ...].
std::vector<std::string> values(const json::object& o, std::string_view list, std::string_view member) {
  std::vector<std::string> out;
  const auto* v = o.if_contains(list);
  // A missing or non-array list gives an empty result, and objects without a string `member` are
  // skipped rather than kept as empty entries.
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    if (!item.is_object()) continue;
    const auto* value = item.as_object().if_contains(member);
    if (value != nullptr && value->is_string()) out.emplace_back(value->as_string());
  }
  return out;
}

// The inverse of values: the list ["a"] with member "phone" becomes [{"phone":"a"}].
json::array wrapped(const std::vector<std::string>& list, std::string_view member) {
  json::array out;
  out.reserve(list.size());
  for (const auto& value : list) out.push_back(json::object{{member, value}});
  return out;
}

// ASCII only, unlike the locale-dependent <cctype> functions, so bytes of UTF-8 sequences are
// never taken for letters or digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isDigit(c) || isAlpha(c); }

// The next code point of UTF-8 text at `at` (advanced past it); 0xFFFD for a broken sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // The lead byte fixes the length: 110xxxxx gives two bytes, 1110xxxx three, 11110xxx four; a
  // continuation byte or a byte from 0xF8 up gives 0.
  std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte or a sequence cut off by the end of the text consumes only one byte, so a
  // caller's loop always advances.
  if (length == 0 || at + length > s.size()) {
    ++at;
    return 0xFFFD;
  }
  // 0x7F >> length keeps the payload bits of the lead byte: for the three-byte lead 0xE2, 0xE2 &
  // 0x0F gives 0x02.
  char32_t cp = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[at + i]);
    // A byte that is not a continuation skips only the lead byte, so the following byte is read
    // again as a new lead.
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  at += length;
  return cp;
}

// White space as the pattern's "\s" knows it (the ECMAScript set).
bool isSpace(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// ^[+]?[(]?[0-9]{1,4}[)]?[-\s./0-9]*$
bool phoneShape(std::string_view s) {
  std::size_t at = 0;
  // An optional '+' and then an optional '(' come first, in that order, each at most once.
  if (at < s.size() && s[at] == '+') ++at;
  if (at < s.size() && s[at] == '(') ++at;
  std::size_t digits = 0;
  while (at < s.size() && isDigit(s[at])) {
    ++at;
    ++digits;
  }
  // At least one digit is required. A run longer than four with no ')' after it still passes,
  // because the tail accepts digits as well: "+4915112345678" fits.
  if (digits == 0) return false;
  if (at < s.size() && s[at] == ')') {
    // The closing parenthesis has to follow the first one to four digits.
    if (digits > 4) return false;
    ++at;
  }
  while (at < s.size()) {
    const char c = s[at];
    // ASCII separators and digits are taken byte by byte; anything else is decoded as UTF-8 so
    // that non-ASCII white space such as U+00A0 is accepted.
    if (c == '-' || c == '.' || c == '/' || isDigit(c)) {
      ++at;
      continue;
    }
    // Any other code point, including a broken sequence read as 0xFFFD, refuses the number.
    if (!isSpace(nextCodePoint(s, at))) return false;
  }
  return true;
}

// A backtick is refused only as the first character; the != '\0' test is needed because strchr
// also finds the terminating NUL of its list.
bool localChar(char c, bool first) {
  if (isAlnum(c)) return true;
  if (c == '`') return !first;
  return std::strchr("-!#$%&'*+/=?^_{|}~", c) != nullptr && c != '\0';
}

// [-!#$%&'*+\/0-9=?A-Z^_a-z](\.?[-!#$%&'*+\/0-9=?A-Z^_a-z`{|}~])*
bool localShape(std::string_view s) {
  if (s.empty() || !localChar(s[0], true)) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // A dot must be followed by an allowed character, which is consumed with it, so "a..b" and a
    // trailing dot as in "a." are refused.
    if (s[i] == '.') {
      if (i + 1 >= s.size() || !localChar(s[i + 1], false)) return false;
      ++i;
      continue;
    }
    if (!localChar(s[i], false)) return false;
  }
  return true;
}

// [a-zA-Z0-9](-*\.?[a-zA-Z0-9])*
bool hostShape(std::string_view s) {
  // Both ends must be alphanumeric, so "-a.b" and "a.b-" fail; hyphens may repeat inside ("a--b"
  // passes), and a dot needs an alphanumeric right after it, which refuses "a..b" and "a.-b".
  if (s.empty() || !isAlnum(s[0]) || !isAlnum(s.back())) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      if (!isAlnum(s[i + 1])) return false;  // the last character is alphanumeric, so i + 1 exists
    } else if (c != '-' && !isAlnum(c)) {
      return false;
    }
  }
  return true;
}

// [a-zA-Z](-?[a-zA-Z0-9])+
bool topLevelShape(std::string_view s) {
  // At least two characters, starting with a letter and ending alphanumeric; a hyphen needs an
  // alphanumeric after it, which always exists because the last character is alphanumeric, so
  // "c-m" passes and "c--m" does not.
  if (s.size() < 2 || !isAlpha(s[0]) || !isAlnum(s.back())) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '-') {
      if (!isAlnum(s[i + 1])) return false;
    } else if (!isAlnum(s[i])) {
      return false;
    }
  }
  return true;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Substring search: the term "555" is found in "+1555123".
bool anyContains(const std::vector<std::string>& list, std::string_view term) {
  return std::any_of(list.begin(), list.end(),
                     [term](const std::string& value) { return value.find(term) != std::string::npos; });
}

}  // namespace

// --- Records
// -------------------------------------------------------------------------------------------------

json::object SystemContact::toJson() const {
  json::object out;
  // The id is written only when set, and empty phone or e-mail lists are left out entirely.
  if (id) out["id"] = *id;
  out["name"] = name;
  if (!phones.empty()) out["phones"] = wrapped(phones, "phone");
  if (!emails.empty()) out["emails"] = wrapped(emails, "email");
  return out;
}

std::optional<SystemContact> SystemContact::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  SystemContact contact;
  // The id is read only when it is an integer; a string or any other value leaves the contact
  // without one.
  if (const auto* id = o.if_contains("id")) {
    if (id->is_int64()) contact.id = id->as_int64();
    if (id->is_uint64()) contact.id = static_cast<std::int64_t>(id->as_uint64());
  }
  contact.name = text(o.if_contains("name"));
  contact.phones = values(o, "phones", "phone");
  contact.emails = values(o, "emails", "email");
  return contact;
}

json::object VelmoraContact::toJson() const {
  // Unlike SystemContact::toJson, both lists are always written, even when empty.
  return json::object{{"username", username},
                      {"name", name},
                      {"phones", wrapped(phones, "phone")},
                      {"emails", wrapped(emails, "email")}};
}

std::optional<VelmoraContact> VelmoraContact::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  VelmoraContact contact{text(o.if_contains("username")), text(o.if_contains("name")),
                         values(o, "phones", "phone"), values(o, "emails", "email")};
  // A contact without a username is dropped, since applyDetection finds contacts by username.
  if (contact.username.empty()) return std::nullopt;
  return contact;
}

// A non-array input gives an empty list, and entries that fromJson refuses are skipped, so the
// result can be shorter than the input.
std::vector<SystemContact> systemContactsFromJson(const json::value& list) {
  std::vector<SystemContact> out;
  if (!list.is_array()) return out;
  out.reserve(list.as_array().size());
  for (const auto& item : list.as_array()) {
    if (auto contact = SystemContact::fromJson(item)) out.push_back(std::move(*contact));
  }
  return out;
}

std::vector<VelmoraContact> velmoraContactsFromJson(const json::value& list) {
  std::vector<VelmoraContact> out;
  if (!list.is_array()) return out;
  for (const auto& item : list.as_array()) {
    if (auto contact = VelmoraContact::fromJson(item)) out.push_back(std::move(*contact));
  }
  return out;
}

json::array toJson(const std::vector<SystemContact>& list) {
  json::array out;
  out.reserve(list.size());
  for (const auto& contact : list) out.push_back(contact.toJson());
  return out;
}

json::array toJson(const std::vector<VelmoraContact>& list) {
  json::array out;
  out.reserve(list.size());
  for (const auto& contact : list) out.push_back(contact.toJson());
  return out;
}

// --- Cleaning
// ------------------------------------------------------------------------------------------------

std::optional<std::string> cleanPhone(std::string_view number) {
  // The whole text must fit the phone pattern; then only digits and '+' are kept and a '+' is put
  // in front when missing: "(030) 123-45" becomes "+03012345".
  if (!phoneShape(number)) return std::nullopt;
  std::string out;
  for (char c : number) {
    if (isDigit(c) || c == '+') out.push_back(c);
  }
  if (!out.empty() && isDigit(out.front())) out.insert(out.begin(), '+');
  return out;
}

std::optional<std::string> cleanEmail(std::string_view address) {
  constexpr std::size_t kMaxAddress = 254;
  constexpr std::size_t kMaxLocal = 64;
  constexpr std::size_t kMaxLabel = 63;
  // Limits: 254 characters for the whole address, 64 for the part before the '@', 63 for each
  // domain label.
  if (address.size() > kMaxAddress) return std::nullopt;
  // The split is at the first '@'; any later '@' lands in the domain and fails hostShape there.
  const auto at = address.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const auto local = address.substr(0, at);
  const auto domain = address.substr(at + 1);
  if (local.size() > kMaxLocal || !localShape(local)) return std::nullopt;
  // The last dot separates host and top level, so "mail.example.org" gives "mail.example" and
  // "org"; a domain without a dot is refused.
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || !hostShape(domain.substr(0, dot)) ||
      !topLevelShape(domain.substr(dot + 1)))
    return std::nullopt;
  // Every dot-separated label is measured, the last one included because the loop runs while start
  // is at most the size; a 64-character label refuses the address.
  for (std::size_t start = 0; start <= domain.size();) {
    auto end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    if (end - start > kMaxLabel) return std::nullopt;
    start = end + 1;
  }
  std::string out(address);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::optional<SystemContact> cleanEntry(const AddressBookEntry& entry) {
  SystemContact out;
  out.name = entry.display.value_or("");
  for (const auto& number : entry.numbers) {
    if (auto phone = cleanPhone(number)) out.phones.push_back(std::move(*phone));
  }
  for (const auto& address : entry.addresses) {
    if (auto email = cleanEmail(address)) out.emails.push_back(std::move(*email));
  }
  // Failing numbers and addresses are dropped one by one; the entry survives only with a display
  // name and at least one phone or e-mail left.
  if (out.name.empty() || (out.phones.empty() && out.emails.empty())) return std::nullopt;
  return out;
}

std::vector<SystemContact> cleanEntries(const std::vector<AddressBookEntry>& entries) {
  std::vector<SystemContact> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    if (auto cleaned = cleanEntry(entry)) out.push_back(std::move(*cleaned));
  }
  return out;
}

std::vector<AddressBookEntry> toAddressBook(const std::vector<SystemContact>& list) {
  std::vector<AddressBookEntry> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The first field gets the position counted from 1 as text, so the first contact gets "1".
    out.push_back(AddressBookEntry{std::to_string(i + 1), list[i].name, list[i].phones, list[i].emails});
  }
  return out;
}

// --- Merging
// -------------------------------------------------------------------------------------------------

void numberEntries(std::vector<SystemContact>& list) {
  // Ids follow list position from 1 and replace any id an entry had.
  for (std::size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<std::int64_t>(i + 1);
}

std::vector<SystemContact> mergeContacts(const std::vector<SystemContact>& list) {
  // Every value of every entry in one index: value -> the entries carrying it, in list order. An empty
  // value names nobody and links nothing.
  std::unordered_map<std::string_view, std::vector<std::size_t>> index;
  index.reserve(list.size() * 3);
  const auto valuesOf = [](const SystemContact& c, auto fn) {
    fn(c.name);
    for (const auto& v : c.phones) fn(v);
    for (const auto& v : c.emails) fn(v);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    valuesOf(list[i], [&](const std::string& value) {
      if (value.empty()) return;
      auto& carriers = index[value];
      // Entries are indexed in order, so a value an entry carries twice (a phone equal to its
      // name, say) lists that entry only once.
      if (carriers.empty() || carriers.back() != i) carriers.push_back(i);
    });
  }

  std::vector<bool> placed(list.size(), false);
  std::vector<SystemContact> out;
  std::vector<std::size_t> stack;
  // Each entry not yet placed starts a group; a depth-first walk over shared values pulls in every
  // entry linked to it directly or through others, so A and B sharing a phone and B and C sharing
  // an e-mail become one contact.
  for (std::size_t first = 0; first < list.size(); ++first) {
    if (placed[first]) continue;
    SystemContact merged;
    std::unordered_set<std::string_view> seen_phones, seen_emails;
    stack.assign(1, first);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      if (placed[i]) continue;
      placed[i] = true;
      const auto& entry = list[i];
      // The name comes from the first entry in walk order with a non-empty one, and the walk
      // begins at the group's earliest entry.
      if (merged.name.empty()) merged.name = entry.name;
      // The largest id in the group wins; entries without an id leave it as it is.
      if (entry.id && (!merged.id || *entry.id > *merged.id)) merged.id = entry.id;
      // Phones and e-mails are kept once each by exact text, in the order they are met.
      for (const auto& phone : entry.phones) {
        if (seen_phones.insert(phone).second) merged.phones.push_back(phone);
      }
      for (const auto& email : entry.emails) {
        if (seen_emails.insert(email).second) merged.emails.push_back(email);
      }
      // Neighbours are pushed even when already on the stack; the placed check after popping skips
      // the repeats.
      valuesOf(entry, [&](const std::string& value) {
        if (value.empty()) return;
        for (const auto other : index[value]) {
          if (!placed[other]) stack.push_back(other);
        }
      });
    }
    out.push_back(std::move(merged));
  }
  return out;
}

// --- Matching to users
// ---------------------------------------------------------------------------------------

DetectionRequest detectionRequest(const std::vector<SystemContact>& list) {
  DetectionRequest out;
  std::unordered_set<std::string_view> phones, emails;
  for (const auto& contact : list) {
    for (const auto& phone : contact.phones) {
      // Each phone and e-mail goes into the request once, however many contacts carry it, in
      // first-seen order.
      if (phones.insert(phone).second) out.phones.push_back(phone);
    }
    for (const auto& email : contact.emails) {
      if (emails.insert(email).second) out.emails.push_back(email);
    }
  }
  return out;
}

void applyDetection(std::vector<VelmoraContact>& list, const json::value& answer) {
  if (!answer.is_object()) return;
  std::unordered_map<std::string, std::size_t> by_username;
  // A username that appears twice in `list` maps to its first position, because emplace keeps an
  // existing key.
  for (std::size_t i = 0; i < list.size(); ++i) by_username.emplace(list[i].username, i);
  const auto take = [&](std::string_view member, bool phones) {
    const auto* found = answer.as_object().if_contains(member);
    if (found == nullptr || !found->is_object()) return;
    // The answer maps each phone or e-mail to the username owning it; an owner that is not a
    // non-empty string is ignored.
    for (const auto& [value, owner] : found->as_object()) {
      if (!owner.is_string() || owner.as_string().empty()) continue;
      const std::string username(owner.as_string());
      const std::string entry_value(value);
      auto at = by_username.find(username);
      // An unknown owner becomes a new contact named after its username and is indexed at once, so
      // more values of the same owner in this answer join it instead of creating another.
      if (at == by_username.end()) {
        VelmoraContact contact{username, username, {}, {}};
        (phones ? contact.phones : contact.emails).push_back(entry_value);
        by_username.emplace(username, list.size());
        list.push_back(std::move(contact));
        continue;
      }
      auto& target = phones ? list[at->second].phones : list[at->second].emails;
      // A value already on the contact is not added a second time.
      if (!contains(target, entry_value)) target.push_back(entry_value);
    }
  };
  take("phones", true);
  take("emails", false);
}

// --- Adding a found user
// -------------------------------------------------------------------------------------

FoundUser FoundUser::fromJson(const json::value& value) {
  FoundUser user;
  // A non-object leaves every field empty instead of failing; numeric members come back as decimal
  // text through text().
  if (!value.is_object()) return user;
  const auto& o = value.as_object();
  user.username = text(o.if_contains("username"));
  user.first_name = text(o.if_contains("first_name"));
  user.last_name = text(o.if_contains("last_name"));
  user.main_phone = text(o.if_contains("main_phone"));
  user.main_email = text(o.if_contains("main_email"));
  return user;
}

bool isAlreadyIn(const json::array& list, const FoundUser& user) {
  // Empty values never count as equal, so a user without a phone cannot match a stored entry that
  // lacks one too.
  const auto same = [](const std::string& a, const std::string& b) { return !a.empty() && a == b; };
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    const auto& o = item.as_object();
    for (const auto& phone : values(o, "phones", "phone")) {
      if (same(user.main_phone, phone)) return true;
    }
    for (const auto& email : values(o, "emails", "email")) {
      if (same(user.main_email, email)) return true;
    }
    // Besides the lists, the username is compared with both the stored name and username, and the
    // main e-mail and phone with the members of the same names, so entries of either contact shape
    // are recognised.
    if (same(user.username, text(o.if_contains("name"))) ||
        same(user.username, text(o.if_contains("username"))) ||
        same(user.main_email, text(o.if_contains("main_email"))) ||
        same(user.main_phone, text(o.if_contains("main_phone"))))
      return true;
  }
  return false;
}

SystemContact systemEntryFor(const FoundUser& user) {
  SystemContact out;
  // The full name is used only when both first and last name are set; otherwise the username
  // serves as the name.
  out.name = !user.first_name.empty() && !user.last_name.empty() ? user.first_name + " " + user.last_name
                                                                 : user.username;
  if (!user.main_phone.empty()) out.phones.push_back(user.main_phone);
  if (!user.main_email.empty()) out.emails.push_back(user.main_email);
  return out;
}

VelmoraContact velmoraEntryFor(const FoundUser& user) {
  // The username doubles as the display name, as for contacts created in applyDetection.
  VelmoraContact out{user.username, user.username, {}, {}};
  if (!user.main_phone.empty()) out.phones.push_back(user.main_phone);
  if (!user.main_email.empty()) out.emails.push_back(user.main_email);
  return out;
}

// --- Searching
// -----------------------------------------------------------------------------------------------

bool matches(const VelmoraContact& contact, std::string_view term) {
  // An empty term matches nothing rather than every contact.
  if (term.empty()) return false;
  // Case-sensitive substring search over username, name, e-mails and phones.
  return contact.username.find(term) != std::string::npos || contact.name.find(term) != std::string::npos ||
         anyContains(contact.emails, term) || anyContains(contact.phones, term);
}

bool matches(const SystemContact& contact, std::string_view term) {
  if (term.empty()) return false;
  // The same search without a username, which system contacts do not have.
  return contact.name.find(term) != std::string::npos || anyContains(contact.emails, term) ||
         anyContains(contact.phones, term);
}

}  // namespace velmora::people
