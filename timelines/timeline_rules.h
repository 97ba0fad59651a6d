#pragma once

// The pure rules of the timelines: numbering the items of a feed, the kind and identity of an item, its
// links and share data, the item menus of each timeline screen, the tag filter and its "Done", the tag
// chooser of the tag timeline, "Subscribe to this tag", and the tags of combined named timelines. No I/O;
// the screens use these and the tests check them as tables.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blogs/dialogs/dialog_host.h"
#include "messaging/records.h"

namespace velmora::timelines {

// The three timeline screens: their item menus differ a little.
enum class Place { kHome, kTag, kCategory };

enum class ItemType { kPost, kMessage, kComment, kEvent, kUnknown };
ItemType itemType(const boost::json::object& item);

// The feed's answer as items: objects only, each given `id` = its 1-based position in the answer (the key of
// the row and of every in-place update). Anything but a list gives no items.
boost::json::array numberItems(const boost::json::value& answer);

// Tag names of an item (`tags` as names, or as records with `tag_name`/`name`).
std::vector<std::string> itemTags(const boost::json::object& item);
// The first three tags are shown; the rest behind "…".
inline constexpr std::size_t kShownTags = 3;

// Links of this client: the item itself, the place it is in (blog, chat, event), and a user.
std::string itemLink(const boost::json::object& item);
std::string sourceLink(const boost::json::object& item);
std::string userLink(std::string_view username, std::string_view own_username);

// The share sheet's data of a message, comment or event (posts share as every post does).
struct ShareData {
  std::string url, title, text;
  bool text_is_key = false;  // `text` is a catalogue name within the screen's group
};
std::optional<ShareData> shareOf(const boost::json::object& item, std::string_view share_host);

// The entries of an item's menu, in order: catalogue name within the screen's group and the verb the
// choice sends back ("" for Cancel).
struct MenuEntry {
  std::string text;
  std::string verb;
  bool destructive = false;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
std::vector<MenuEntry> itemMenu(const boost::json::object& item, Place place, std::string_view own_username);
// The header of that menu ("actions_for_the_post", ...).
std::string_view menuHeader(ItemType type);

// One entry of the tag filter.
struct FilterEntry {
  std::string text;
  bool selected = true;
  std::optional<std::int64_t> tag_id;
  friend bool operator==(const FilterEntry&, const FilterEntry&) = default;
};
// Entries from my tag records, all selected, or selected when in `chosen` (when given).
std::vector<FilterEntry> filterEntries(const boost::json::array& my_tags,
                                       const std::optional<std::vector<std::string>>& chosen = std::nullopt);
// The entries the "Search" field keeps: the lowercased name contains the typed text.
bool filterKeeps(const FilterEntry& entry, std::string_view typed);
// "Done": with every entry selected the dialog only closes; otherwise the selected names become the custom
// list of the tag timeline.
struct FilterOutcome {
  bool all_selected = false;
  std::vector<std::string> names;
  friend bool operator==(const FilterOutcome&, const FilterOutcome&) = default;
};
FilterOutcome filterDone(const std::vector<FilterEntry>& entries);

// My tag records' names, and whether one of them is `name`.
std::vector<std::string> tagNamesOf(const boost::json::array& my_tags);
// "Subscribe to this tag" is offered when the custom list is exactly one tag the user does not follow.
bool offersSubscribe(const std::vector<std::string>& custom, const boost::json::array& my_tags);
// The `tag_id` of each of my tags whose name is in `names`, in the order of my tags.
std::vector<std::int64_t> tagIdsFor(const std::vector<std::string>& names, const boost::json::array& my_tags);

// The tags of several named timelines as one list of {tag_id, name}: the first of each `tag_id`, in order.
boost::json::array mergeNamedTags(const std::vector<boost::json::object>& named);
// The route parameter of the combined timeline: ids separated by commas; empty entries dropped.
std::vector<std::string> categoryIds(std::string_view parameter);

// Text as typed into an input of tags, as the tag to send: one leading "#" dropped, white space trimmed,
// lower case; empty when nothing is left.
std::string tagFromInput(std::string_view typed);

// A tag I follow or a tag of a named timeline, as the tag screens list them.
struct TagRef {
  std::int64_t id = 0;
  std::string name;
  friend bool operator==(const TagRef&, const TagRef&) = default;
};
// My tag records (`tag_id`, `tag_name`) as refs; records without an integer id or a name are left out.
std::vector<TagRef> tagRefsOf(const boost::json::array& my_tags);
// The tags a picker's search keeps: the lowercased name contains the lowercased term (all for an empty term).
std::vector<TagRef> tagsMatching(const std::vector<TagRef>& tags, std::string_view term);

// A named timeline record: `id`, `name` and its tags ({tag_id, name}).
struct NamedRecord {
  std::string id;
  std::string name;
  std::vector<TagRef> tags;
};
// The records of an answer (a list, or {data: list}); entries without a usable `id` are left out.
std::vector<NamedRecord> namedRecordsFrom(const boost::json::value& answer);
std::optional<NamedRecord> namedRecordOf(const boost::json::value& value);

// What the create and edit forms of a named timeline hold: the name and the chosen tag ids in their order.
struct NamedForm {
  std::string name;
  std::vector<std::int64_t> tags;
  friend bool operator==(const NamedForm&, const NamedForm&) = default;
};
// "Create": a name that is not only blanks and at least one tag.
bool canCreateNamed(const NamedForm& form);
// "Update": something changed (the name, the tags or their order), a name is left and a tag is left.
bool canUpdateNamed(const NamedForm& loaded, const NamedForm& edited);
// The name as sent: white space trimmed at both ends.
std::string namedNameToSend(std::string_view typed);

// What "Manage tags" acts on: the first identity member the item has, in the order `comment_id`, `post_id`,
// `message_id`, `event_id`; nothing when it has none.
std::optional<blogs::ItemRef> tagTarget(const boost::json::object& item);

// The auto-subscription dialog's chats: the public chats I am subscribed to (pending invitations, id 0, left
// out), the one with the newest message first (no message counts as time 0).
std::vector<messaging::ChatRecord> subscribedPublicChats(std::vector<messaging::ChatRecord> chats);

// Opening named timelines: one id, or the selection joined by commas ("/timeline/categories/3,8").
std::string namedTimelinePath(const std::vector<std::string>& ids);
// The share link of a named timeline: the share host followed by "/timeline/named/<id>".
std::string namedShareLink(std::string_view share_host, std::string_view id);

}  // namespace velmora::timelines
