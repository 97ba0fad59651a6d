/*
 * Runs the EventParticipants screen. `start` publishes default state and, when the route gave an
 * event id, launches `open`. `open` reads the stored username and saved contacts, decides from the
 * event whether the viewer is its creator, then shows the cached participant and invitation lists
 * before replacing them with the server's. `loadUsers` and `loadInvited` write each fetched list
 * back to the store and republish it. `publishContacts` rebuilds the picker rows from contacts_,
 * users_, invited_, chosen_ and filter_, so it runs after any of them changes. `act` dispatches
 * view actions; menu buttons arrive as "verb:id" and go to `runVerb`.
 */
#include "events/screens/event_participants_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "events/event_cache.h"
#include "events/events_api.h"
#include "people/invitations_api.h"

namespace velmora::events {

namespace json = boost::json;
using core::Task;

namespace {

// Prefix of every translation key the screen publishes; key("users") gives
// "eventparticipants.eventparticipants.users".
constexpr const char* kGroup = "eventparticipants.eventparticipants.";
constexpr const char* kTabKey = "EventParticipants_selected_tab";
// Store key of the saved contacts list read by open; only entries with a non-empty "username"
// become contacts.
constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";

std::string key(const char* name) { return std::string(kGroup) + name; }

// Gives an empty string when the member is missing or not a string, so callers treat absent and
// malformed input alike.
std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Lowercases byte by byte so the contact filter ignores case; the unsigned char cast keeps bytes
// above 127 from reaching tolower as negative values, which is undefined.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Writes participants in the cached shape: fullname and avatar nested under "user_data", and
// "invite_id" only when set, so participant rows carry no empty invite id.
json::array toJson(const std::vector<ParticipantRecord>& list) {
  json::array out;
  for (const auto& p : list) {
    json::object entry{{"user", p.user}, {"user_data", json::object{{"fullname", p.fullname}, {"avatar", p.avatar}}}};
    if (!p.invite_id.empty()) entry["invite_id"] = p.invite_id;
    out.push_back(std::move(entry));
  }
  return out;
}

// A cached value that is not an array yields an empty list, and entries
// ParticipantRecord::fromJson rejects are dropped one by one rather than failing the whole list.
std::vector<ParticipantRecord> fromJson(const json::value& stored) {
  std::vector<ParticipantRecord> out;
  if (!stored.is_array()) return out;
  for (const auto& item : stored.as_array()) {
    if (auto p = ParticipantRecord::fromJson(item)) out.push_back(std::move(*p));
  }
  return out;
}

// Only valid inside a catch block, because the bare throw rethrows the exception being handled.
// Server failures and RecordError are logged under `what` and swallowed; every other exception,
// including ones not derived from std::exception, propagates again.
void keepGoing(core::Context& ctx, const char* what) {
  try {
    throw;
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception()) && !dynamic_cast<const RecordError*>(&e)) throw;
    ctx.log(json::object{{"error", e.what()}}, what);
  }
}

}  // namespace

EventParticipantsScreen::EventParticipantsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                                 core::ClientContext& cc, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kEventParticipantsRoute), cc_(cc) {
  // id_ stays empty when "event_id" is missing or EventId::from gives nothing; start then leaves
  // for "/events" and open never runs.
  id_ = EventId::from(args.params.if_contains("event_id"));
}

EventParticipantsScreen::~EventParticipantsScreen() = default;

// Every state member gets its default before any await, so the view never reads a missing one
// while loading.
void EventParticipantsScreen::start() {
  setState("title", json::string(key("event_participants")));
  setState("loaded", false);
  setState("is_creator", false);
  setState("picker_open", false);
  setState("filter", "");
  setState("contacts_loaded", false);
  setState("has_contacts", false);
  setState("chosen", json::array{});
  setState("busy", false);
  // creator_ is still false here, so this always publishes the single "users" tab.
  setTab("users");
  if (!id_) {
    cc_.app.navigate("/events", true);
    return;
  }
  run(open(), "loading the event's participants failed");
}

void EventParticipantsScreen::setTab(std::string tab) {
  // "invited" is honoured only for the creator; any other value, including an empty or stale
  // remembered tab, becomes "users". The tabs array is rebuilt on each call so the Invited tab
  // appears once creator_ turns true.
  tab_ = tab == "invited" && creator_ ? "invited" : "users";
  json::array tabs{json::object{{"name", "users"}, {"label", key("users")}}};
  if (creator_) tabs.push_back(json::object{{"name", "invited"}, {"label", key("invited")}});
  setState("tabs", std::move(tabs));
  setState("tab", json::string(tab_));
}

