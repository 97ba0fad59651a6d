/*
 * Implements two searches. ContactsSearchScreen loads the stored lists once and filters them
 * locally on each "query", rebuilding both keyed lists and the tab counts. GlobalUserSearchScreen
 * sends the term to the server through a debouncer and keeps the raw results in found_. The menu
 * and the add action read found_ again later, so clearing the results also disables them. Both
 * screens read the own username first and pass actions they do not handle to contactAction, then
 * to ViewModel::act.
 */
#include "people/screens/contacts_search_screen.h"

#include <boost/json.hpp>
#include <chrono>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/screens/screen_json.h"
#include "people/people_api.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;

namespace {

constexpr auto kSearchDelay = std::chrono::milliseconds(500);
constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

// A missing member or a member that is not a string gives "".
std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Array items may be strings or objects holding `member`; anything else, and empty member values,
// is skipped. For example ["1", {"phone": "2"}, {"phone": ""}, 3] with member "phone" gives {"1",
// "2"}.
std::vector<std::string> texts(const json::object& o, std::string_view name, std::string_view member) {
  std::vector<std::string> out;
  const auto* v = o.if_contains(name);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    if (item.is_string()) out.emplace_back(item.as_string());
    if (item.is_object()) {
      auto value = text(item.as_object(), member);
      if (!value.empty()) out.push_back(std::move(value));
    }
  }
  return out;
}

}  // namespace

// --- ContactsSearch ----------------------------------------------------------------------------------------

ContactsSearchScreen::ContactsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                           core::ClientContext& cc, PeopleDeps deps)
    : ContactsBase(std::move(ex), publisher, cc, std::move(deps), kContactsSearchRoute,
                   "contactssearch.contactssearch.") {}

void ContactsSearchScreen::start() {
  setState("placeholder", json::string(group_ + "search"));
  setState("query", "");
  setState("existing", nullptr);
  // The tab defaults to "velmora" unless a valid tab is stored; the counts stay 0 until load
  // filters.
  std::string tab = "velmora";
  if (const auto remembered = cc_.context.store.plain().get(kContactsSearchTabKey);
      remembered && remembered->is_string() &&
      (remembered->as_string() == "velmora" || remembered->as_string() == "system"))
    tab = std::string(remembered->as_string());
  setState("tab", json::string(tab));
  setState(
      "tabs",
      json::array{json::object{{"name", "velmora"}, {"label", group_ + "velmora_users"}, {"count", 0}},
                  json::object{{"name", "system"}, {"label", group_ + "system_contacts"}, {"count", 0}}});
  listReset("velmora", {});
  listReset("system", {});
  run(load(), "loading the contacts failed");
}

Task<void> ContactsSearchScreen::load() {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  co_await readOwnUsername();
  if (alive.aborted()) co_return;
  const auto lists = co_await storedContactLists(cc_.context);
  if (alive.aborted()) co_return;
  // A missing list becomes empty. Filtering with the current term_ keeps the query applied after a
  // "refresh".
  velmora_ = lists.velmora.value_or(std::vector<VelmoraContact>{});
  system_ = lists.system.value_or(std::vector<SystemContact>{});
  filter();
}

// The velmora order is the row's position among the matches. A system row keeps its index in the
// full system_ list as its key, so that "menu" can name it: if only system_[3] matches, its key is
// "3" and its order is 0.
void ContactsSearchScreen::filter() {
  json::array velmora_rows, system_rows;
  for (const auto& contact : velmora_) {
    if (matches(contact, term_)) velmora_rows.push_back(velmoraRow(contact, velmora_rows.size()));
  }
  for (std::size_t i = 0; i < system_.size(); ++i) {
    if (matches(system_[i], term_))
      system_rows.push_back(systemRow(system_[i], std::to_string(i), system_rows.size()));
  }
  setState("tabs", json::array{json::object{{"name", "velmora"},
                                            {"label", group_ + "velmora_users"},
                                            {"count", velmora_rows.size()}},
                               json::object{{"name", "system"},
                                            {"label", group_ + "system_contacts"},
                                            {"count", system_rows.size()}}});
  listReset("velmora", std::move(velmora_rows));
  listReset("system", std::move(system_rows));
}

