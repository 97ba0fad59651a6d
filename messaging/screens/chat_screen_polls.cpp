// The conversation's polls: the create dialog (state "poll_form"), voting from a poll's message, the
// results sheet ("poll_result") and the options editor ("poll_edit"). A poll's message is sealed for the
// chat like any content: a secure chat's poll message leaves the device only as an envelope.
#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/chats_api.h"
#include "messaging/messages_api.h"
#include "messaging/polls_api.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::isTrue;
using screen::textMember;

// Returns false only for an action it does not know; a known action returns true even when it is
// ignored, e.g. while no form is open.
Task<bool> ChatScreen::pollAct(const std::string& action, const json::object& a) {
  if (action == "poll_form") {
    if (!poll_form_) co_return true;
    // Only the fields present in the arguments change; the others keep their values.
    if (a.contains("question")) poll_form_->question = textMember(a, "question");
    if (a.contains("description")) poll_form_->description = textMember(a, "description");
    if (a.contains("anonymous")) poll_form_->anonymous = isTrue(a.at("anonymous"));
    if (a.contains("multiple")) poll_form_->multiple = isTrue(a.at("multiple"));
    publishPollForm();
  } else if (action == "poll_option_add") {
    // Republished only when addOption accepts the text.
    if (poll_form_ && poll_form_->addOption(textMember(a, "text"))) publishPollForm();
  } else if (action == "poll_option_remove") {
    const auto* index = a.if_contains("index");
    // The index must be a non-negative int64; any other JSON type, a double for example, is
    // ignored.
    if (poll_form_ && index && index->is_int64() && index->as_int64() >= 0) {
      poll_form_->removeOption(static_cast<std::size_t>(index->as_int64()));
      publishPollForm();
    }
  } else if (action == "poll_done") {
    co_await submitPoll();
  } else if (action == "poll_close") {
    poll_form_.reset();
    // Publishing after the reset sends null, which closes the dialog.
    publishPollForm();
  } else if (action == "poll_select") {
    const auto id = textMember(a, "message_id");
    const auto m = list_.find(id);
    // Selection works only on a shown message whose JSON holds a poll object; toggle is told
    // whether the poll allows more than one choice.
    const auto* poll = m ? m->json.if_contains("poll") : nullptr;
    if (!poll || !poll->is_object()) co_return true;
    const auto* multiple = poll->as_object().if_contains("is_multiple_choices");
    poll_selections_[id].toggle(textMember(a, "option_id"), multiple && isTrue(*multiple));
    publishRows({id});
  } else if (action == "poll_vote") {
    co_await votePoll(textMember(a, "message_id"));
  } else if (action == "poll_voter") {
    const auto name = textMember(a, "username");
    // The user's own name leads to the account page, any other to "/user/<name>".
    if (!name.empty()) cc_.app.navigate(name == username_ ? std::string("/account") : "/user/" + name, false);
  } else if (action == "poll_result_close") {
    setState("poll_result", nullptr);
  } else if (action == "poll_edit_add") {
    co_await addOptionToPoll(textMember(a, "text"));
  } else if (action == "poll_edit_remove") {
    co_await removeOptionFromPoll(textMember(a, "option_id"));
  } else if (action == "poll_edit_close") {
    poll_edit_message_.clear();
    setState("poll_edit", nullptr);
  } else {
    co_return false;
  }
  co_return true;
}

// Prefers poll.poll_id from the message's JSON and falls back to the content's poll field; returns
// empty when the message is not in the list or neither is present.
std::string ChatScreen::pollIdOf(const std::string& message_id) const {
  const auto m = list_.find(message_id);
  if (!m) return {};
  if (const auto* poll = m->json.if_contains("poll"); poll && poll->is_object()) {
    if (auto id = idText(poll->as_object().if_contains("poll_id"))) return *id;
  }
  return m->content.poll.value_or("");
}

void ChatScreen::openPollForm() {
  // Offered to the chat's creator when more than two take part, as the chat menu shows it.
  if (!isCreator() || participants_.size() <= 2) return;
  poll_form_ = PollForm{};
  publishPollForm();
}

void ChatScreen::publishPollForm() {
  setState("poll_form", poll_form_ ? json::value(poll_form_->toJson()) : json::value(nullptr));
}

Task<void> ChatScreen::submitPoll() {
  // Key and writability are checked only after the form can be submitted; the form stays open with
  // its values when they fail.
  if (!poll_form_ || !poll_form_->canSubmit()) co_return;
  if (key_missing_ || !writable()) {
    notice(kNoChatKeyNotice);
    co_return;
  }
  const auto alive = signal().watch();
  auto created = co_await createPoll(cc_.context, poll_form_->toNewPoll(chat_id_), signal());
  if (alive.aborted() || !created) co_return;
  // Reset only after the server created the poll, so a failed creation keeps what was typed.
  poll_form_.reset();
  publishPollForm();
  // The poll is announced by a message sealed like any other; the conversation shows it when it arrives.
  const json::value content = pollMessageContent(*created);
  auto body = sealed(content);
  if (!body) {
    notice(kNoChatKeyNotice);
    co_return;
  }
  auto posted = co_await createMessage(cc_.context, chat_id_, std::move(*body), signal());
  if (alive.aborted() || !posted) co_return;
  // Decrypted before it is stored, so the list holds readable content.
  if (posted->content.isEncrypted()) posted->setContent(decrypt(posted->json.at("content")));
  message(std::move(*posted), false);
  scrollTo("bottom", 500);
}