Task<void> EventParticipantsScreen::open() {
  // alive is checked after every await; once the screen's signal aborts, open returns without
  // touching state.
  const auto alive = signal().watch();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  if (alive.aborted()) co_return;
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  const json::value stored_contacts = co_await cc_.context.store.read(kStoredVelmoraContacts);
  if (alive.aborted()) co_return;
  // Entries without a username and repeated usernames are skipped, so each contact appears once,
  // in stored order.
  if (stored_contacts.is_array()) {
    for (const auto& entry : stored_contacts.as_array()) {
      if (!entry.is_object()) continue;
      std::string name = textMember(entry.as_object(), "username");
      if (name.empty() || std::any_of(contacts_.begin(), contacts_.end(), [&](const Contact& c) { return c.username == name; }))
        continue;
      contacts_.push_back(Contact{std::move(name), textMember(entry.as_object(), "name")});
    }
  }
  // Marked loaded even when nothing usable was stored, so has_contacts false then means there are
  // no saved contacts.
  contacts_loaded_ = true;
  setState("contacts_loaded", true);
  setState("has_contacts", !contacts_.empty());
  std::optional<EventRecord> event;
  // A failed lookup leaves event empty, which makes the viewer a non-creator: only the Users tab,
  // no picker and no invitations.
  try {
    event = co_await cachedOrFetchedEvent(cc_.context, *id_, std::nullopt, ZoneQuery{}, signal());
  } catch (...) {
    keepGoing(cc_.context, "loading the event failed");
  }
  if (alive.aborted()) co_return;
  creator_ = event && event->creator == username_;
  setState("is_creator", creator_);
  std::string remembered;
  // The remembered tab is read synchronously; setTab turns "invited" into "users" unless the
  // viewer is the creator.
  if (auto tab = cc_.context.store.plain().get(kTabKey); tab && tab->is_string()) remembered = tab->as_string();
  setTab(remembered);
  try {
    // First pass: a cached list is shown at once; without one, loadUsers falls through to a fetch.
    co_await loadUsers(true);
  } catch (...) {
    keepGoing(cc_.context, "loading the event's participants failed");
  }
  if (alive.aborted()) co_return;
  if (creator_) {
    try {
      co_await loadInvited(true);
    } catch (...) {
      keepGoing(cc_.context, "loading the event's invitations failed");
    }
    if (alive.aborted()) co_return;
  }
  // "loaded" turns true once the cached or first-fetched lists are out, before the server refresh
  // below.
  setState("loaded", true);
  publishContacts();
  // The cached lists were shown; the server's follow.
  try {
    // Second pass always fetches. Both refreshes share one try, so a failed participant fetch also
    // skips the invitations refresh.
    co_await loadUsers(false);
    if (alive.aborted()) co_return;
    if (creator_) co_await loadInvited(false);
  } catch (...) {
    keepGoing(cc_.context, "loading the event's participants failed");
  }
}

// With cache_first, a cached array is shown and nothing is fetched. Otherwise the server's list
// replaces users_ and is written to the store before publishing, so the next visit's cached pass
// shows it. A fetch giving nothing leaves users_ as it was. Contacts are republished because
// membership disables picker rows.
Task<void> EventParticipantsScreen::loadUsers(bool cache_first) {
  const auto alive = signal().watch();
  if (cache_first) {
    const json::value cached = co_await cc_.context.store.read(eventKey(*id_, "participants"));
    if (alive.aborted()) co_return;
    if (cached.is_array()) {
      users_ = fromJson(cached);
      publishUsers();
      co_return;
    }
  }
  auto fetched = co_await eventParticipants(cc_.context, *id_, signal());
  if (alive.aborted() || !fetched) co_return;
  users_ = std::move(*fetched);
  co_await cc_.context.store.write(eventKey(*id_, "participants"), toJson(users_));
  if (alive.aborted()) co_return;
  publishUsers();
  publishContacts();
}

// Same flow as loadUsers for pending invitations. Each invite becomes a ParticipantRecord that
// keeps its invite_id, which is stored and keys the Invited rows.
Task<void> EventParticipantsScreen::loadInvited(bool cache_first) {
  const auto alive = signal().watch();
  if (cache_first) {
    const json::value cached = co_await cc_.context.store.read(eventKey(*id_, "participants_invited"));
    if (alive.aborted()) co_return;
    if (cached.is_array()) {
      invited_ = fromJson(cached);
      publishInvited();
      co_return;
    }
  }
  auto pending = co_await people::pendingInvites(cc_.context, people::InviteKind::kEvent, id_->text(), signal());
  if (alive.aborted() || !pending) co_return;
  // Cleared only after a successful fetch, so a failed fetch keeps the previous invitations on
  // screen.
  invited_.clear();
  for (auto& p : *pending) {
    invited_.push_back(ParticipantRecord{std::move(p.user), std::move(p.fullname), std::move(p.avatar),
                                         std::move(p.invite_id)});
  }
  co_await cc_.context.store.write(eventKey(*id_, "participants_invited"), toJson(invited_));
  if (alive.aborted()) co_return;
  publishInvited();
  publishContacts();
}

