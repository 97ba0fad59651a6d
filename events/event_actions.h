#pragma once

// One home for what several event screens do to an event: the action messages into its chat, joining and
// leaving, the bookmark toggle and deleting one occurrence, each with its cache update.

#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "events/events_api.h"
#include "events/records.h"

namespace velmora::events {

// Posts "event_name", "event_description", "event_location", "event_time" or "event_delete" into the event's
// chat (sealed with the chat's key when it has one). An event without a chat posts nothing. A chat whose
// key this device lacks gets nothing (nothing leaves the device unsealed); that and every other failure of
// the message is logged, never raised: the change itself is what the user asked for.
Task<void> postEventAction(Context& ctx, const EventRecord& event, std::string action, const AbortSignal& signal);

// Join or leave; the cached record follows. True once the server accepted.
Task<std::optional<bool>> joinAndCache(Context& ctx, EventRecord event, std::string username,
                                       const AbortSignal& signal);
Task<std::optional<bool>> leaveAndCache(Context& ctx, EventRecord event, std::string username,
                                        const AbortSignal& signal);
// Adds to or removes from the bookmarks; the record's new state, or nothing.
Task<std::optional<bool>> toggleBookmark(Context& ctx, EventRecord event, const AbortSignal& signal);
// Deletes the occurrence of `date`, posting "event_delete" first when `announce` is set.
Task<std::optional<bool>> deleteOneOccurrence(Context& ctx, EventRecord event, std::string date, ZoneQuery zone,
                                              bool announce, const AbortSignal& signal);

}  // namespace velmora::events
