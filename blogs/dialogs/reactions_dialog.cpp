/*
 * Runs the reactions dialog of a post, comment or message. open stores the item and its reactions,
 * publish writes the "reactions" state from them and an optional catalogue, and act sends each
 * dialog action to close, loadCatalogue, add or removeOwn. add and removeOwn pick the server call
 * by the item's kind, drop the result if the host signal aborted during the call, and hand a
 * ReactionsChange to changed_. When close has reset item_, publish does nothing and act takes the
 * action without acting on it.
 */
#include "blogs/dialogs/reactions_dialog.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_cache.h"
#include "blogs/post_rows.h"
#include "blogs/posts_api.h"
#include "core/rest/reachability.h"
#include "messaging/messages_api.h"

namespace velmora::blogs {

namespace json = boost::json;

namespace {

// A message's answer carries its reactions alone; the dialog reads it like a post's.
core::Task<std::optional<ReactionsAnswer>> messageReactions(core::Task<std::optional<json::array>> call) {
  // When the call gives no answer, no answer passes through. reactions_num stays unset, so add and
  // removeOwn keep the total they compute for messages.
  auto reactions = co_await std::move(call);
  if (!reactions) co_return std::nullopt;
  ReactionsAnswer answer;
  answer.reactions = std::move(*reactions);
  co_return answer;
}

}  // namespace

// Sums the count of each entry that reactionEntries reads. For example, entries with counts 2 and
// 3 give 5, and no entries give 0.
std::int64_t sumOfCounts(const json::value& reactions) {
  std::int64_t total = 0;
  for (const auto& e : reactionEntries(reactions)) total += e.count;
  return total;
}

void ReactionsDialog::open(ItemRef item, json::value reactions, std::int64_t reactions_num, bool catalogue,
                           std::optional<std::string> page_catalogue_key) {
  item_ = std::move(item);
  reactions_ = std::move(reactions);
  reactions_num_ = reactions_num;
  show_catalogue_ = catalogue;
  page_key_ = std::move(page_catalogue_key);
  // Publishing before the catalogue load shows the summary at once. The catalogue appears as
  // whatever catalogue_ already holds until the load publishes again.
  publish();
  if (catalogue) host_.run(loadCatalogue(), "loading the reaction catalogue failed");
}

// reactions_ and catalogue_ are kept. A later open with the catalogue shows the previously loaded
// list until the new load replaces it.
void ReactionsDialog::close() {
  item_.reset();
  show_catalogue_ = false;
  host_.set_state("reactions", nullptr);
}

void ReactionsDialog::publish() {
  if (!item_) return;
  // The catalogue stays null while it is not asked for. Once asked for it is an array, which is
  // empty until a load has filled catalogue_.
  json::value catalogue = nullptr;
  if (show_catalogue_) {
    json::array list;
    if (catalogue_) {
      for (const auto& entry : *catalogue_) {
        // Entries that are not objects are skipped rather than failing the whole list.
        if (!entry.is_object()) continue;
        const auto& o = entry.as_object();
        std::string emoji;
        // The emoji stays empty when reaction_data is missing or is not an object.
        if (const auto* data = o.if_contains("reaction_data"); data && data->is_object())
          emoji = textMember(data->as_object(), "emoji");
        // The label is a text key built from the name. For example, reaction_name "like" gives
        // "components.reaction.like".
        list.push_back(json::object{{"reaction_id", idMember(o, "reaction_id")},
                                    {"emoji", emoji},
                                    {"label", "components.reaction." + textMember(o, "reaction_name")}});
      }
    }
    catalogue = std::move(list);
  }
  host_.set_state("reactions",
                  json::object{{"entries", reactionsSummary(reactions_, reactions_num_).at("entries")},
                               {"catalogue", std::move(catalogue)}});
}

core::Task<void> ReactionsDialog::loadCatalogue() {
  // The watch is taken before the await so that an abort during the call is noticed afterwards.
  const auto watch = host_.signal.watch();
  try {
    auto catalogue = co_await reactionCatalogueCached(host_.cc.context, host_.signal, page_key_);
    if (watch.aborted()) co_return;
    // An empty answer leaves the previous catalogue_ in place.
    if (catalogue) catalogue_ = std::move(*catalogue);
  } catch (const std::exception& e) {
    // Only server failures are logged here; any other exception propagates. After a logged failure
    // the dialog still republishes with the catalogue it already had.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "loading the reaction catalogue failed");
  }
  // If the dialog was closed while loading, item_ is empty and this publish does nothing.
  publish();
}

core::Task<bool> ReactionsDialog::act(std::string action, json::object args) {
  // Returns false only for actions without the "reactions_" prefix, so the caller can offer them
  // elsewhere. Any prefixed action is claimed, even unknown ones or those arriving after close.
  if (!action.starts_with("reactions_")) co_return false;
  if (!item_) co_return true;
  // The item is copied because close resets item_ before add or removeOwn use it.
  const ItemRef item = *item_;
  // The id is read as text and, when that is empty, through idMember of the same member.
  const auto reaction_id = textMember(args, "reaction_id").empty() ? idMember(args, "reaction_id")
                                                                   : textMember(args, "reaction_id");
  if (action == "reactions_close") {
    close();
  } else if (action == "reactions_more") {
    show_catalogue_ = true;
    publish();
    // The flag is published first so the catalogue area shows before the load finishes.
    co_await loadCatalogue();
  } else if (action == "reactions_pick") {
    // Closing before the call removes the dialog from the state while the add is still pending.
    close();
    co_await add(item, reaction_id);
  } else if (action == "reactions_tap") {
    const auto entries = reactionEntries(reactions_);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const ReactionEntry& e) { return e.reaction_id == reaction_id; });
    const std::int64_t num = reactions_num_;
    close();
    // Only the user's own entry removes. Any other non-empty id adds, even an id not among the
    // entries. An empty id does nothing.
    if (found != entries.end() && found->is_my) {
      co_await removeOwn(item, num);
    } else if (!reaction_id.empty()) {
      co_await add(item, reaction_id);
    }
  }
  co_return true;
}