Task<json::value> ContactsSearchScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "query" || action == "clear") {
    // "clear" empties the term; "query" takes "text", and a missing value also gives "".
    term_ = action == "clear" ? std::string() : textMember(a, "text");
    setState("query", json::string(term_));
    filter();
    co_return nullptr;
  }
  if (action == "tab") {
    const auto name = textMember(a, "name");
    if (name != "velmora" && name != "system") throw core::BridgeError("unknown tab");
    setState("tab", json::string(name));
    // A picked tab is stored at once under this screen's own key, apart from the contacts tab.
    cc_.context.store.plain().set(kContactsSearchTabKey, json::string(name));
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "open" || action == "menu") {
    const auto list = textMember(a, "list");
    const auto which = textMember(a, "key");
    if (list == "velmora") {
      if (action == "open") {
        openVelmora(which);
      } else {
        // true selects the search's button order.
        showVelmoraMenu(which, true);
      }
    } else if (list == "system") {
      showSystemMenu(which);
    }
    co_return nullptr;
  }
  if (co_await contactAction(action, a)) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// --- GlobalUserSearch --------------------------------------------------------------------------------------

GlobalUserSearchScreen::GlobalUserSearchScreen(boost::asio::any_io_executor ex,
                                               core::ScreenPublisher& publisher, core::ClientContext& cc,
                                               PeopleDeps deps)
    : ContactsBase(ex, publisher, cc, std::move(deps), kGlobalUserSearchRoute,
                   "globalusersearch.globalusersearch."),
      debounce_(ex, kSearchDelay) {}

// Only the own username is loaded; results come only after a query.
void GlobalUserSearchScreen::start() {
  setState("placeholder", json::string(group_ + "search"));
  setState("query", "");
  setState("searching", false);
  listReset("users", {});
  run(readOwnUsername(), "reading the account failed");
}

// found_ and the published list are emptied together, so a menu or add can only act on results
// that are shown.
void GlobalUserSearchScreen::clearResults() {
  found_.clear();
  listReset("users", {});
}

Task<void> GlobalUserSearchScreen::search(std::string term) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  setState("searching", true);
  try {
    auto found = co_await globalUserSearch(cc_.context, term, signal());
    if (alive.aborted()) co_return;
    // Results are published only while the query state still equals the searched term, so a late
    // answer to an older term is dropped. An empty result is ignored as well.
    if (found && messaging::screen::textOf(state().at("query")) == term) {
      found_ = std::move(*found);
      json::array rows;
      for (const auto& user : found_) {
        // Entries that are not objects, or that have no username, are skipped, and "order" counts
        // only the rows kept.
        if (!user.is_object()) continue;
        const auto& o = user.as_object();
        const auto username = text(o, "username");
        if (username.empty()) continue;
        rows.push_back(json::object{{"key", username},
                                    {"order", rows.size()},
                                    {"username", "@" + username},
                                    {"phones", joined(texts(o, "phones", "phone"))},
                                    {"main_phone", text(o, "main_phone")},
                                    {"main_email", text(o, "main_email")},
                                    {"emails", joined(texts(o, "emails", "email"))},
                                    {"avatar", cc_.context.picture(cc_.context.settings.resources_host + kDefaultAvatarPath)}});
      }
      listReset("users", std::move(rows));
    }
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "searching the users failed");
  }
  // Unless aborted, "searching" is reset after every outcome, including a logged failure.
  if (alive.aborted()) co_return;
  setState("searching", false);
}

