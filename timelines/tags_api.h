#pragma once

// The "/tags/" endpoints: my tags, following, the tag feed and the named timelines. Each returns nothing when
// no client could be made or the request was cancelled; failures raise.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::timelines {

using core::AbortSignal;
using core::Context;
using core::Task;

// Tag records {tag_id, tag_name, is_following, ...}.
Task<std::optional<boost::json::array>> myTags(Context& ctx, const AbortSignal& signal);
Task<std::optional<boost::json::array>> searchMyTags(Context& ctx, std::string term, const AbortSignal& signal);
Task<std::optional<bool>> followTag(Context& ctx, std::string tag, const AbortSignal& signal);
Task<std::optional<bool>> unfollowTag(Context& ctx, std::string tag, const AbortSignal& signal);
// The feed's answer as sent (a list of items).
Task<std::optional<boost::json::value>> tagFeed(Context& ctx, std::vector<std::string> tags,
                                                const AbortSignal& signal);
Task<std::optional<boost::json::value>> namedFeed(Context& ctx, std::vector<std::string> ids,
                                                  const AbortSignal& signal);
// Named timelines {id, name, tags: [{tag_id, name}]}.
Task<std::optional<boost::json::object>> namedTimeline(Context& ctx, std::string id, const AbortSignal& signal);
Task<std::optional<boost::json::array>> namedTimelines(Context& ctx, const AbortSignal& signal);
Task<std::optional<boost::json::array>> searchNamedTimelines(Context& ctx, std::string term,
                                                             const AbortSignal& signal);
Task<std::optional<bool>> createNamedTimeline(Context& ctx, std::string name, std::vector<std::int64_t> tag_ids,
                                              const AbortSignal& signal);
Task<std::optional<bool>> updateNamedTimeline(Context& ctx, std::string id, std::string name,
                                              std::vector<std::int64_t> tag_ids, const AbortSignal& signal);
Task<std::optional<bool>> deleteNamedTimeline(Context& ctx, std::string id, const AbortSignal& signal);
Task<std::optional<bool>> deleteAllNamedTimelines(Context& ctx, const AbortSignal& signal);

}  // namespace velmora::timelines