core::Task<void> ReactionsDialog::add(ItemRef item, std::string reaction_id) {
  // The watch guards every step after the await; an aborted signal ends the task without
  // publishing a change.
  const auto watch = host_.signal.watch();
  std::optional<ReactionsAnswer> answer;
  try {
    // Items that are neither messages nor posts are treated as comments.
    if (item.isMessage()) {
      answer = co_await messageReactions(
          messaging::addReaction(host_.cc.context, item.chat, item.other, reaction_id, host_.signal));
    } else if (item.isPost()) {
      answer = co_await addPostReaction(host_.cc.context, item.blog, item.post, reaction_id, host_.signal);
    } else {
      answer = co_await addCommentReaction(host_.cc.context, item.blog, item.post, item.comment, reaction_id,
                                           host_.signal);
    }
  } catch (const std::exception& e) {
    // Non-server exceptions propagate. Server failures are logged and no change is reported.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "adding a reaction failed");
    co_return;
  }
  if (watch.aborted() || !answer) co_return;
  // The total is the sum of the answer's counts. For example, counts 2 and 1 give 3.
  ReactionsChange change{item, answer->reactions, sumOfCounts(answer->reactions)};
  // For comments, a reactions_num in the answer replaces that sum. Posts always keep the sum, and
  // messages never carry one through messageReactions.
  if (!item.isPost() && answer->reactions_num) change.reactions_num = *answer->reactions_num;
  changed_(change);
}

core::Task<void> ReactionsDialog::removeOwn(ItemRef item, std::int64_t reactions_num) {
  const auto watch = host_.signal.watch();
  std::optional<ReactionsAnswer> answer;
  try {
    if (item.isMessage()) {
      answer = co_await messageReactions(
          messaging::deleteOwnReaction(host_.cc.context, item.chat, item.other, host_.signal));
    } else if (item.isPost()) {
      answer = co_await removePostReaction(host_.cc.context, item.blog, item.post, host_.signal);
    } else {
      answer =
          co_await removeCommentReaction(host_.cc.context, item.blog, item.post, item.comment, host_.signal);
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (watch.aborted()) co_return;
    host_.cc.context.log(json::object{{"error", e.what()}}, "removing a reaction failed");
    co_return;
  }
  if (watch.aborted() || !answer) co_return;
  // One's own reaction is one: the total drops by exactly one, whatever the answer's counts say.
  ReactionsChange change{item, answer->reactions, std::max<std::int64_t>(0, reactions_num - 1)};
  // As in add, a comment's reactions_num from the answer overrides the computed total.
  if (!item.isPost() && answer->reactions_num) change.reactions_num = *answer->reactions_num;
  changed_(change);
}

}  // namespace velmora::blogs