Task<void> ChatScreen::votePoll(std::string message_id) {
  const auto poll_id = pollIdOf(message_id);
  const auto found = poll_selections_.find(message_id);
  // Needs a poll id, a selection that canVote accepts and no vote already running for this
  // message.
  if (poll_id.empty() || found == poll_selections_.end() || !found->second.canVote() ||
      poll_voting_.contains(message_id))
    co_return;
  const auto alive = signal().watch();
  const auto options = found->second.chosen;
  // Marked before publishing, so the row can show the vote in progress and a second vote on the
  // same message returns at once.
  poll_voting_.insert(message_id);
  publishRows({message_id});
  std::size_t taken = 0;
  try {
    auto vote = [this, poll_id](std::string option) -> Task<bool> {
      auto done = co_await messaging::votePoll(cc_.context, poll_id, std::move(option), signal());
      co_return done.has_value();
    };
    // voteInOrder takes a std::function, so the coroutine lambda is wrapped; taken counts the
    // options it reports as taken.
    std::function<Task<bool>(std::string)> voter = vote;
    taken = co_await voteInOrder(options, voter);
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "voting failed");
  }
  if (alive.aborted()) co_return;
  poll_voting_.erase(message_id);
  // A failed vote leaves the choice in place.
  if (taken > 0) poll_selections_.erase(message_id);
  publishRows({message_id});
  if (taken > 0) co_await refetchMessage(message_id);
}

Task<void> ChatScreen::refetchMessage(std::string message_id) {
  const auto alive = signal().watch();
  std::optional<MessageRecord> fetched;
  try {
    fetched = co_await getMessage(cc_.context, chat_id_, message_id, signal());
  } catch (const std::exception& e) {
    // Only server failures are logged here; every other exception, cancellation included,
    // propagates.
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "loading a message again failed");
  }
  if (alive.aborted() || !fetched) co_return;
  const auto shown = list_.find(message_id);
  if (!shown) co_return;
  // Only the poll is taken: the shown content is already decrypted.
  auto record = *shown;
  if (const auto* poll = fetched->json.if_contains("poll"); poll && poll->is_object()) {
    record.json["poll"] = *poll;
  } else {
    record.json.erase("poll");
  }
  message(std::move(record), false);
  // An editor open on this message is rebuilt from the poll just taken.
  if (!poll_edit_message_.empty() && poll_edit_message_ == message_id) showPollEditor(message_id);
}

Task<void> ChatScreen::showPollResults(std::string message_id) {
  const auto poll_id = pollIdOf(message_id);
  if (poll_id.empty()) co_return;
  const auto alive = signal().watch();
  auto result = co_await pollResult(cc_.context, poll_id, signal());
  if (alive.aborted() || !result) co_return;
  // Poll results with no avatar get this URL, built from the resources host and the default path.
  const auto default_avatar = cc_.context.settings.resources_host + kDefaultAvatarPath;
  setState("poll_result", pollResultView(*result, default_avatar,
                                         [this](std::string_view a) { return cc_.context.picture(a); }));
}

void ChatScreen::showPollEditor(std::string message_id) {
  const auto m = list_.find(message_id);
  const auto* poll = m ? m->json.if_contains("poll") : nullptr;
  // A message without a poll, or a user who is not the creator, closes the editor.
  if (!poll || !poll->is_object() || !isCreator()) {
    poll_edit_message_.clear();
    setState("poll_edit", nullptr);
    return;
  }
  poll_edit_message_ = message_id;
  setState("poll_edit", pollEditView(message_id, poll->as_object()));
}

Task<void> ChatScreen::addOptionToPoll(std::string text) {
  // Acts on the message the editor is open on; with the editor closed the id is empty and nothing
  // is sent.
  const auto message_id = poll_edit_message_;
  const auto poll_id = pollIdOf(message_id);
  if (poll_id.empty()) co_return;
  // Text that is only whitespace is refused; other text is sent as typed, spaces included.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) co_return;
  const auto alive = signal().watch();
  auto added = co_await addPollOption(cc_.context, poll_id, text, signal());
  if (alive.aborted() || !added) co_return;
  co_await refetchMessage(message_id);
}

Task<void> ChatScreen::removeOptionFromPoll(std::string option_id) {
  const auto message_id = poll_edit_message_;
  const auto poll_id = pollIdOf(message_id);
  if (poll_id.empty() || option_id.empty()) co_return;
  const auto alive = signal().watch();
  auto done = co_await deletePollOption(cc_.context, poll_id, option_id, signal());
  if (alive.aborted() || !done) co_return;
  co_await refetchMessage(message_id);
}

Task<void> ChatScreen::deletePollOf(std::string message_id) {
  const auto poll_id = pollIdOf(message_id);
  // Only the chat's creator can delete a poll; for anyone else this returns without a request.
  if (poll_id.empty() || !isCreator()) co_return;
  const auto alive = signal().watch();
  auto done = co_await deletePoll(cc_.context, poll_id, signal());
  if (alive.aborted() || !done) co_return;
  // The message now shows "Deleted poll".
  co_await refetchMessage(message_id);
}

}  // namespace velmora::messaging
