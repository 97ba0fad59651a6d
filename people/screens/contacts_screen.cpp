/*
 * Drives the Contacts screen. start publishes an empty state and runs appear. appear shows the
 * stored lists when they are complete and otherwise synchronises. synchronise, retrieveFromFile,
 * updateBackup and deleteAll each end in appear or show, and show rebuilds both keyed lists and
 * the tab headers from velmora_ and system_. syncing_ keeps synchronisations from overlapping, and
 * while it is set the act handler ignores the actions that would start another one. Each coroutine
 * checks the abort signal after every await before writing state.
 */
#include "people/screens/contacts_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "e2ee/screens/platform_calls.h"
#include "i18n/catalogue.h"
#include "messaging/screens/screen_json.h"
#include "people/people_api.h"
#include "people/vcard.h"

namespace velmora::people {

namespace json = boost::json;
using core::Task;
using messaging::screen::textMember;

namespace {

constexpr const char* kGroup = "contacts.contacts.";
constexpr const char* kContactsPath = "/account/contacts";

// These build this screen's catalogue keys from kGroup and a name.
json::string key(std::string_view name) { return messaging::screen::catalogueKey(kGroup, name); }

json::object button(std::string_view name, std::string action) {
  return messaging::screen::sheetButton(key(name), std::move(action));
}

json::object cancelButton() { return json::object{{"text", key("cancel")}, {"role", "cancel"}}; }

}  // namespace

ContactsScreen::ContactsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, PeopleDeps deps)
    : ContactsBase(std::move(ex), publisher, cc, std::move(deps), kContactsRoute, kGroup) {}

// Every state member is published before loading, so the view can draw at once. "loaded" stays
// false until a list has been shown.
void ContactsScreen::start() {
  setState("title", key("contacts"));
  setState("loaded", false);
  setState("syncing", false);
  setState("existing", nullptr);
  setState("hint", key("select_a_contact_or_add_a_new_one"));
  setState("tabs", json::array{});
  setState("tab", "system");
  listReset("velmora", {});
  listReset("system", {});
  run(appear({}), "loading the contacts failed");
}

// `self` keeps the screen alive across the awaits. The own username is read first so that rows get
// correct self flags.
Task<void> ContactsScreen::appear(std::vector<AddressBookEntry> imported) {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  co_await readOwnUsername();
  if (alive.aborted()) co_return;
  const auto lists = co_await storedContactLists(cc_.context);
  if (alive.aborted()) co_return;
  // Complete stored lists are shown as they are, with the velmora tab first, and no
  // synchronisation runs.
  if (lists.complete()) {
    show(lists, true);
    setState("loaded", true);
    co_return;
  }
  // restart_after is true here, so a successful synchronisation started this way restarts the
  // client at the contacts path.
  co_await synchronise(std::move(imported), true);
}

// A missing list becomes empty. Velmora rows are keyed by username and system rows by their index
// as text ("0", "1", ...); that index is what "menu" later sends back for a system contact.
void ContactsScreen::show(const ContactLists& lists, bool velmora_first) {
  velmora_ = lists.velmora.value_or(std::vector<VelmoraContact>{});
  system_ = lists.system.value_or(std::vector<SystemContact>{});
  velmora_first_ = velmora_first;
  json::array velmora_rows, system_rows;
  velmora_rows.reserve(velmora_.size());
  system_rows.reserve(system_.size());
  for (std::size_t i = 0; i < velmora_.size(); ++i) velmora_rows.push_back(velmoraRow(velmora_[i], i));
  for (std::size_t i = 0; i < system_.size(); ++i)
    system_rows.push_back(systemRow(system_[i], std::to_string(i), i));
  listReset("velmora", std::move(velmora_rows));
  listReset("system", std::move(system_rows));
  json::object velmora_tab{{"name", "velmora"}, {"label", key("velmora_users")}, {"count", velmora_.size()}};
  json::object system_tab{{"name", "system"}, {"label", key("system_contacts")}, {"count", system_.size()}};
  setState("tabs",
           velmora_first ? json::array{velmora_tab, system_tab} : json::array{system_tab, velmora_tab});
  // The remembered tab replaces the default only when it is exactly "velmora" or "system". It is
  // applied with remember false, so showing a list never rewrites the stored choice.
  std::string tab = velmora_first ? "velmora" : "system";
  if (const auto remembered = cc_.context.store.plain().get(kContactsTabKey);
      remembered && remembered->is_string() &&
      (remembered->as_string() == "velmora" || remembered->as_string() == "system"))
    tab = std::string(remembered->as_string());
  selectTab(tab, false);
}

