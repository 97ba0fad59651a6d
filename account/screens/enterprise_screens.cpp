/*
 * Screens for browsing, searching and viewing enterprises, answering join requests and, in test
 * builds, typing a back-end host by hand. Each screen publishes its view through setState and
 * listReset, fetches over the general API with quietly, and treats an empty answer or an aborted
 * signal() as a reason to stop without touching what it already shows. User actions arrive in act,
 * and any action a screen does not handle falls through to ViewModel::act. Menu actions remember
 * the chosen id in menu_id_, so a later "switch", "details", "accept" or similar action applies to
 * the last menu opened. Every back-end switch goes through switchAndRestart.
 */
#include "account/screens/enterprise_screens.h"

#include <boost/json.hpp>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

// The fallback picture for any record or person without an avatar: the resources host with
// kDefaultAvatarPath appended.
std::string defaultAvatar(const core::BuildSettings& settings) { return settings.resources_host + kDefaultAvatarPath; }

// Maps a menu entry name to its translation key. Only "switch" and "participants" are renamed, so
// "edit" in group "enterprise" becomes key("enterprise", "edit").
json::string menuText(std::string_view group, std::string_view entry) {
  if (entry == "switch") return key(group, "switch_to_enterprise");
  if (entry == "participants") return key(group, "manage_participants");
  return key(group, entry);
}

}  // namespace

// Builds one list row from a server record. "active" needs a non-empty backend_host that equals
// the normalized enterprise host, so passing "" marks no row active. An empty avatar is replaced
// by default_avatar, and order is whatever position the caller passes.
json::object enterpriseRow(const json::value& record, std::string_view backend_host, std::string_view default_avatar,
                           int order) {
  const std::string avatar = textIn(record, "enterprise_avatar");
  const std::string host = textIn(record, "enterprise_host");
  return json::object{{"key", idText(record, "enterprise_id")},
                      {"name", textIn(record, "enterprise_name")},
                      {"host", host},
                      {"description", textIn(record, "enterprise_description")},
                      {"avatar", avatar.empty() ? std::string(default_avatar) : avatar},
                      {"active", !backend_host.empty() && normalizedBackendHost(host) == backend_host},
                      {"requested", flagIn(record, "is_requested_join")},
                      {"order", order}};
}

// The host is normalized before the switch. The restart only happens when hooks.restart is set;
// without it the back end still changes but the app stays where it is.
Task<void> switchAndRestart(core::Context& ctx, const AccountHooks& hooks, std::string host, std::string path) {
  co_await switchBackend(ctx, normalizedBackendHost(host));
  if (hooks.restart) hooks.restart(path);
}

// ---------------------------------------------------------------------------------------------------------
// Enterprise

EnterpriseList::EnterpriseList(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseRoute), hooks_(std::move(hooks)) {}

// Shows an empty, not-loaded list, loads once, then reloads every kEnterprisePoll until signal()
// ends. The timer holds only a weak pointer, so it never keeps the screen alive; after the screen
// is gone the lock fails and the tick does nothing.
void EnterpriseList::start() {
  setState("title", key("enterprise", "velmora_enterprise"));
  setState("create_text", key("createenterprise", "create"));
  setState("search_text", key("enterprisesearch", "explore_enterprise"));
  setState("test", settings().isTestBuild());
  setState("loaded", false);
  listReset("rows", {});
  run(load(), "loading the enterprises failed");
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::every(
      executor(), kEnterprisePoll,
      [weak] {
        // static_pointer_cast is sound here because weak came from this EnterpriseList.
        if (auto screen = std::static_pointer_cast<EnterpriseList>(weak.lock())) {
          screen->run(screen->load(), "following the enterprises failed");
        }
      },
      signal());
}

