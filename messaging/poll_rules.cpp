/*
 * Builds and checks polls apart from any screen. PollForm collects and trims the create dialog's
 * texts and turns them into a NewPoll, PollSelection keeps a voter's choices, and voteInOrder
 * sends votes one at a time. The view functions turn server poll objects into the JSON the views
 * draw. The readers below take fields leniently, giving an empty text, zero, false or an empty
 * list for a missing or mistyped field, so a malformed server object yields blanks rather than an
 * error.
 */
#include "messaging/poll_rules.h"

#include <algorithm>
#include <boost/json.hpp>

#include "messaging/records.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

std::string trimmed(std::string_view text) {
  // Only space, tab, CR and LF count as blank: "  Yes " gives "Yes", and an all-blank text gives
  // an empty string.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string textOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string idOf(const json::object& o, std::string_view name) {
  // Numeric ids only, through idText: a non-negative integer or a text of digits; anything else
  // reads as an empty id.
  return idText(o.if_contains(name)).value_or("");
}

bool flagOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

double numberOf(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_number() ? v->to_number<double>() : 0.0;
}

const json::array& arrayOf(const json::object& o, std::string_view name) {
  // A static empty array, so the returned reference stays valid when the field is absent or not an
  // array.
  static const json::array empty;
  const auto* v = o.if_contains(name);
  return v && v->is_array() ? v->as_array() : empty;
}

json::object optionView(const json::object& option) {
  return json::object{{"id", idOf(option, "option_id")},
                      {"name", textOf(option, "option_name")},
                      {"percentage", numberOf(option, "percentage_votes")},
                      {"count", static_cast<std::int64_t>(numberOf(option, "votes_count"))}};
}

}  // namespace

bool PollForm::addOption(std::string_view text) {
  auto option = trimmed(text);
  if (option.empty()) return false;
  options.push_back(std::move(option));
  return true;
}

void PollForm::removeOption(std::size_t index) {
  // An index past the end is ignored.
  if (index < options.size()) options.erase(options.begin() + static_cast<std::ptrdiff_t>(index));
}

bool PollForm::canSubmit() const {
  const auto filled =
      std::count_if(options.begin(), options.end(), [](const std::string& o) { return !trimmed(o).empty(); });
  return !trimmed(question).empty() && filled >= 2;
}

NewPoll PollForm::toNewPoll(std::string chat_id) const {
  NewPoll poll{.is_anonymous = anonymous, .is_multiple_choices = multiple, .chat = std::move(chat_id)};
  for (const auto& o : options) {
    // Only non-blank options are sent, trimmed; the stored list itself is left unchanged.
    if (auto t = trimmed(o); !t.empty()) poll.options.push_back(std::move(t));
  }
  poll.name = trimmed(question);
  poll.description = trimmed(description);
  return poll;
}

json::object PollForm::toJson() const {
  json::array shown;
  // Options go out exactly as stored, blank ones included.
  for (const auto& o : options) shown.emplace_back(json::string(o));
  return json::object{{"question", question},   {"description", description}, {"options", std::move(shown)},
                      {"anonymous", anonymous}, {"multiple", multiple},       {"done_enabled", canSubmit()}};
}

void PollSelection::toggle(const std::string& option_id, bool multiple) {
  // Choosing an option that is already chosen removes it in either mode. Single choice: {a} then b
  // gives {b}, and b again gives {}. Multiple choice: {a} then b gives {a, b}.
  const auto found = std::find(chosen.begin(), chosen.end(), option_id);
  if (found != chosen.end()) {
    chosen.erase(found);
    return;
  }
  if (!multiple) chosen.clear();
  chosen.push_back(option_id);
}

bool PollSelection::contains(const std::string& option_id) const {
  return std::find(chosen.begin(), chosen.end(), option_id) != chosen.end();
}

Task<std::size_t> voteInOrder(std::vector<std::string> options, std::function<Task<bool>(std::string)> vote) {
  std::size_t taken = 0;
  for (auto& option : options) {
    // Each vote waits for the one before it, and an exception from vote propagates. For options
    // [x, y, z] where y yields false, the result is 1 and z is never tried.
    const bool answered = co_await vote(option);
    if (!answered) break;
    ++taken;
  }
  co_return taken;
}

json::object pollMessageContent(const std::string& poll_id) {
  return json::object{{"text", "Please take the poll:"}, {"poll", poll_id}};
}

json::object pollView(const json::object& poll, const PollSelection* selection, bool busy) {
  // Any non-empty voted_for list counts as voted, whatever it holds.
  const bool voted = !arrayOf(poll, "voted_for").empty();
  json::array options;
  for (const auto& o : arrayOf(poll, "options")) {
    if (!o.is_object()) continue;
    auto shown = optionView(o.as_object());
    // Without a selection, every option is marked unselected.
    shown["selected"] = selection && selection->contains(std::string(shown.at("id").as_string()));
    options.emplace_back(std::move(shown));
  }
  // can_vote needs no earlier vote, no request running, and a selection with at least one choice;
  // a null selection gives false.
  return json::object{{"id", idOf(poll, "poll_id")},
                      {"question", textOf(poll, "poll_name")},
                      {"description", textOf(poll, "poll_description")},
                      {"anonymous", flagOf(poll, "is_anonymous")},
                      {"multiple", flagOf(poll, "is_multiple_choices")},
                      {"voted", voted},
                      {"options", std::move(options)},
                      {"can_vote", !voted && !busy && selection && selection->canVote()},
                      {"busy", busy}};
}

json::object pollResultView(const json::object& result, std::string_view default_avatar,
                            const std::function<std::string(std::string_view)>& picture) {
  const bool anonymous = flagOf(result, "is_anonymous");
  const json::object* votes = nullptr;
  // votes maps option ids, as text, to {users: [...]}; when it is absent or not an object, every
  // non-anonymous option gets an empty users list.
  if (const auto* v = result.if_contains("votes"); v && v->is_object()) votes = &v->as_object();
  json::array options;
  for (const auto& o : arrayOf(result, "options")) {
    if (!o.is_object()) continue;
    auto shown = optionView(o.as_object());
    // Anonymous results carry no users key at all, not even an empty list.
    if (!anonymous) {
      json::array users;
      const json::value* entry = votes ? votes->if_contains(shown.at("id").as_string()) : nullptr;
      if (entry && entry->is_object()) {
        for (const auto& u : arrayOf(entry->as_object(), "users")) {
          if (!u.is_object()) continue;
          // An empty avatar is replaced by default_avatar, and whichever results goes through
          // picture.
          const auto avatar = textOf(u.as_object(), "avatar");
          users.emplace_back(json::object{{"username", textOf(u.as_object(), "username")},
                                          {"avatar", picture(avatar.empty() ? default_avatar : avatar)}});
        }
      }
      shown["users"] = std::move(users);
    }
    options.emplace_back(std::move(shown));
  }
  return json::object{{"anonymous", anonymous},
                      {"question", textOf(result, "poll_name")},
                      {"description", textOf(result, "poll_description")},
                      {"options", std::move(options)}};
}

json::object pollEditView(const std::string& target, const json::object& poll) {
  json::array options;
  // The editor gets only each option's id and name, plus the target passed in, echoed back.
  for (const auto& o : arrayOf(poll, "options")) {
    if (!o.is_object()) continue;
    options.emplace_back(json::object{{"id", idOf(o.as_object(), "option_id")},
                                      {"name", textOf(o.as_object(), "option_name")}});
  }
  return json::object{
      {"target", target}, {"poll_id", idOf(poll, "poll_id")}, {"options", std::move(options)}};
}

}  // namespace velmora::messaging
