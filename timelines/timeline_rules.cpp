/*
 * Turns feed answers and item records, which are JSON objects, into what the timeline screens
 * show: the item kind taken from `type`, numbered rows, tag names, in-app links, share data and
 * per-screen action menus. Most functions switch on itemType, so an object whose `type` is none of
 * the four words gets empty links, no share data and a menu of Cancel alone. The tag-filter
 * functions all read the same my_tags records: filterEntries builds the entries, filterKeeps
 * narrows them as text is typed, filterDone turns the selection into a custom list, and tagIdsFor
 * maps names back to ids. Named-timeline helpers parse records, gate the create and update forms,
 * and build routes and the share link; nothing keeps state between calls.
 */
#include "timelines/timeline_rules.h"

#include <algorithm>

#include "blogs/records.h"
#include "blogs/rules.h"

namespace velmora::timelines {

namespace json = boost::json;
using blogs::idMember;
using blogs::textMember;

// The comparison is exact and case-sensitive, so "Post" or any other value gives kUnknown.
ItemType itemType(const json::object& item) {
  const auto type = textMember(item, "type");
  if (type == "post") return ItemType::kPost;
  if (type == "message") return ItemType::kMessage;
  if (type == "comment") return ItemType::kComment;
  if (type == "event") return ItemType::kEvent;
  return ItemType::kUnknown;
}

// Takes a bare array or an object whose `data` is an array. Every element advances the position,
// so for [{a}, 5, {b}] the two items get ids 1 and 3. Each kept object is copied, and any `id` it
// already carried is overwritten.
json::array numberItems(const json::value& answer) {
  json::array items;
  const json::array* list = answer.if_array();
  if (list == nullptr && answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) list = data->if_array();
  }
  if (list == nullptr) return items;
  std::int64_t position = 0;
  for (const auto& value : *list) {
    ++position;  // the position in the answer, also of entries that are left out
    if (!value.is_object()) continue;
    json::object item = value.as_object();
    item["id"] = position;
    items.push_back(std::move(item));
  }
  return items;
}

// String entries are names as they are. Object entries take `tag_name` and fall back to `name`,
// and are dropped when both are empty. Other entries are dropped too, so the result can be shorter
// than `tags`; order is kept.
std::vector<std::string> itemTags(const json::object& item) {
  std::vector<std::string> names;
  const auto* tags = item.if_contains("tags");
  if (tags == nullptr || !tags->is_array()) return names;
  for (const auto& tag : tags->as_array()) {
    if (tag.is_string()) {
      names.emplace_back(tag.as_string());
    } else if (tag.is_object()) {
      auto name = textMember(tag.as_object(), "tag_name");
      if (name.empty()) name = textMember(tag.as_object(), "name");
      if (!name.empty()) names.push_back(std::move(name));
    }
  }
  return names;
}

// Member names differ per kind: posts read `blog` and `post_id`, comments `blog_id` and `post`. A
// post with blog 4 and post_id 9 gives "/blogs/blog/4/post/9". Messages and comments point inside
// their page with a "#" fragment.
std::string itemLink(const json::object& item) {
  switch (itemType(item)) {
    case ItemType::kPost: return "/blogs/blog/" + idMember(item, "blog") + "/post/" + idMember(item, "post_id");
    case ItemType::kMessage: return "/chats/chat/" + idMember(item, "chat") + "#" + idMember(item, "message_id");
    case ItemType::kComment:
      return "/blogs/blog/" + idMember(item, "blog_id") + "/post/" + idMember(item, "post") + "#" +
             idMember(item, "comment_id");
    case ItemType::kEvent: return "/events/event/" + idMember(item, "event_id");
    case ItemType::kUnknown: break;
  }
  return {};
}

// The page that contains the item, built from the same per-kind members as itemLink. An event is
// its own source, so it gets the same path as its itemLink.
std::string sourceLink(const json::object& item) {
  switch (itemType(item)) {
    case ItemType::kPost: return "/blogs/blog/" + idMember(item, "blog");
    case ItemType::kComment: return "/blogs/blog/" + idMember(item, "blog_id");
    case ItemType::kMessage: return "/chats/chat/" + idMember(item, "chat");
    case ItemType::kEvent: return "/events/event/" + idMember(item, "event_id");
    case ItemType::kUnknown: break;
  }
  return {};
}

