/*
 * Turns specialist cards and form input into display values and sends the requests the specialist
 * screens share. categorySlug and categoryName map between a category name and its address form,
 * while parseLocation and locationText map between typed text and a Location. The card readers
 * meet missing or mistyped fields with empty values rather than errors.
 */
#include "account/specialists.h"

#include <boost/json.hpp>
#include <cctype>

#include "account/requests.h"
#include "messaging/chats_api.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::isspace as negative values,
// which it does not accept.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Empty when the value is no object, lacks the field or holds a non-string there.
std::string textIn(const json::value& object, std::string_view name) {
  const auto* v = object.is_object() ? object.as_object().if_contains(name) : nullptr;
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

// A run of blanks gives one "-", and blanks at either end give a leading or trailing one: "Web
// Design" becomes "web-design", " UX" becomes "-ux".
std::string categorySlug(std::string_view name) {
  std::string out;
  bool in_blank = false;
  for (char c : name) {
    if (isBlank(c)) {
      if (!in_blank) out.push_back('-');
      in_blank = true;
      continue;
    }
    in_blank = false;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Each word is lower-cased first, so "and" matches in any case: "it-services-and-web-design"
// becomes "IT Services and Web Design". A doubled "-" gives an empty word and so two spaces.
std::string categoryName(std::string_view slug) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto dash = slug.find('-', from);
    std::string word = lower(slug.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
    if (word.size() == 2) {
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (word != "and" && !word.empty()) {
      word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
    if (from != 0) out.push_back(' ');
    out += word;
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  return out;
}

Location parseLocation(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // At most three parts are taken, and text after a third comma is dropped: "a, b, c, d" gives a,
  // b and c. resize then fills missing parts with "", so "Spain" gives only the country "Spain".
  while (parts.size() < 3) {
    const auto comma = text.find(',', from);
    parts.push_back(trim(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  parts.resize(3);
  return Location{parts[0], parts[1], parts[2]};
}

// Writes the city first, so "Germany, Bavaria, Munich" parsed and written again reads "Munich,
// Bavaria, Germany"; empty parts and their separators are skipped.
std::string locationText(const Location& location) {
  std::string out;
  for (const std::string* part : {&location.city, &location.state, &location.country}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ", ";
    out += *part;
  }
  return out;
}

// A card without "location" gives an all-empty Location, as does one whose location is not an
// object.
Location locationOf(const json::value& card) {
  const auto* location = card.is_object() ? card.as_object().if_contains("location") : nullptr;
  if (location == nullptr) return {};
  return Location{textIn(*location, "country"), textIn(*location, "state"), textIn(*location, "city")};
}

std::optional<int> statusOf(const json::value& card) {
  const auto* status = card.is_object() ? card.as_object().if_contains("specialist_status") : nullptr;
  if (status == nullptr || !status->is_number()) return std::nullopt;
  return status->to_number<int>();
}

// Anything but the numbers 0, 1 and 2 gives "".
std::string statusKey(const json::value& specialist_status) {
  if (!specialist_status.is_number()) return {};
  switch (specialist_status.to_number<int>()) {
    case 0:
      return "specialist.specialist.processing";
    case 1:
      return "specialist.specialist.approved";
    case 2:
      return "specialist.specialist.rejected";
    default:
      return {};
  }
}

bool canApplyForReview(std::string_view city, std::string_view description,
                       const std::vector<std::string>& categories) {
  // Text made of blanks alone counts as missing.
  return !trim(city).empty() && !trim(description).empty() && !categories.empty();
}

std::vector<std::string> filterCategories(const std::vector<std::string>& names, std::string_view term) {
  // An empty term is found at the start of every name, so every name passes; "des" keeps "Web
  // Design".
  const std::string wanted = lower(term);
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (lower(name).find(wanted) != std::string::npos) out.push_back(name);
  }
  return out;
}

std::vector<std::string> categoryNames(const json::value& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list.as_array()) {
    // Accepts a list of names or of objects with "category_name"; entries giving no name are
    // dropped, and a non-array list gives none.
    std::string name = entry.is_string() ? std::string(entry.as_string()) : textIn(entry, "category_name");
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

json::object specialistRow(const json::value& card, std::string_view default_avatar) {
  const std::string username = textIn(card, "user");
  std::string photo = textIn(card, "real_photo");
  if (photo.empty()) photo = std::string(default_avatar);
  // The username also serves as the row key. The space goes in only when a last name exists, so
  // "Ana" with no last name stays "Ana".
  return json::object{{"key", username},
                      {"username", username},
                      {"name", textIn(card, "first_name") + (textIn(card, "last_name").empty() ? "" : " ") +
                                   textIn(card, "last_name")},
                      {"photo", photo},
                      {"location", locationText(locationOf(card))}};
}

core::Task<std::optional<json::value>> hideSpecialist(core::Context& ctx, std::string username,
                                                      const core::AbortSignal& signal) {
  std::string path = "/specialists/v1/hidden/add/" + segment(username) + "/";  // named: see CONVENTIONS
  // The POST carries an empty JSON object as its body.
  json::value body = json::object{};
  co_return co_await request(ctx, signal, Api::kVelmora, core::Method::kPost, std::move(path), std::move(body));
}

core::Task<std::optional<json::value>> unhideSpecialist(core::Context& ctx, std::string username,
                                                        const core::AbortSignal& signal) {
  co_return co_await request(ctx, signal, Api::kVelmora, core::Method::kDelete,
                             "/specialists/v1/hidden/remove/" + segment(username) + "/");
}

core::Task<std::optional<std::string>> startChatWith(core::Context& ctx, std::string username,
                                                     const core::AbortSignal& signal) {
  messaging::NewChat chat;
  // The chat lists only the other user as participant.
  chat.participants = std::vector<std::string>{std::move(username)};
  chat.is_public = false;
  chat.is_secure = false;
  co_return co_await messaging::createChat(ctx, std::move(chat), signal);
}

}  // namespace velmora::account