Task<void> GlobalUserSearchScreen::showMenu(std::string username) {
  const auto alive = signal().watch();
  // With no stored system list the user counts as not present.
  const json::value system = co_await cc_.context.store.read(kStoredSystemContacts);
  if (alive.aborted()) co_return;
  // With no stored system array, or no matching entry in found_, present stays false and the add
  // button is offered.
  bool present = false;
  for (const auto& user : found_) {
    if (user.is_object() && text(user.as_object(), "username") == username && system.is_array())
      present = isAlreadyIn(system.as_array(), FoundUser::fromJson(user));
  }
  json::array buttons{
      messaging::screen::sheetButton(json::string(group_ + "view_profile"), "profile:" + username)};
  // The chat button is left out for the user's own account; the profile button is always shown.
  if (username != own_username_)
    buttons.push_back(
        messaging::screen::sheetButton(json::string(group_ + "start_a_new_chat"), "chat:" + username));
  if (!present)
    buttons.push_back(
        messaging::screen::sheetButton(json::string(group_ + "add_to_contact_list"), "add:" + username));
  buttons.push_back(json::object{{"text", group_ + "cancel"}, {"role", "cancel"}});
  cc_.app.sheet(json::object{{"header", group_ + "actions_with_a_found_user"},
                             {"screen", kGlobalUserSearchRoute},
                             {"buttons", std::move(buttons)}});
}

Task<void> GlobalUserSearchScreen::add(std::string username) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  std::optional<FoundUser> user;
  // When several entries match, the last one wins. A username missing from found_, for example
  // after a new query cleared it, does nothing.
  for (const auto& entry : found_) {
    if (entry.is_object() && text(entry.as_object(), "username") == username)
      user = FoundUser::fromJson(entry);
  }
  if (!user) co_return;
  bool duplicate = false;
  bool added = false;
  try {
    co_await addUserToContacts(cc_.context, *user, signal());
    added = true;
  } catch (const ContactAlreadyExistsError&) {
    duplicate = true;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "adding a contact failed");
  }
  if (alive.aborted()) co_return;
  const json::object ok{{"text", group_ + "ok"}, {"role", "cancel"}};
  // An existing contact shows a plain alert, and success shows an alert whose button sends
  // "restart". A logged server failure shows nothing.
  if (duplicate) {
    cc_.app.alert(json::object{{"header", "user.user.you_cant_add_this_contact"},
                               {"message", "user.user.this_user_has_already_been_added_to_your_contact_list"},
                               {"buttons", json::array{ok}}});
  } else if (added) {
    // Closing the alert starts the client again at this screen, so that every list knows the new contact.
    cc_.app.alert(json::object{
        {"header", "user.user.success"},
        {"message", "user.user.user_has_been_added_to_your_contacts"},
        {"screen", kGlobalUserSearchRoute},
        {"buttons", json::array{messaging::screen::sheetButton(json::string(group_ + "ok"), "restart")}}});
  }
}

Task<json::value> GlobalUserSearchScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "query" || action == "clear" || action == "refresh") {
    // Every change empties the results; the search goes out half a second after the last one.
    const std::string term = action == "query" ? textMember(a, "text") : std::string();
    setState("query", json::string(term));
    clearResults();
    if (term.empty()) {
      debounce_.cancel();
      setState("searching", false);
      co_return nullptr;
    }
    // The delayed callback holds only a weak pointer; if the screen is gone by then, no search
    // runs.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    debounce_.call([weak, term] {
      if (auto screen = std::static_pointer_cast<GlobalUserSearchScreen>(weak.lock()))
        screen->run(screen->search(term), "searching the users failed");
    });
    co_return nullptr;
  }
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "open") {
    openVelmora(textMember(a, "key"));
    co_return nullptr;
  }
  if (action == "menu") {
    co_await showMenu(textMember(a, "key"));
    co_return nullptr;
  }
  if (action == "restart") {
    // The restart hook is optional, and the client restarts at whatever path is current.
    if (deps_.restart) deps_.restart(cc_.app.currentPath());
    co_return nullptr;
  }
  // "add:ann" gives "ann". This prefix is checked here because contactAction does not know the
  // verb "add".
  if (action.starts_with("add:")) {
    co_await add(action.substr(4));
    co_return nullptr;
  }
  if (co_await contactAction(action, a)) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::people