// An empty own_username never matches, so without one every user, even one with an empty name,
// links under "/user/". For example, ("ann", "ann") gives "/account", and ("ann", "") gives
// "/user/ann".
std::string userLink(std::string_view username, std::string_view own_username) {
  if (!own_username.empty() && username == own_username) return "/account";
  return "/user/" + std::string(username);
}

// Posts and unknown items give nullopt. A comment's title is the blog name itself, not a catalogue
// key. An event sets text_is_key only when its description is blank after trimming, and then a
// fixed key replaces it; otherwise the description is sent as it is.
std::optional<ShareData> shareOf(const json::object& item, std::string_view share_host) {
  const std::string host(share_host);
  switch (itemType(item)) {
    case ItemType::kMessage:
      return ShareData{host + "/chat/" + idMember(item, "chat") + "/message/" + idMember(item, "message_id"),
                       "checkout_message_in_chat", "join_chat_in_velmora_app", true};
    case ItemType::kComment:
      return ShareData{host + "/blog/" + idMember(item, "blog_id") + "/post/" + idMember(item, "post") +
                           "/comment/" + idMember(item, "comment_id"),
                       textMember(item, "blog_name"), "check_out_this_comment", true};
    case ItemType::kEvent: {
      const auto description = textMember(item, "event_description");
      const bool none = blogs::trimmed(description).empty();
      return ShareData{host + "/event/" + idMember(item, "event_id"), textMember(item, "event_name"),
                       none ? "join_this_event_in_velmora_app" : description, none};
    }
    case ItemType::kPost:
    case ItemType::kUnknown: break;
  }
  return std::nullopt;
}

namespace {

// Entries may be plain usernames or objects with a `user` member. An empty username never matches,
// so with no own name the event menu always offers Join.
bool isParticipant(const json::object& item, std::string_view username) {
  const auto* list = item.if_contains("participants");
  if (username.empty() || list == nullptr || !list->is_array()) return false;
  for (const auto& entry : list->as_array()) {
    if (entry.is_string() && entry.as_string() == username) return true;
    if (entry.is_object() && textMember(entry.as_object(), "user") == username) return true;
  }
  return false;
}

}  // namespace