Task<void> EnterpriseList::load() {
  // Holding self keeps the screen alive across the awaits below.
  auto self = shared_from_this();
  // Overlapping loads are dropped, not queued: if a poll tick is already loading, a "refresh"
  // returns at once without waiting for that load.
  if (loading_) co_return;
  loading_ = true;
  // Clears loading_ on every exit from load, including the early co_returns and exceptions, so a
  // failed load never blocks later polls.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loading_};
  // Username and back end are read again on each load, so after a back-end change the next poll
  // marks the new enterprise active.
  username_ = co_await storedText(keys::kUsername);
  backend_ = co_await storedText(keys::kBackendHost);
  auto list = co_await quietly("loading the enterprises failed", Api::kGeneral, core::Method::kGet,
                               "/enterprise/v1/list/");
  // On failure or abort, records_ and the rows from the previous load stay as they are.
  if (!list || signal().aborted()) co_return;
  // A non-array answer counts as no enterprises, and that also stores kIsEnterprise as false
  // below.
  records_ = list->is_array() ? list->as_array() : json::array{};
  json::array rows;
  int order = 0;
  for (const auto& record : records_) {
    auto row = withPicture(enterpriseRow(record, backend_, defaultAvatar(settings()), order++), "avatar");
    // Keyless records are skipped after order was already taken, so orders can have gaps: valid
    // records at positions 0 and 2 get orders 0 and 2.
    if (textIn(row, "key").empty()) continue;
    rows.push_back(std::move(row));
  }
  listReset("rows", std::move(rows));
  // Based on records_, so keyless records still count toward being in an enterprise.
  co_await ctx().store.write(keys::kIsEnterprise, !records_.empty());
  if (!signal().aborted()) setState("loaded", true);
}

// Linear search over the last loaded records. The returned pointer points into records_ and is
// only good until the next load replaces it.
const json::value* EnterpriseList::find(const std::string& id) const {
  for (const auto& record : records_) {
    if (idText(record, "enterprise_id") == id) return &record;
  }
  return nullptr;
}