// "order" is the row's position, so the third participant gets 2; "self" marks the viewer's own
// row. listReset replaces the whole list.
void EventParticipantsScreen::publishUsers() {
  json::array rows;
  for (const auto& p : users_) {
    rows.push_back(json::object{{"key", p.user},
                                {"username", p.user},
                                {"fullname", p.fullname},
                                {"avatar", cc_.context.picture(p.avatar)},
                                {"self", p.user == username_},
                                {"order", rows.size()}});
  }
  listReset("users", std::move(rows));
}

void EventParticipantsScreen::publishInvited() {
  json::array rows;
  for (const auto& p : invited_) {
    // Keyed by invite_id rather than username, so invite_menu and cancel_invite address one
    // invitation.
    rows.push_back(json::object{{"key", p.invite_id},
                                {"invite_id", p.invite_id},
                                {"username", p.user},
                                {"fullname", p.fullname},
                                {"avatar", cc_.context.picture(p.avatar)},
                                {"order", rows.size()}});
  }
  listReset("invited", std::move(rows));
}

// Filtering is a case-insensitive substring match on name or username, and an empty filter shows
// all. For example, "an" matches name "Joanna" and username "ann_k". Participants, invited users
// and the viewer stay listed but disabled. "order" counts only the rows shown, and "chosen" is
// republished so the view mirrors chosen_.
void EventParticipantsScreen::publishContacts() {
  const std::string wanted = lowered(filter_);
  json::array rows;
  for (const auto& c : contacts_) {
    if (!wanted.empty() && lowered(c.name).find(wanted) == std::string::npos &&
        lowered(c.username).find(wanted) == std::string::npos) {
      continue;
    }
    const bool in = std::any_of(users_.begin(), users_.end(), [&](const auto& p) { return p.user == c.username; });
    const bool invited = std::any_of(invited_.begin(), invited_.end(), [&](const auto& p) { return p.user == c.username; });
    const bool chosen = std::find(chosen_.begin(), chosen_.end(), c.username) != chosen_.end();
    rows.push_back(json::object{{"key", c.username},
                                {"username", c.username},
                                {"name", c.name},
                                {"chosen", chosen},
                                {"disabled", in || invited || c.username == username_},
                                {"order", rows.size()}});
  }
  listReset("contacts", std::move(rows));
  json::array chosen;
  for (const auto& name : chosen_) chosen.emplace_back(json::string(name));
  setState("chosen", std::move(chosen));
}

Task<void> EventParticipantsScreen::sendInvites() {
  // busy_ stops a second "done" from sending the same batch while a request is pending.
  if (!creator_ || chosen_.empty() || busy_) co_return;
  const auto alive = signal().watch();
  busy_ = true;
  setState("busy", true);
  // Snapshot, so add or remove actions arriving during the await cannot change the batch being
  // sent.
  const std::vector<std::string> names = chosen_;
  bool sent = false;
  try {
    sent = co_await people::sendInvites(cc_.context, people::InviteKind::kEvent, id_->text(), names, nullptr, signal());
  } catch (...) {
    keepGoing(cc_.context, "inviting to the event failed");
  }
  if (alive.aborted()) co_return;
  busy_ = false;
  setState("busy", false);
  // On failure, chosen_ and the open picker are kept so the user can retry.
  if (!sent) co_return;
  chosen_.clear();
  picker_open_ = false;
  setState("picker_open", false);
  try {
    // The invitation list is refetched rather than built from names, because the new rows need the
    // server's invite ids.
    co_await loadInvited(false);
  } catch (...) {
    keepGoing(cc_.context, "loading the event's invitations failed");
  }
  if (alive.aborted()) co_return;
  setTab("invited");
  cc_.context.store.plain().set(kTabKey, "invited");
  publishContacts();
}

