/*
 * Wraps the server calls for joining, leaving, bookmarking and deleting an occurrence, and keeps
 * the cached record in step after each success. Records come in by value, so the edits made here
 * touch only the local copy, which is then written with cacheEvent. cacheEvent stores the record's
 * json, so each edit sets both the field and its json member. A server call that yields nothing
 * returns nothing and leaves the cache untouched.
 */
#include "events/event_actions.h"

#include <boost/json.hpp>

#include "blogs/bookmarks_api.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "events/event_cache.h"
#include "messaging/action_messages.h"

namespace velmora::events {

namespace json = boost::json;

Task<void> postEventAction(Context& ctx, const EventRecord& event, std::string action, const AbortSignal& signal) {
  if (!event.event_chat) co_return;
  const std::string chat_id = *event.event_chat;
  try {
    auto user = co_await messaging::currentActionUser(ctx);
    co_await messaging::postActionMessage(ctx, chat_id, action, std::move(user), signal);
  } catch (const e2ee::ChatKeyUnavailable& e) {
    // Caught ahead of the generic handler so that a missing key gets its own log line.
    ctx.log(json::object{{"error", e.what()}, {"action", action}}, "an event message was not sent: no chat key");
  } catch (const std::exception& e) {
    // Cancellation is rethrown so an abort still ends the caller; any other failure is only
    // logged.
    if (core::detail::isCancellation(std::current_exception())) throw;
    ctx.log(json::object{{"error", e.what()}, {"action", action}}, "posting an event message failed");
  }
}

Task<std::optional<bool>> joinAndCache(Context& ctx, EventRecord event, std::string username,
                                       const AbortSignal& signal) {
  const auto done = co_await joinEvent(ctx, event.event_id, signal);
  if (!done) co_return std::nullopt;
  // A name already listed gets no second entry and no double count, and the cache write is
  // skipped.
  if (!event.hasParticipant(username)) {
    event.participants.push_back(username);
    event.participants_count += 1;
    json::array names;
    for (const auto& name : event.participants) names.emplace_back(json::string(name));
    event.json["participants"] = std::move(names);
    event.json["participants_count"] = event.participants_count;
    co_await cacheEvent(ctx, event);
  }
  co_return true;
}

Task<std::optional<bool>> leaveAndCache(Context& ctx, EventRecord event, std::string username,
                                        const AbortSignal& signal) {
  const auto done = co_await leaveEvent(ctx, event.event_id, signal);
  if (!done) co_return std::nullopt;
  // A private event left is gone for the user; a public one stays readable without the user in it.
  if (event.is_public) {
    std::erase(event.participants, username);
    // Recounted from the list after removal, so the count always equals the list's size.
    event.participants_count = static_cast<std::int64_t>(event.participants.size());
    json::array names;
    for (const auto& name : event.participants) names.emplace_back(json::string(name));
    event.json["participants"] = std::move(names);
    event.json["participants_count"] = event.participants_count;
    co_await cacheEvent(ctx, event);
  } else {
    co_await ctx.store.erase(eventKey(event.event_id));
  }
  co_return true;
}

Task<std::optional<bool>> toggleBookmark(Context& ctx, EventRecord event, const AbortSignal& signal) {
  // The wanted state is the opposite of the record's current one; the field and json take it only
  // on success.
  const bool add = !event.is_bookmarked;
  // Named first: a braced temporary inside a co_await expression (see CONVENTIONS).
  const auto target = blogs::BookmarkTarget::event(event.event_id.text());
  const std::optional<bool> done = co_await blogs::setBookmark(ctx, target, add, signal);
  if (!done) co_return std::nullopt;
  event.is_bookmarked = add;
  event.json["is_bookmarked"] = add;
  co_await cacheEvent(ctx, event);
  co_return add;
}

Task<std::optional<bool>> deleteOneOccurrence(Context& ctx, EventRecord event, std::string date, ZoneQuery zone,
                                              bool announce, const AbortSignal& signal) {
  // Posted before the deletion. postEventAction raises nothing but cancellation, so the delete
  // still runs when the message fails.
  if (announce) co_await postEventAction(ctx, event, "event_delete", signal);
  co_return co_await deleteOccurrence(ctx, event.event_id, std::move(date), std::move(zone), signal);
}

}  // namespace velmora::events