// Entries appear in the order they are pushed. `own` needs a non-empty own_username equal to
// `author`. On the tag screen a message menu always has Quote and never Edit or Delete, even for
// one's own message; elsewhere own messages get Edit and Delete instead of Quote, Reply and
// Report.
std::vector<MenuEntry> itemMenu(const json::object& item, Place place, std::string_view own_username) {
  std::vector<MenuEntry> menu;
  const bool own = !own_username.empty() && textMember(item, "author") == own_username;
  switch (itemType(item)) {
    case ItemType::kPost:
      menu = {{"jump_to_the_post", "jump"}, {"share", "share"},         {"manage_reactions", "reactions"},
              {"forward", "forward"},       {"report_content", "report"}, {"manage_tags", "tags"}};
      if (own) menu.push_back({"delete", "delete", true});
      break;
    case ItemType::kMessage:
      if (place == Place::kTag) {
        menu = {{"jump_to_the_message", "jump"},   {"quote_message", "quote"},
                {"manage_reactions", "reactions"}, {"forward_message", "forward"},
                {"share_message", "share"},        {"manage_tags", "tags"}};
        if (!own) {
          menu.push_back({"reply_to_user", "reply"});
          menu.push_back({"report_message", "report"});
        }
      } else {
        menu = {{"jump_to_the_message", "jump"},
                {"manage_reactions", "reactions"},
                {"forward_message", "forward"},
                {"share_message", "share"},
                {"manage_tags", "tags"}};
        if (own) {
          menu.push_back({"edit_message", "edit"});
          menu.push_back({"delete_message", "delete", true});
        } else {
          menu.push_back({"quote_message", "quote"});
          menu.push_back({"reply_to_user", "reply"});
          menu.push_back({"report_message", "report"});
        }
      }
      break;
    case ItemType::kComment:
      menu = {{"jump_to_the_comment", "jump"},
              {"manage_reactions", "reactions"},
              {"forward", "forward"},
              {"share_comment", "share"},
              {"manage_tags", "tags"}};
      if (!own) {
        menu.push_back({"report_content", "report"});
        menu.push_back({"reply_to_user", "reply"});
      }
      break;
    case ItemType::kEvent: {
      menu = {{"event_details", "details"}};
      // The chat entry needs `event_chat` present, not null, and with an id that idMember renders
      // non-empty.
      const auto* chat = item.if_contains("event_chat");
      if (chat != nullptr && !chat->is_null() && !idMember(item, "event_chat").empty())
        menu.push_back({"jump_to_related_chat", "chat"});
      menu.push_back({"forward", "forward"});
      // The tag screen leaves Share out of event menus.
      if (place != Place::kTag) menu.push_back({"share_event", "share"});
      menu.push_back({"manage_tags", "tags"});
      menu.push_back({"report_event", "report"});
      if (isParticipant(item, own_username)) {
        menu.push_back({"leave", "leave", true});
      } else {
        menu.push_back({"join_event", "join"});
      }
      break;
    }
    // Returns early, so unknown items get no bookmark entry, only Cancel.
    case ItemType::kUnknown: return {{"cancel", ""}};
  }
  // Only a JSON boolean true counts as bookmarked: "true" or 1 show "add_to_bookmarks". For every
  // known kind the bookmark toggle and Cancel close the menu.
  const auto* bookmarked = item.if_contains("is_bookmarked");
  const bool on = bookmarked != nullptr && bookmarked->is_bool() && bookmarked->as_bool();
  menu.push_back(on ? MenuEntry{"remove_from_bookmarks", "unbookmark"} : MenuEntry{"add_to_bookmarks", "bookmark"});
  menu.push_back({"cancel", ""});
  return menu;
}

std::string_view menuHeader(ItemType type) {
  switch (type) {
    case ItemType::kPost: return "actions_for_the_post";
    case ItemType::kMessage: return "actions_for_the_message";
    case ItemType::kComment: return "actions_for_the_comment";
    case ItemType::kEvent: return "actions_for_the_public_event";
    case ItemType::kUnknown: break;
  }
  // An unknown type falls back to the post header.
  return "actions_for_the_post";
}