void ContactsScreen::selectTab(const std::string& name, bool remember) {
  tab_ = name;
  setState("tab", json::string(name));
  // Only a tab the user picks is stored.
  if (remember) cc_.context.store.plain().set(kContactsTabKey, json::string(name));
}

Task<void> ContactsScreen::synchronise(std::vector<AddressBookEntry> imported, bool restart_after) {
  // A second request while one is running returns at once and does not wait for the first.
  if (syncing_) co_return;
  syncing_ = true;
  const auto alive = signal().watch();
  setState("syncing", true);
  // A synchronisation shows the system tab first.
  selectTab("system", false);
  std::optional<SyncResult> result;
  try {
    result = co_await synchroniseContacts(cc_.context, std::move(imported), velmora_, signal());
  } catch (const std::exception& e) {
    // Cancellation and an aborted screen propagate; other errors are only logged.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
    // The lists stored by the steps that went through stay; nothing restarts, so that a server that keeps
    // failing never turns into a restart loop.
    cc_.context.log(json::object{{"error", e.what()}}, "synchronising the contacts failed");
  }
  if (alive.aborted()) co_return;
  syncing_ = false;
  setState("syncing", false);
  setState("loaded", true);
  // After a failure, whatever lists the finished steps stored are reread and shown with the system
  // tab first.
  if (!result) {
    const auto lists = co_await storedContactLists(cc_.context);
    if (alive.aborted()) co_return;
    show(lists, false);
    co_return;
  }
  show(ContactLists{result->system, result->velmora}, false);
  // After a successful synchronisation the velmora tab is selected, overriding any remembered tab,
  // and it is not stored.
  selectTab("velmora", false);
  // The restart runs only when the caller asked for it and a restart hook was given; a refresh
  // passes false.
  if (restart_after && deps_.restart) deps_.restart(kContactsPath);
}

Task<void> ContactsScreen::retrieveFromFile() {
  auto self = shared_from_this();
  const auto alive = signal().watch();
  std::string title = deps_.catalogue.translate("contacts.contacts.choose_a_vcard_file");
  // Cancelling the open dialog yields no file and ends here.
  auto file = co_await e2ee::openFileWith(cc_.context, cc_.platform, std::move(title));
  if (alive.aborted() || !file) co_return;
  const json::value own_phone = co_await cc_.context.store.read("stored_account_main_phone");
  if (alive.aborted()) co_return;
  // The region taken from the user's main phone is passed to the vCard parser.
  VCardOptions options{regionOfNumber(messaging::screen::textOf(own_phone))};
  std::vector<AddressBookEntry> cards;
  try {
    // The file and options are moved and copied into the job, so parsing runs on a worker without
    // touching the screen.
    auto parse = [file = std::move(*file), options] { return parseVCards(file, options); };
    cards = co_await cc_.context.workers.run(std::move(parse));
  } catch (const VCardError& e) {
    if (alive.aborted()) co_return;
    // kTooLarge shows the size toast; every other parse failure shows the "no contacts" toast.
    cc_.app.toast(e.reason() == VCardError::Reason::kTooLarge
                      ? "contacts.contacts.the_file_is_too_large"
                      : "contacts.contacts.the_file_holds_no_contacts");
    co_return;
  }
  if (alive.aborted()) co_return;
  // The stored lists are removed so that appear cannot find them complete and has to synchronise
  // with the parsed cards.
  co_await removeContactLists(cc_.context);
  if (alive.aborted()) co_return;
  co_await appear(std::move(cards));
}

Task<void> ContactsScreen::updateBackup() {
  auto self = shared_from_this();
  try {
    // A failed backup is logged, and the lists are reloaded all the same.
    co_await saveServerBackup(cc_.context, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "saving the contacts backup failed");
  }
  if (signal().aborted()) co_return;
  std::vector<AddressBookEntry> none;
  co_await appear(std::move(none));
}

