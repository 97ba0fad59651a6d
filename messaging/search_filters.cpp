/*
 * Maps search filter names to the enum and back, and decides for each filter whether a found
 * message or the participant list is shown. The Files filter looks for any media item that has an
 * address. The Links filter formats the text with linkify on and walks the resulting node tree for
 * an anchor whose href is an http or https address. Participant matching lowercases ASCII letters
 * on both sides and looks for the term as a substring of the username, first name or last name.
 */
#include "messaging/search_filters.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <string>

#include "messaging/message_text.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool holdsLink(const json::array& nodes) {
  for (const auto& node : nodes) {
    if (!node.is_object()) continue;
    const auto& o = node.as_object();
    // Only anchor nodes count, and only when their href is an absolute http or https address;
    // other schemes and relative addresses do not.
    if (const auto* tag = o.if_contains("tag"); tag && tag->is_string() && tag->as_string() == "a") {
      if (const auto* href = o.if_contains("href"); href && href->is_string()) {
        const std::string_view h = href->as_string();
        if (h.starts_with("http://") || h.starts_with("https://")) return true;
      }
    }
    // The walk descends into the children of every object node, anchor or not, so a link nested
    // inside other formatting is still found.
    if (const auto* children = o.if_contains("children"); children && children->is_array()) {
      if (holdsLink(children->as_array())) return true;
    }
  }
  return false;
}

std::string memberText(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::optional<SearchFilter> searchFilterNamed(std::string_view name) {
  if (name == "messages") return SearchFilter::kMessages;
  if (name == "files") return SearchFilter::kFiles;
  if (name == "links") return SearchFilter::kLinks;
  if (name == "users") return SearchFilter::kUsers;
  if (name == "show_all") return SearchFilter::kAll;
  return std::nullopt;
}

std::string_view searchFilterName(SearchFilter filter) {
  switch (filter) {
    case SearchFilter::kMessages: return "messages";
    case SearchFilter::kFiles: return "files";
    case SearchFilter::kLinks: return "links";
    case SearchFilter::kUsers: return "users";
    case SearchFilter::kAll: return "show_all";
  }
  // Reached only for a value that is not one of the enum's members.
  return "messages";
}

bool searchShowsMessage(SearchFilter filter, const MessageRecord& message) {
  switch (filter) {
    case SearchFilter::kMessages:
    case SearchFilter::kAll: return true;
    case SearchFilter::kUsers: return false;
    case SearchFilter::kFiles:
      // Deleted messages never show under Files or Links, whatever their content still holds.
      return !message.is_deleted && std::any_of(message.content.media.begin(), message.content.media.end(),
                                                 [](const MediaItem& m) { return !m.url.empty(); });
    case SearchFilter::kLinks:
      return !message.is_deleted && !message.content.text.empty() &&
             holdsLink(formattedText(message.content.text, {.linkify = true}));
  }
  return true;
}

bool searchShowsUsers(SearchFilter filter) { return filter == SearchFilter::kUsers || filter == SearchFilter::kAll; }

bool participantMatches(const json::object& participant, std::string_view term) {
  const auto wanted = folded(term);
  // Every string contains the empty string, so without this check an empty term would match every
  // participant.
  if (wanted.empty()) return false;
  for (const char* name : {"username", "first_name", "last_name"}) {
    if (folded(memberText(participant, name)).find(wanted) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmora::messaging