Task<json::value> EnterpriseList::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "create") {
    go("/account/enterprise/create");
    co_return nullptr;
  }
  if (action == "search") {
    go("/account/enterprise/search");
    co_return nullptr;
  }
  // Outside test builds "test" is not handled here and goes to ViewModel::act.
  if (action == "test" && settings().isTestBuild()) {
    go("/account/enterprise/test");
    co_return nullptr;
  }
  if (action == "menu") {
    // Remembered so the follow-up action from this sheet knows its enterprise. An unknown id opens
    // no sheet.
    menu_id_ = textArg(args, "id");
    const auto* record = find(menu_id_);
    if (record == nullptr) co_return nullptr;
    json::array buttons;
    for (const auto& entry : enterpriseMenu(rightsOf(*record, username_))) {
      // The "cancel" entry gets an empty action and cancel style, "delete" gets destructive style,
      // and every other entry uses its own name as the action.
      buttons.push_back(button(menuText("enterprise", entry), entry == "cancel" ? "" : entry,
                               entry == "cancel" ? "cancel" : entry == "delete" ? "destructive" : ""));
    }
    sheet(key("enterprise", "actions_for_the_enterprise"), std::move(buttons));
    co_return nullptr;
  }
  // Follow-up actions use the last opened menu. If that enterprise vanished on a reload, find
  // returns null and the action falls through to the base.
  const auto* record = find(menu_id_);
  if (record != nullptr) {
    const auto rights = rightsOf(*record, username_);
    const std::string base = "/account/enterprise/" + segment(menu_id_);
    if (action == "switch") {
      // The host is read before the await, and the app restarts on the path it is currently
      // showing.
      co_await switchAndRestart(ctx(), hooks_, textIn(*record, "enterprise_host"), app().currentPath());
      co_return json::object{{"ok", true}};
    }
    if (action == "details") {
      go(base);
      co_return nullptr;
    }
    // Edit and delete are for the creator only, participants for the creator or an admin. Actions
    // without the right fall through to the base.
    if ((action == "edit" || action == "delete") && rights.creator) {
      go(base + "/" + action);
      co_return nullptr;
    }
    if (action == "participants" && (rights.creator || rights.admin)) {
      go(base + "/participants");
      co_return nullptr;
    }
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// EnterpriseSearch

EnterpriseSearch::EnterpriseSearch(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseSearchRoute), debounce_(executor(), std::chrono::milliseconds(500)) {}

// Starts with an empty term and no rows. Nothing is fetched until the user types.
void EnterpriseSearch::start() {
  setState("title", key("enterprisesearch", "explore_enterprise"));
  setState("term", "");
  listReset("rows", {});
}

// Renders results_ with an empty back end, so no search row is ever marked active. Rows without a
// key are left out.
void EnterpriseSearch::show() {
  json::array rows;
  int order = 0;
  for (const auto& record : results_) {
    auto row = withPicture(enterpriseRow(record, "", defaultAvatar(settings()), order++), "avatar");
    if (!textIn(row, "key").empty()) rows.push_back(std::move(row));
  }
  listReset("rows", std::move(rows));
}

// term is taken by value and compared with term_ on return, so a slow answer for "ab" is dropped
// once the user has typed "abc".
Task<void> EnterpriseSearch::search(std::string term) {
  auto self = shared_from_this();
  core::RequestOptions options;
  options.query["search_term"] = term;
  auto answer = co_await quietly("searching for enterprises failed", Api::kGeneral, core::Method::kGet,
                                 "/enterprise/v1/public/search/", nullptr, std::move(options));
  if (!answer || signal().aborted() || term != term_) co_return;
  auto data = dataOf(std::move(*answer));
  results_ = data.is_array() ? data.as_array() : json::array{};
  show();
}

Task<json::value> EnterpriseSearch::act(std::string action, json::value args) {
  // Each keystroke clears the shown results and cancels the pending search. A new search is
  // scheduled on debounce_ (built with 500 ms) only when the trimmed term is non-empty, so a blank
  // or whitespace-only term just leaves an empty list.
  if (action == "input") {
    term_ = textArg(args, "value");
    setState("term", json::string(term_));
    results_.clear();
    show();
    debounce_.cancel();
    if (!trimmed(term_).empty()) {
      std::weak_ptr<ViewModel> weak = weak_from_this();
      debounce_.call([weak, term = term_] {
        if (auto screen = std::static_pointer_cast<EnterpriseSearch>(weak.lock())) {
          screen->run(screen->search(term), "searching for enterprises failed");
        }
      });
    }
    co_return nullptr;
  }
  // The sheet offers either "request" or "cancel request", chosen by the record's
  // is_requested_join. If the id is not in results_, no sheet opens.
  if (action == "menu") {
    menu_id_ = textArg(args, "id");
    for (const auto& record : results_) {
      if (idText(record, "enterprise_id") != menu_id_) continue;
      const bool requested = flagIn(record, "is_requested_join");
      sheet(key("enterprise", "actions_for_the_enterprise"),
            json::array{button(key("enterprisesearch", "details"), "details"),
                        requested ? button(key("enterprisesearch", "cancel_request_to_join"), "cancel_request")
                                  : button(key("enterprisesearch", "request_to_join"), "request_join"),
                        button(key("enterprisesearch", "cancel"), "", "cancel")});
    }
    co_return nullptr;
  }
  if (action == "details" && !menu_id_.empty()) {
    go("/account/enterprise/" + segment(menu_id_));
    co_return nullptr;
  }
  if ((action == "request_join" || action == "cancel_request") && !menu_id_.empty()) {
    const bool join = action == "request_join";
    // The id is copied before the await because opening another menu during the request changes
    // menu_id_.
    const std::string id = menu_id_;
    std::string path = join ? "/enterprise/v1/request/join/" + segment(id) + "/"
                            : "/enterprise/v1/request/join/" + segment(id) + "/cancel/";
    // Joining is a GET on .../join/<id>/, and cancelling is a DELETE on .../join/<id>/cancel/.
    const core::Method method = join ? core::Method::kGet : core::Method::kDelete;
    auto answer = co_await quietly("changing a join request failed", Api::kGeneral, method, std::move(path));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // Only the local flag is flipped, with no new search, so the next menu for that row offers the
    // opposite button.
    for (auto& record : results_) {
      if (idText(record, "enterprise_id") == id && record.is_object()) record.as_object()["is_requested_join"] = join;
    }
    show();
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// EnterpriseDetails

EnterpriseDetails::EnterpriseDetails(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc, const core::ScreenArgs& args, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseDetailsRoute),
      hooks_(std::move(hooks)),
      id_(textArg(args.params, "enterprise_id")) {}

// Labels are set at once, while record stays null until load fills it.
void EnterpriseDetails::start() {
  setState("title", key("enterprisedetails", "details"));
  setState("labels", json::object{{"host", key("enterprisedetails", "enterprise_host")},
                                  {"description", key("enterprisedetails", "enterprise_description")},
                                  {"email", key("enterprisedetails", "contact_email")},
                                  {"participants", key("enterprisedetails", "participants")}});
  setState("record", nullptr);
  listReset("participants", {});
  run(load(), "loading an enterprise failed");
}

// Uses two requests. If the main record fails, nothing is published. If only the info request
// fails, the record is still shown with zero participants.
Task<void> EnterpriseDetails::load() {
  auto self = shared_from_this();
  username_ = co_await storedText(keys::kUsername);
  auto record = co_await quietly("loading an enterprise failed", Api::kGeneral, core::Method::kGet,
                                 "/enterprise/v1/get/" + segment(id_) + "/");
  if (!record || signal().aborted()) co_return;
  record_ = dataOf(std::move(*record));
  auto info = co_await quietly("loading an enterprise's details failed", Api::kGeneral, core::Method::kGet,
                               "/enterprise/v1/get/" + segment(id_) + "/info/");
  if (signal().aborted()) co_return;
  json::array participants;
  // Reset before the info is read, so membership is always recomputed: the user is a member if
  // listed among the participants, or, below, if they are the creator.
  member_ = false;
  if (info) {
    const auto data = dataOf(std::move(*info));
    if (const auto* list = data.is_object() ? data.as_object().if_contains("participants") : nullptr;
        list && list->is_array()) {
      int order = 0;
      for (const auto& p : list->as_array()) {
        const auto username = textIn(p, "username");
        if (username.empty()) continue;
        if (username == username_) member_ = true;
        const auto avatar = textIn(p, "avatar");
        participants.push_back(json::object{{"key", username},
                                            {"username", "@" + username},
                                            {"name", joinNames({textIn(p, "first_name"), textIn(p, "last_name")})},
                                            {"avatar", picture(avatar.empty() ? defaultAvatar(settings()) : avatar)},
                                            {"admin", flagIn(p, "is_admin")},
                                            {"order", order++}});
      }
    }
  }
  if (rightsOf(record_, username_).creator) member_ = true;
  const auto avatar = textIn(record_, "enterprise_avatar");
  setState("record", json::object{{"name", textIn(record_, "enterprise_name")},
                                  {"host", textIn(record_, "enterprise_host")},
                                  {"description", textIn(record_, "enterprise_description")},
                                  {"email", textIn(record_, "contact_email")},
                                  {"avatar", picture(avatar.empty() ? defaultAvatar(settings()) : avatar)},
                                  {"participants", static_cast<std::int64_t>(participants.size())}});
  listReset("participants", std::move(participants));
}

Task<json::value> EnterpriseDetails::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  // Rights come from the record as last loaded, so a role change only shows after a refresh.
  const auto rights = rightsOf(record_, username_);
  const std::string base = "/account/enterprise/" + segment(id_);
  if (action == "menu") {
    // No menu until the record has loaded.
    if (!record_.is_object()) co_return nullptr;
    const auto text = [](std::string_view name) { return key("enterprisedetails", name); };
    json::array buttons;
    if (member_) buttons.push_back(button(text("switch_to_enterprise"), "switch"));
    if (rights.creator) {
      buttons.push_back(button(text("edit"), "edit"));
      buttons.push_back(button(text("delete"), "delete", "destructive"));
    }
    if (rights.creator || rights.admin) {
      buttons.push_back(button(text("manage_participants"), "participants"));
      buttons.push_back(button(text("join_requests"), "requests"));
    }
    // Non-members see either request or cancel, depending on the record's current
    // is_requested_join.
    if (!member_) {
      buttons.push_back(flagIn(record_, "is_requested_join") ? button(text("cancel_request_to_join"), "cancel_request")
                                                             : button(text("request_to_join"), "request_join"));
    }
    buttons.push_back(button(text("cancel"), "", "cancel"));
    sheet(key("enterprise", "actions_for_the_enterprise"), std::move(buttons));
    co_return nullptr;
  }
  // Only members can switch, and after switching the app restarts on the enterprise list.
  if (action == "switch" && member_) {
    co_await switchAndRestart(ctx(), hooks_, textIn(record_, "enterprise_host"), "/account/enterprise");
    co_return json::object{{"ok", true}};
  }
  if ((action == "edit" || action == "delete") && rights.creator) {
    go(base + "/" + action);
    co_return nullptr;
  }
  if ((action == "participants" || action == "requests") && (rights.creator || rights.admin)) {
    go(base + "/" + action);
    co_return nullptr;
  }
  // Uses the same endpoints as the search screen. On success only record_'s flag is updated, which
  // changes the button offered the next time the menu opens.
  if (action == "request_join" || action == "cancel_request") {
    const bool join = action == "request_join";
    std::string path = join ? "/enterprise/v1/request/join/" + segment(id_) + "/"
                            : "/enterprise/v1/request/join/" + segment(id_) + "/cancel/";
    const core::Method method = join ? core::Method::kGet : core::Method::kDelete;
    auto answer = co_await quietly("changing a join request failed", Api::kGeneral, method, std::move(path));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    if (record_.is_object()) record_.as_object()["is_requested_join"] = join;
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// EnterpriseRequests

EnterpriseRequests::EnterpriseRequests(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                       core::ClientContext& cc, const core::ScreenArgs& args)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseRequestsRoute), id_(textArg(args.params, "enterprise_id")) {}

// Shows an empty, not-loaded list and starts the first load.
void EnterpriseRequests::start() {
  setState("title", key("enterprisedetails", "join_requests"));
  setState("loaded", false);
  listReset("rows", {});
  run(load(), "loading the join requests failed");
}

Task<void> EnterpriseRequests::load() {
  auto self = shared_from_this();
  auto list = co_await quietly("loading the join requests failed", Api::kGeneral, core::Method::kGet,
                               "/enterprise/v1/request/" + segment(id_) + "/list/");
  if (!list || signal().aborted()) co_return;
  const auto data = dataOf(std::move(*list));
  // A non-array answer is treated as no requests.
  requests_ = data.is_array() ? data.as_array() : json::array{};
  json::array rows;
  int order = 0;
  for (const auto& request : requests_) {
    const auto id = idText(request, "id");
    const auto username = textIn(request, "username");
    // A request row needs both an id and a username. Its key is the request id, which the menu
    // later returns as menu_id_.
    if (id.empty() || username.empty()) continue;
    const auto avatar = textIn(request, "avatar");
    rows.push_back(json::object{{"key", id},
                                {"username", "@" + username},
                                {"name", joinNames({textIn(request, "first_name"), textIn(request, "last_name")})},
                                {"avatar", picture(avatar.empty() ? defaultAvatar(settings()) : avatar)},
                                {"order", order++}});
  }
  listReset("rows", std::move(rows));
  setState("loaded", true);
}

Task<json::value> EnterpriseRequests::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "menu") {
    // The id is stored without checking it, and the follow-up actions look it up in requests_.
    menu_id_ = textArg(args, "id");
    const auto text = [](std::string_view name) { return key("enterpriserequests", name); };
    sheet(key("enterprisedetails", "join_requests"),
          json::array{button(text("accept_request"), "accept"), button(text("decline_request"), "decline", "destructive"),
                      button(text("view_user_profile"), "profile"), button(text("cancel"), "", "cancel")});
    co_return nullptr;
  }
  const json::value* request = nullptr;
  // The loop does not break, so if two requests share an id the last one wins.
  for (const auto& entry : requests_) {
    if (idText(entry, "id") == menu_id_) request = &entry;
  }
  if (request != nullptr) {
    if (action == "profile") {
      go("/user/" + segment(textIn(*request, "username")));
      co_return nullptr;
    }
    if (action == "accept" || action == "decline") {
      const bool accept = action == "accept";
      // Accepting is a GET on .../<enterprise>/accept/<request>/, and declining is a DELETE on
      // .../deny/<request>/.
      std::string path = "/enterprise/v1/request/" + segment(id_) + (accept ? "/accept/" : "/deny/") +
                         segment(menu_id_) + "/";
      const core::Method method = accept ? core::Method::kGet : core::Method::kDelete;
      auto answer = co_await quietly("answering a join request failed", Api::kGeneral, method, std::move(path));
      if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
      // Reloads so the list matches the server after the answer.
      co_await load();
      co_return json::object{{"ok", true}};
    }
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// EnterpriseTest

EnterpriseTest::EnterpriseTest(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseTestRoute), hooks_(std::move(hooks)) {}

// "valid" starts true so an untouched field shows no error before load fills in the stored host.
void EnterpriseTest::start() {
  setState("title", key("enterprise", "velmora_enterprise"));
  setState("label", key("createenterprise", "enterprise_host"));
  setState("apply_text", key("editenterprise", "apply"));
  setState("value", "");
  setState("valid", true);
  run(load(), "reading the back end failed");
}

Task<void> EnterpriseTest::load() {
  auto self = shared_from_this();
  // Shows the host currently stored for the back end.
  value_ = co_await storedText(keys::kBackendHost);
  if (signal().aborted()) co_return;
  setState("value", json::string(value_));
}

Task<json::value> EnterpriseTest::act(std::string action, json::value args) {
  if (action == "input") {
    value_ = textArg(args, "value");
    setState("value", json::string(value_));
    // Validity is checked on the normalized form after each keystroke, while the raw text is what
    // stays in the field.
    setState("valid", isBackendHost(normalizedBackendHost(value_)));
    co_return nullptr;
  }
  if (action == "apply") {
    const std::string host = normalizedBackendHost(value_);
    // Checked again because apply can come without a prior input. An invalid host sets valid to
    // false and leaves the back end unchanged.
    if (!isBackendHost(host)) {
      setState("valid", false);
      co_return json::object{{"ok", false}};
    }
    co_await switchAndRestart(ctx(), hooks_, host, "/account/enterprise");
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