Task<void> ContactsScreen::deleteAll() {
  auto self = shared_from_this();
  try {
    // A false result ends here with nothing else changed.
    const auto done = co_await deleteAllContacts(cc_.context, signal());
    if (!done || signal().aborted()) co_return;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "deleting the contacts failed");
    // On a server failure the stored lists stay as they were.
    co_return;
  }
  // The lists are cleared in storage and in velmora_, so the synchronisation that appear starts
  // gets an empty velmora list.
  co_await removeContactLists(cc_.context);
  if (signal().aborted()) co_return;
  velmora_.clear();
  std::vector<AddressBookEntry> none;
  co_await appear(std::move(none));
}

void ContactsScreen::showScreenMenu() {
  json::object remove = button("delete_all_contacts", "delete_all");
  // The delete button is marked destructive.
  remove["role"] = "destructive";
  cc_.app.sheet(json::object{
      {"header", key("actions_in_contacts")},
      {"screen", kContactsRoute},
      {"buttons", json::array{button("search", "search"), button("go_to_call_history", "calls"),
                              button("retrieve_contacts_from_this_device", "retrieve"),
                              button("update_server_backup", "backup"),
                              button("update_all_contacts", "update_all"), remove, cancelButton()}}});
}

void ContactsScreen::showAddSheet() {
  cc_.app.sheet(json::object{{"header", key("add_new_user_to_contacts")},
                             {"screen", kContactsRoute},
                             {"buttons", json::array{button("global_search", "global_search"),
                                                     button("scan_qr", "scan_qr"), cancelButton()}}});
}

Task<json::value> ContactsScreen::act(std::string action, json::value args) {
  auto self = shared_from_this();
  const json::object empty;
  // Args that are not an object are treated as an empty object.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "tab") {
    const auto name = textMember(a, "name");
    // Tab names other than the two lists are rejected with a BridgeError.
    if (name != "velmora" && name != "system") throw core::BridgeError("unknown tab");
    selectTab(name, true);
    co_return nullptr;
  }
  if (action == "open" || action == "menu") {
    const auto list = textMember(a, "list");
    const auto which = textMember(a, "key");
    if (list == "velmora") {
      if (action == "open") {
        openVelmora(which);
      } else {
        showVelmoraMenu(which, false);
      }
    } else if (list == "system") {
      // For the system list, "open" and "menu" both show the invite sheet. Any other list name is
      // ignored.
      showSystemMenu(which);
    }
    co_return nullptr;
  }
  if (action == "screen_menu") {
    showScreenMenu();
    co_return nullptr;
  }
  if (action == "add") {
    showAddSheet();
    co_return nullptr;
  }
  if (action == "search" || action == "global_search" || action == "scan_qr") {
    cc_.app.navigate(action == "search"          ? "/account/contacts/search"
                     : action == "global_search" ? "/account/contacts/search/global"
                                                 : "/scan-qr",
                     false);
    co_return nullptr;
  }
  if (action == "calls") {
    cc_.app.navigate("/calls", true);
    co_return nullptr;
  }
  // While a synchronisation runs, these five actions are dropped without an answer other than
  // null.
  if (syncing_ && (action == "refresh" || action == "retrieve" || action == "update_all" ||
                   action == "backup" || action == "delete_all"))
    co_return nullptr;
  // Removing the stored lists forces the synchronisation.
  if (action == "refresh") {
    // Pulling the list synchronises in place, without a restart.
    co_await removeContactLists(cc_.context);
    if (signal().aborted()) co_return nullptr;
    std::vector<AddressBookEntry> none;
    co_await synchronise(std::move(none), false);
    co_return nullptr;
  }
  if (action == "retrieve") {
    co_await retrieveFromFile();
    co_return nullptr;
  }
  // This differs from "refresh": it goes through appear, which synchronises and then restarts the
  // client.
  if (action == "update_all") {
    co_await removeContactLists(cc_.context);
    if (signal().aborted()) co_return nullptr;
    std::vector<AddressBookEntry> none;
    co_await appear(std::move(none));
    co_return nullptr;
  }
  if (action == "backup") {
    co_await updateBackup();
    co_return nullptr;
  }
  if (action == "delete_all") {
    co_await deleteAll();
    co_return nullptr;
  }
  // Actions not handled above go to the shared contact actions, then to the base view model.
  if (co_await contactAction(action, a)) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::people
