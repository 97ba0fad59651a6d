/*
 * Keeps one chat's polls as a JSON array in polls_, read from the store key chatKey(chat_id_,
 * "polls") or, when that holds no array or a refresh asks for it, fetched from the server and
 * written back. publish() turns polls_ into the "polls" list rows, and find() looks a poll up by
 * id for the menu, the options editor and the results. Actions come in through act(), either as
 * fixed names or as "<verb>:<poll_id>" strings that the menu sheet sends back. editing_ names the
 * poll whose options editor is open and outlives reloads: load() shows that editor again, or
 * closes it when the poll is gone.
 */
#include "messaging/screens/chat_polls_screen.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "i18n/dates.h"
#include "messaging/chat_cache.h"
#include "messaging/poll_rules.h"
#include "messaging/polls_api.h"
#include "messaging/records.h"
#include "messaging/screens/chats_screen.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

namespace {

// Catalogue keys of this screen, all in the "chatpolls.chatpolls." group.
json::string key(const char* name) { return screen::catalogueKey("chatpolls.chatpolls.", name); }

// An empty string stands for "no id": a value that is not an object, or whose poll_id is missing
// or unreadable, yields it, and publish() leaves such polls out.
std::string pollIdOf(const json::value& poll) {
  return poll.is_object() ? idText(poll.as_object().if_contains("poll_id")).value_or("") : std::string();
}

// Seconds of the poll's creation, taken from a JSON number or a numeric string; any other shape,
// or no member at all, gives 0, which publish() shows as an empty "created" text.
std::int64_t secondsOf(const json::object& poll) {
  const auto* v = poll.if_contains("creation_datetime");
  if (!v) return 0;
  if (v->is_number()) return v->to_number<std::int64_t>();
  if (v->is_string()) return idNumber(v->as_string()).value_or(0);
  return 0;
}

}  // namespace

ChatPollsScreen::ChatPollsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, const i18n::DateFormatter& dates,
                                 const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kChatPollsRoute), cc_(cc), dates_(dates) {
  // Without a string "chat_id" parameter chat_id_ stays empty, and every store key and request
  // below uses that empty id.
  if (const auto* id = args.params.if_contains("chat_id"); id && id->is_string()) chat_id_ = id->as_string();
}

// Every state key gets a value before the first load, so the view never reads a key that is not
// there; load(false) then tries the cache before the server.
void ChatPollsScreen::start() {
  setState("title", key("polls_management"));
  setState("chat_id", json::string(chat_id_));
  setState("loaded", false);
  setState("poll_result", nullptr);
  setState("poll_edit", nullptr);
  listReset("polls", {});
  run(load(false), "loading the chat's polls failed");
}

// from_server = false reads the cache first and fetches only when it holds no array; from_server =
// true skips the cache. After each await the screen may have been left, so every resumption checks
// `alive` before touching state.
Task<void> ChatPollsScreen::load(bool from_server) {
  const auto alive = signal().watch();
  const auto cache_key = chatKey(chat_id_, "polls");
  json::value polls;
  if (!from_server) polls = co_await cc_.context.store.read(cache_key);
  if (alive.aborted()) co_return;
  if (!polls.is_array()) {
    std::optional<json::array> fetched;
    try {
      fetched = co_await myChatPolls(cc_.context, chat_id_, signal());
    } catch (const std::exception& e) {
      // Only server failures are logged and absorbed; any other exception leaves load() and
      // reaches run()'s error report.
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                      "loading the chat's polls failed");
    }
    if (alive.aborted()) co_return;
    if (fetched) {
      polls = *fetched;
      // Only a fetched array is cached, so a failed fetch never overwrites a good cached list.
      co_await cc_.context.store.write(cache_key, polls);
      if (alive.aborted()) co_return;
    }
  }
  // When neither the cache nor the server gave an array, polls_ keeps what it held (empty on the
  // first load), and the screen still reports itself loaded.
  if (polls.is_array()) polls_ = polls.as_array();
  setState("loaded", true);
  publish();
  // After a reload the open editor is rebuilt from the new poll data; showEditor() closes it if
  // the poll is no longer in polls_.
  if (!editing_.empty()) showEditor(editing_);
}

// "order" counts only the published rows: polls [A, one without id, B] give A order 0 and B order
// 1.
void ChatPollsScreen::publish() {
  json::array rows;
  std::size_t order = 0;
  for (const auto& p : polls_) {
    const auto id = pollIdOf(p);
    if (id.empty()) continue;
    const auto& o = p.as_object();
    const auto seconds = secondsOf(o);
    rows.emplace_back(
        json::object{{"key", id},
                     {"order", order++},
                     {"question", textMember(o, "poll_name")},
                     {"description", textMember(o, "poll_description")},
                     {"created", seconds ? dates_.formatMessageTimestamp(seconds) : std::string()}});
  }
  listReset("polls", std::move(rows));
}

