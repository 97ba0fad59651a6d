/*
 * Holds the rules behind the chat management screens. The details menu and the polls check read a
 * ChatRecord, while statisticsView and galleryGroups turn server JSON objects into view objects.
 * Fields are read leniently through integerOf and textOf, so missing or mistyped members become 0
 * or an empty string. Dates go through the passed DateFormatter, so calendar days and ages follow
 * whatever zone it uses.
 */
#include "messaging/admin/chat_admin_rules.h"

#include <algorithm>
#include <boost/json.hpp>

#include "i18n/dates.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// Numbers convert directly and strings go through idNumber; anything else, including a missing
// member, null, a bool or an object, reads as 0.
std::int64_t integerOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (!v) return 0;
  if (v->is_number()) return v->to_number<std::int64_t>();
  if (v->is_string()) return idNumber(v->as_string()).value_or(0);
  return 0;
}

std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> detailsMenu(const ChatRecord& c, bool creator,
                                                             std::size_t participants) {
  // The cancel entry comes first with an empty verb, which the details screen turns into a
  // cancel-role button. Example: a subscribed public group with two participants, seen by a
  // non-creator, gives cancel, customization, search (when not secure), call, favourite, mute,
  // leave, report and share.
  std::vector<std::pair<std::string, std::string>> out{{"cancel", ""}};
  const bool saved = c.isSavedMessages();
  if (!c.is_p2p) out.emplace_back("chat_customization", "customization");
  if (!c.is_p2p && !c.is_secure) out.emplace_back("search", "search");
  if (creator) out.emplace_back("statistics", "statistics");
  if (participants == 2) out.emplace_back("make_a_call", "call");
  out.emplace_back(c.is_favorite ? "remove_from_favorites" : "add_to_favorites", "favorite");
  out.emplace_back(c.is_muted ? "unmute" : "mute", "mute");
  out.emplace_back(c.is_subscribed ? "leave" : "join", c.is_subscribed ? "leave" : "join");
  if (creator && !saved) {
    out.emplace_back("edit_chat", "edit");
    out.emplace_back("delete", "delete");
  }
  if (c.is_public && !saved) {
    out.emplace_back("report_chat", "report");
    out.emplace_back("share", "share");
  }
  return out;
}

bool offersPollsManagement(const ChatRecord& chat, bool creator) {
  return creator && chat.subscribers_count > 2;
}

json::object statisticsView(const json::object& s, const i18n::DateFormatter& dates) {
  // A creation time of 0, meaning absent or unreadable, shows the age as "0/0/0" without calling
  // the formatter.
  const auto created = integerOf(s, "creation_datetime");
  const auto* is_public = s.if_contains("is_public");
  const bool open = is_public && is_public->is_bool() && is_public->as_bool();
  return json::object{{"avatar", textOf(s, "chat_avatar")},
                      {"messages", integerOf(s, "chat_messages")},
                      {"polls", integerOf(s, "chat_polls")},
                      {"participants", integerOf(s, "participants")},
                      {"participants_label", open ? "chatstatistics.chatstatistics.subscribers"
                                                  : "chatstatistics.chatstatistics.participants"},
                      {"age", created ? dates.formatAgeParts(created) : std::string("0/0/0")}};
}

// The query and fragment are cut first and trailing slashes second, so ".../files/report.pdf/?x=1"
// still yields "report.pdf"; a text with no slash comes back whole.
std::string fileNameOf(std::string_view url) {
  const auto end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

json::array galleryGroups(const json::array& entries, const i18n::DateFormatter& dates) {
  struct Entry {
    std::int64_t seconds;
    const json::object* item;
  };
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) {
    // Entries that are not objects, or that have no non-empty "file" text, are left out entirely.
    if (!e.is_object() || textOf(e.as_object(), "file").empty()) continue;
    sorted.push_back({integerOf(e.as_object(), "creation_datetime"), &e.as_object()});
  }
  // The stable sort, newest first, keeps entries with equal times in their input order. Because
  // the list is sorted, each day's entries are contiguous and one group per day suffices.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Entry& a, const Entry& b) { return a.seconds > b.seconds; });
  json::array groups;
  std::string current_day;
  for (const auto& e : sorted) {
    const auto wall = dates.fromUnixSeconds(e.seconds);
    const auto day = dates.formatWall(wall, "dd.MM.yyyy");
    if (groups.empty() || day != current_day) {
      current_day = day;
      // "order" is the group's zero-based position, since the size is read before the new group is
      // added.
      groups.emplace_back(
          json::object{{"key", day}, {"order", groups.size()}, {"day", day}, {"items", json::array{}}});
    }
    const auto file = textOf(*e.item, "file");
    groups.back().as_object()["items"].as_array().emplace_back(
        json::object{{"file", file}, {"poster", textOf(*e.item, "poster")}, {"name", fileNameOf(file)}});
  }
  return groups;
}

}  // namespace velmora::messaging