// Reads only `tag_name`; unlike itemTags, a record that has just `name` is skipped.
std::vector<std::string> tagNamesOf(const json::array& my_tags) {
  std::vector<std::string> names;
  for (const auto& tag : my_tags) {
    if (!tag.is_object()) continue;
    auto name = textMember(tag.as_object(), "tag_name");
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// With no `chosen`, every entry keeps its default selected = true. With `chosen`, an entry is
// selected on an exact, case-sensitive name match. tag_id is filled only from an int64; a string
// id leaves it empty. Records without a `tag_name` are skipped.
std::vector<FilterEntry> filterEntries(const json::array& my_tags,
                                       const std::optional<std::vector<std::string>>& chosen) {
  std::vector<FilterEntry> entries;
  for (const auto& tag : my_tags) {
    if (!tag.is_object()) continue;
    const auto& record = tag.as_object();
    FilterEntry entry{textMember(record, "tag_name"), true, std::nullopt};
    if (entry.text.empty()) continue;
    if (const auto* id = record.if_contains("tag_id"); id != nullptr && id->is_int64()) entry.tag_id = id->as_int64();
    if (chosen) entry.selected = std::find(chosen->begin(), chosen->end(), entry.text) != chosen->end();
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool filterKeeps(const FilterEntry& entry, std::string_view typed) {
  // Case-insensitive substring test; an empty `typed` keeps every entry, since find("") returns 0.
  return blogs::lowerCase(entry.text).find(blogs::lowerCase(typed)) != std::string::npos;
}

// all_selected starts true and any unselected entry clears it. An empty list gives all_selected
// true and no names; [a selected, b not] gives false and ["a"].
FilterOutcome filterDone(const std::vector<FilterEntry>& entries) {
  FilterOutcome outcome;
  outcome.all_selected = true;
  for (const auto& entry : entries) {
    if (entry.selected) {
      outcome.names.push_back(entry.text);
    } else {
      outcome.all_selected = false;
    }
  }
  return outcome;
}

bool offersSubscribe(const std::vector<std::string>& custom, const json::array& my_tags) {
  if (custom.size() != 1) return false;
  const auto mine = tagNamesOf(my_tags);
  return std::find(mine.begin(), mine.end(), custom.front()) == mine.end();
}

// The order follows my_tags, not `names`. Names without a matching record are dropped, and records
// without an int64 tag_id are skipped.
std::vector<std::int64_t> tagIdsFor(const std::vector<std::string>& names, const json::array& my_tags) {
  std::vector<std::int64_t> ids;
  for (const auto& tag : my_tags) {
    if (!tag.is_object()) continue;
    const auto& record = tag.as_object();
    const auto* id = record.if_contains("tag_id");
    if (id == nullptr || !id->is_int64()) continue;
    if (std::find(names.begin(), names.end(), textMember(record, "tag_name")) != names.end())
      ids.push_back(id->as_int64());
  }
  return ids;
}

// Deduplicates by the text form of `tag_id`. The first record seen with an id is copied whole and
// later ones are skipped; tags with an empty id are dropped.
json::array mergeNamedTags(const std::vector<json::object>& named) {
  json::array merged;
  std::vector<std::string> seen;
  for (const auto& record : named) {
    const auto* tags = record.if_contains("tags");
    if (tags == nullptr || !tags->is_array()) continue;
    for (const auto& tag : tags->as_array()) {
      if (!tag.is_object()) continue;
      const auto id = idMember(tag.as_object(), "tag_id");
      if (id.empty() || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      merged.push_back(tag);
    }
  }
  return merged;
}

// For example, " 3, ,8," gives ["3", "8"]. The blank middle part trims to empty and is dropped,
// and after the last comma the rest is empty, so the loop stops.
std::vector<std::string> categoryIds(std::string_view parameter) {
  std::vector<std::string> ids;
  while (!parameter.empty()) {
    const auto comma = parameter.find(',');
    auto part = blogs::trimmed(parameter.substr(0, comma));
    if (!part.empty()) ids.push_back(std::move(part));
    if (comma == std::string_view::npos) break;
    parameter.remove_prefix(comma + 1);
  }
  return ids;
}

// Trims both before and after removing the "#", so "  # Cats " gives "cats". Only one "#" goes, so
// "##x" gives "#x".
std::string tagFromInput(std::string_view typed) {
  std::string tag = blogs::trimmed(typed);
  if (!tag.empty() && tag.front() == '#') tag.erase(0, 1);
  return blogs::lowerCase(blogs::trimmed(tag));
}

namespace {

// Accepts an int64, a uint64 within int64 range, or a string of 1 to 18 decimal digits. Eighteen
// digits always fit in int64, so stoll cannot overflow. Signs, blanks and longer strings give
// nothing; "0042" gives 42.
std::optional<std::int64_t> integerId(const boost::json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_string()) {
    const std::string_view text = v->as_string();
    if (!text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos)
      return std::stoll(std::string(text));
  }
  return std::nullopt;
}

// Missing and non-string members both give an empty string.
std::string textOf(const boost::json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

// More lenient than tagIdsFor: string ids count through integerId, and `name` stands in for a
// missing `tag_name`.
std::vector<TagRef> tagRefsOf(const boost::json::array& my_tags) {
  std::vector<TagRef> refs;
  for (const auto& entry : my_tags) {
    if (!entry.is_object()) continue;
    const auto& record = entry.as_object();
    const auto id = integerId(record, "tag_id");
    auto name = textOf(record, "tag_name");
    if (name.empty()) name = textOf(record, "name");
    if (!id || name.empty()) continue;
    refs.push_back(TagRef{*id, std::move(name)});
  }
  return refs;
}

// Keeps matching refs as copies, in input order; an empty term keeps them all.
std::vector<TagRef> tagsMatching(const std::vector<TagRef>& tags, std::string_view term) {
  const std::string lowered = blogs::lowerCase(term);
  std::vector<TagRef> kept;
  for (const auto& tag : tags) {
    if (blogs::lowerCase(tag.name).find(lowered) != std::string::npos) kept.push_back(tag);
  }
  return kept;
}

// The id is rewritten as decimal text, so "007" and 7 both become "7". An empty name is allowed.
std::optional<NamedRecord> namedRecordOf(const boost::json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  const auto id = integerId(o, "id");
  if (!id) return std::nullopt;
  NamedRecord record{std::to_string(*id), textOf(o, "name"), {}};
  if (const auto* tags = o.if_contains("tags"); tags != nullptr && tags->is_array()) {
    record.tags = tagRefsOf(tags->as_array());
  }
  return record;
}

// An object whose `data` is not an array gives no records. Entries without a usable id are skipped
// silently.
std::vector<NamedRecord> namedRecordsFrom(const boost::json::value& answer) {
  const boost::json::array* list = nullptr;
  if (answer.is_array()) list = &answer.as_array();
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data"); data != nullptr && data->is_array())
      list = &data->as_array();
  }
  std::vector<NamedRecord> records;
  if (list == nullptr) return records;
  for (const auto& entry : *list) {
    if (auto record = namedRecordOf(entry)) records.push_back(std::move(*record));
  }
  return records;
}

std::string namedNameToSend(std::string_view typed) { return blogs::trimmed(typed); }

// The name is judged after trimming, so "   " cannot be created. Any single tag id is enough.
bool canCreateNamed(const NamedForm& form) { return !namedNameToSend(form.name).empty() && !form.tags.empty(); }

// Forms are compared whole, tag order included, so reordering tags alone enables Update.
bool canUpdateNamed(const NamedForm& loaded, const NamedForm& edited) {
  return canCreateNamed(edited) && !(loaded == edited);
}

// The order of the checks decides: an item with both `comment_id` and `post_id` becomes a comment
// ref. The comment ref pairs `blog_id` with `post`, and the post ref uses `blog`.
std::optional<blogs::ItemRef> tagTarget(const boost::json::object& item) {
  using blogs::idMember;
  using Kind = blogs::ItemRef::Kind;
  if (const auto id = idMember(item, "comment_id"); !id.empty())
    return blogs::ItemRef{Kind::kComment, blogs::BlogId{idMember(item, "blog_id")}, blogs::PostId{idMember(item, "post")},
                          blogs::CommentId{id}, {}};
  if (const auto id = idMember(item, "post_id"); !id.empty())
    return blogs::ItemRef{Kind::kPost, blogs::BlogId{idMember(item, "blog")}, blogs::PostId{id}, {}, {}};
  if (const auto id = idMember(item, "message_id"); !id.empty()) return blogs::ItemRef::ofMessage(id);
  if (const auto id = idMember(item, "event_id"); !id.empty()) return blogs::ItemRef::ofEvent(id);
  return std::nullopt;
}

// Taken by value, so the caller's vector is untouched. stable_sort keeps the input order among
// chats with equal lastActivity.
std::vector<messaging::ChatRecord> subscribedPublicChats(std::vector<messaging::ChatRecord> chats) {
  std::erase_if(chats, [](const messaging::ChatRecord& c) { return c.isInvitationPlaceholder() || !c.is_subscribed; });
  std::stable_sort(chats.begin(), chats.end(), [](const messaging::ChatRecord& a, const messaging::ChatRecord& b) {
    return a.lastActivity() > b.lastActivity();
  });
  return chats;
}

std::string namedTimelinePath(const std::vector<std::string>& ids) {
  std::string path = "/timeline/categories/";
  // ["3", "8"] gives "/timeline/categories/3,8". An empty list leaves the bare prefix ending in
  // "/".
  for (std::size_t i = 0; i < ids.size(); ++i) path += (i == 0 ? "" : ",") + ids[i];
  return path;
}

std::string namedShareLink(std::string_view share_host, std::string_view id) {
  std::string host(share_host);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + "/timeline/named/" + std::string(id);
}

}  // namespace velmora::timelines
