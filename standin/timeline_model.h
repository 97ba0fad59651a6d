#pragma once

// Timelines of the stand-in: tag subscriptions, named timelines (saved sets of tags) and the feed that mixes
// posts, comments, chat messages and events by their tags. Each kind of item keeps its tags where its own
// routes put them (`item_tags` for posts and comments, `message_tags`, `event_tags`); this file only reads
// them, by tag name, and shows each reader only what that reader may read.

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/backend.h"

namespace velmora::standin::timelines {

void ensureSchema(Database& db);

// The id of a tag name, made on first use (the ids of `tags`, shared with the post and comment tags).
std::int64_t tagId(Backend& backend, const std::string& name);
std::optional<std::string> tagName(Backend& backend, std::int64_t tag_id);

// The tags the user follows as tag records {tag_id, tag_name, is_following, created_by, creation_datetime},
// in the order they were followed; `search` keeps those whose name contains it (any case).
boost::json::array followedTags(Backend& backend, std::int64_t user_id, const std::string& search = {});
void followTag(Backend& backend, std::int64_t user_id, const std::string& name);
// False when the user did not follow it.
bool unfollowTag(Backend& backend, std::int64_t user_id, const std::string& name);

// Every item carrying one of the tags that the viewer may read, newest first, as timeline items.
boost::json::array feed(Backend& backend, const std::vector<std::string>& tags, std::int64_t viewer_id);

// An item was given a tag: every "new-timeline-items" subscriber who listens for that tag and may read the
// item gets {new_item: 1}. `kind`: "post", "comment", "message" or "event".
void announceTagged(Backend& backend, std::string_view kind, std::int64_t item_id, const std::string& tag);

// Named timelines of one owner.
struct NamedTimeline {
  std::int64_t id = 0;
  std::int64_t owner_id = 0;
  std::string name;
};
std::optional<NamedTimeline> findNamed(Backend& backend, std::int64_t id);
// The owner's named timeline, else 404 (another owner's is not revealed).
NamedTimeline requireOwnNamed(Backend& backend, std::int64_t id, std::int64_t user_id);
boost::json::object namedRecord(Backend& backend, const NamedTimeline& named);
std::vector<NamedTimeline> namedOf(Backend& backend, std::int64_t user_id, const std::string& search = {});
std::int64_t createNamed(Backend& backend, std::int64_t user_id, const std::string& name,
                         const std::vector<std::int64_t>& tag_ids);
void updateNamed(Backend& backend, std::int64_t id, const std::string& name,
                 const std::vector<std::int64_t>& tag_ids);
void deleteNamed(Backend& backend, std::int64_t id);
std::vector<std::string> namedTagNames(Backend& backend, std::int64_t id);

}  // namespace velmora::standin::timelines