const json::object* ChatPollsScreen::find(const std::string& poll_id) const {
  for (const auto& p : polls_) {
    if (pollIdOf(p) == poll_id) return &p.as_object();
  }
  return nullptr;
}

// An id not in polls_ opens no menu. Each button carries "<verb>:<poll_id>", which comes back
// through act()'s colon-split branch.
void ChatPollsScreen::showMenu(const std::string& poll_id) {
  if (!find(poll_id)) return;
  json::array buttons{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                      screen::sheetButton(key("edit_poll_options"), "edit:" + poll_id),
                      screen::sheetButton(key("view_results"), "results:" + poll_id),
                      screen::sheetButton(key("delete_poll"), "delete:" + poll_id)};
  cc_.app.sheet(json::object{{"header", key("actions_for_the_chat_poll")},
                             {"screen", kChatPollsRoute},
                             {"buttons", std::move(buttons)}});
}

void ChatPollsScreen::showEditor(const std::string& poll_id) {
  const auto* poll = find(poll_id);
  if (!poll) {
    editing_.clear();
    setState("poll_edit", nullptr);
    return;
  }
  editing_ = poll_id;
  setState("poll_edit", pollEditView(poll_id, *poll));
}

// A missing result leaves the "poll_result" state as it was; the default avatar address is the
// resources host joined with kDefaultAvatarPath.
Task<void> ChatPollsScreen::showResults(std::string poll_id) {
  const auto alive = signal().watch();
  auto result = co_await pollResult(cc_.context, poll_id, signal());
  if (alive.aborted() || !result) co_return;
  const auto default_avatar = cc_.context.settings.resources_host + kDefaultAvatarPath;
  setState("poll_result", pollResultView(*result, default_avatar,
                                         [this](std::string_view a) { return cc_.context.picture(a); }));
}

// polls_ changes only after the server confirms the delete, and the cache is rewritten with what
// remains, so a later load(false) does not bring the deleted poll back.
Task<void> ChatPollsScreen::remove(std::string poll_id) {
  const auto alive = signal().watch();
  auto done = co_await deletePoll(cc_.context, poll_id, signal());
  if (alive.aborted() || !done) co_return;
  polls_.erase(std::remove_if(polls_.begin(), polls_.end(),
                              [&](const json::value& p) { return pollIdOf(p) == poll_id; }),
               polls_.end());
  json::value stored = polls_;
  co_await cc_.context.store.write(chatKey(chat_id_, "polls"), std::move(stored));
  if (alive.aborted()) co_return;
  publish();
}

// Works on the poll named by editing_ and does nothing while no editor is open. Any action other
// than "poll_edit_add" is handled as a removal, with `value` as the option id. After a change the
// polls are fetched again with load(true), which also rebuilds the editor.
Task<void> ChatPollsScreen::editOptions(std::string action, std::string value) {
  if (editing_.empty()) co_return;
  const auto alive = signal().watch();
  if (action == "poll_edit_add") {
    // Text made only of blanks, tabs and line breaks is dropped without a request.
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) co_return;
    auto added = co_await addPollOption(cc_.context, editing_, value, signal());
    if (alive.aborted() || !added) co_return;
  } else {
    auto done = co_await deletePollOption(cc_.context, editing_, value, signal());
    if (alive.aborted() || !done) co_return;
  }
  co_await load(true);
}

Task<json::value> ChatPollsScreen::act(std::string action, json::value args) {
  // The shared pointer keeps the screen alive across the awaits below. Arguments that are not an
  // object are read as an empty object, so textMember() returns empty strings.
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "refresh") {
    co_await load(true);
  } else if (action == "menu") {
    showMenu(textMember(a, "poll_id"));
  } else if (action == "poll_result_close") {
    setState("poll_result", nullptr);
  } else if (action == "poll_edit_close") {
    editing_.clear();
    setState("poll_edit", nullptr);
  } else if (action == "poll_edit_add") {
    co_await editOptions(action, textMember(a, "text"));
  } else if (action == "poll_edit_remove") {
    co_await editOptions(action, textMember(a, "option_id"));
  } else if (action == "poll_voter") {
    const auto name = textMember(a, "username");
    if (!name.empty()) cc_.app.navigate("/user/" + name, false);
  } else {
    // "delete:42" gives verb "delete" and id "42"; an action without a colon keeps the whole text
    // as verb and an empty id. Verbs other than edit, results and delete throw BridgeError.
    const auto colon = action.find(':');
    const auto verb = action.substr(0, colon);
    std::string id = colon == std::string::npos ? std::string() : action.substr(colon + 1);
    if (verb == "edit") {
      showEditor(id);
    } else if (verb == "results") {
      co_await showResults(std::move(id));
    } else if (verb == "delete") {
      co_await remove(std::move(id));
    } else {
      throw core::BridgeError("unknown chat polls action " + action);
    }
  }
  co_return nullptr;
}

}  // namespace velmora::messaging
