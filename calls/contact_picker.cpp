/*
 * Builds the rows of the call screen's contact picker from the stored contact list. pickerRows
 * walks the list once. It skips entries without a username and those whose lowered name misses the
 * lowered filter. Each contact it keeps becomes a row object whose flags come from the selected
 * set, the call's members and the user's own name.
 */
#include "calls/contact_picker.h"

#include <algorithm>
#include <boost/json.hpp>

namespace velmora::calls {

namespace json = boost::json;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The texts of a list of {member: text}.
json::array texts(const json::object& contact, std::string_view list, std::string_view member) {
  json::array out;
  const auto* v = contact.if_contains(list);
  if (!v || !v->is_array()) return out;
  for (const auto& entry : v->as_array()) {
    if (entry.is_object()) {
      // Entries that are not objects, or whose text is missing or empty, are left out, so the
      // result may be shorter than the stored list.
      if (auto t = text(entry.as_object(), member); !t.empty()) out.emplace_back(t);
    }
  }
  return out;
}

}  // namespace

json::array pickerRows(const json::value& contacts, const PickerInput& input) {
  json::array rows;
  if (!contacts.is_array()) return rows;
  const std::string filter = lower(input.filter);
  for (const auto& entry : contacts.as_array()) {
    if (!entry.is_object()) continue;
    const auto& contact = entry.as_object();
    const std::string username = text(contact, "username");
    if (username.empty()) continue;
    const std::string name = text(contact, "name");
    // Only the name is searched, never the username, and a contact without a name drops out for
    // any non-empty filter; filter "An" matches the name "Joanna".
    if (!filter.empty() && lower(name).find(filter) == std::string::npos) continue;
    std::string avatar;
    if (const auto* image = contact.if_contains("image"); image && image->is_object()) {
      avatar = text(image->as_object(), "base64String");
    }
    const bool selected = input.selected.contains(username);
    const bool in_call =
        std::find(input.in_call.begin(), input.in_call.end(), username) != input.in_call.end();
    rows.push_back(json::object{{"key", username},
                                {"username", username},
                                {"name", name},
                                {"show_username", !name.empty()},
                                {"avatar", avatar.empty() ? input.default_avatar : avatar},
                                {"phones", texts(contact, "phones", "phone")},
                                {"emails", texts(contact, "emails", "email")},
                                {"selected", selected},
                                {"can_add", !selected && username != input.own_username && !in_call},
                                {"can_remove", selected}});
  }
  return rows;
}

}  // namespace velmora::calls