// id is a username for "profile" and "remove_user" and an invite id for "user_info" and
// "cancel_invite"; the viewer's own profile opens "/account".
Task<void> EventParticipantsScreen::runVerb(std::string verb, std::string id) {
  const auto alive = signal().watch();
  try {
    if (verb == "profile") {
      cc_.app.navigate(id == username_ ? "/account" : "/user/" + id, false);
    } else if (verb == "user_info") {
      const auto found = std::find_if(invited_.begin(), invited_.end(), [&](const auto& p) { return p.invite_id == id; });
      if (found != invited_.end()) cc_.app.navigate("/user/" + found->user, false);
    } else if (verb == "remove_user") {
      // Checked again here because verbs arrive as text from the view and need not come from a
      // menu that applied these rules.
      if (!creator_ || id == username_) co_return;
      const auto done = co_await removeEventParticipant(cc_.context, *id_, id, signal());
      if (alive.aborted() || !done) co_return;
      // After the server confirms, the user is removed locally and the cache is rewritten instead
      // of refetching the list.
      std::erase_if(users_, [&](const auto& p) { return p.user == id; });
      co_await cc_.context.store.write(eventKey(*id_, "participants"), toJson(users_));
      if (alive.aborted()) co_return;
      publishUsers();
      publishContacts();
    } else if (verb == "cancel_invite") {
      if (!creator_) co_return;
      const bool done = co_await people::withdrawInvite(cc_.context, people::InviteKind::kEvent, id_->text(), id, signal());
      if (alive.aborted() || !done) co_return;
      std::erase_if(invited_, [&](const auto& p) { return p.invite_id == id; });
      co_await cc_.context.store.write(eventKey(*id_, "participants_invited"), toJson(invited_));
      if (alive.aborted()) co_return;
      publishInvited();
      publishContacts();
    } else {
      // Rethrown by the handler below past keepGoing, so act's caller sees the unknown verb as an
      // error rather than a logged failure.
      throw core::BridgeError("unknown participant action " + verb);
    }
  } catch (const core::BridgeError&) {
    throw;
  } catch (...) {
    keepGoing(cc_.context, "a participant action failed");
  }
}

Task<json::value> EventParticipantsScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Arguments that are not an object are treated as empty, so every textMember lookup then gives
  // "".
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "tab") {
    setTab(textMember(a, "name"));
    // Stores tab_ after setTab has normalised it, so a non-creator choosing "invited" stores
    // "users".
    cc_.context.store.plain().set(kTabKey, json::string(tab_));
    co_return nullptr;
  }
  if (action == "user_menu") {
    const std::string user = textMember(a, "username");
    json::array buttons{json::object{{"text", key("view_user_profile")}, {"action", "profile:" + user}}};
    // The creator removes others, never himself.
    if (creator_ && user != username_) {
      buttons.push_back(json::object{{"text", key("remove_from_event")}, {"action", "remove_user:" + user}, {"role", "destructive"}});
    }
    buttons.push_back(json::object{{"text", key("cancel")}, {"role", "cancel"}});
    cc_.app.sheet(json::object{{"header", key("actions_for_the_event_participant")},
                               {"screen", kEventParticipantsRoute},
                               {"buttons", std::move(buttons)}});
    co_return nullptr;
  }
  if (action == "invite_menu") {
    const std::string invite = textMember(a, "invite_id");
    cc_.app.sheet(json::object{
        {"header", key("actions_for_the_invitation")},
        {"screen", kEventParticipantsRoute},
        {"buttons", json::array{json::object{{"text", key("user_info")}, {"action", "user_info:" + invite}},
                                json::object{{"text", key("cancel_an_invitation")}, {"action", "cancel_invite:" + invite}},
                                json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
    co_return nullptr;
  }
  if (action == "invite" || action == "picker_close") {
    // The picker opens only for the creator; "picker_close", and "invite" from anyone else, closes
    // it.
    picker_open_ = action == "invite" && creator_;
    setState("picker_open", picker_open_);
    co_return nullptr;
  }
  if (action == "filter") {
    filter_ = textMember(a, "text");
    setState("filter", json::string(filter_));
    publishContacts();
    co_return nullptr;
  }
  if (action == "add" || action == "remove") {
    const std::string user = textMember(a, "username");
    const auto found = std::find(chosen_.begin(), chosen_.end(), user);
    if (action == "add") {
      const bool known = std::any_of(contacts_.begin(), contacts_.end(), [&](const Contact& c) { return c.username == user; });
      // Returns false, with nothing changed, for users who are not saved contacts, are already
      // chosen or are the viewer; true means chosen_ changed.
      if (!known || found != chosen_.end() || user == username_) co_return false;
      chosen_.push_back(user);
    } else {
      if (found == chosen_.end()) co_return false;
      chosen_.erase(found);
    }
    publishContacts();
    co_return true;
  }
  if (action == "done") {
    co_await sendInvites();
    co_return nullptr;
  }
  if (action == "find_contacts") {
    cc_.app.navigate("/account/contacts", false);
    co_return nullptr;
  }
  // Splits at the first colon: "remove_user:alice" runs verb "remove_user" with id "alice".
  // Actions without a colon that this screen does not know go to the base class.
  const auto colon = action.find(':');
  if (colon == std::string::npos) co_return co_await ViewModel::act(std::move(action), std::move(args));
  co_await runVerb(action.substr(0, colon), action.substr(colon + 1));
  co_return nullptr;
}

}  // namespace velmora::events
