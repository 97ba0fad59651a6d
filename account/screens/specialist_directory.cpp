/*
 * Drives the specialist screens: the category list, a category's specialists in a browsing mode
 * and a search mode, one specialist's card, and the user's hidden specialists. Each screen
 * publishes its initial state in start, loads through quietly so a server failure leaves what is
 * shown, and answers bridge actions in act, passing unknown ones to ViewModel::act. A "menu"
 * action remembers the chosen username and raises a sheet whose buttons return as later actions
 * that read that remembered name. Loads hold a shared pointer to the screen and check the abort
 * signal before publishing what an await brought.
 */
#include "account/screens/specialist_directory.h"

#include <boost/json.hpp>

#include "account/profile_rules.h"
#include "account/screens/specialist_screens.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "messaging/chats_api.h"
#include "messaging/screens/chats_screen.h"
#include "reports/report_dialog.h"

namespace velmora::account {

namespace {

// Fallback picture handed to the row and card builders: the build's resources host followed by the
// default avatar path.
std::string defaultAvatar(const core::BuildSettings& settings) { return settings.resources_host + kDefaultAvatarPath; }

// Starts a private chat with `username` and opens it; failures are logged and change nothing.
Task<bool> openChatWith(ScreenBase& screen, core::ClientContext& cc, std::string username) {
  // Only server failures are swallowed; other errors propagate. A missing chat id or an aborted
  // screen returns false without navigating.
  std::optional<std::string> chat_id;
  try {
    chat_id = co_await startChatWith(cc.context, std::move(username), screen.signal());
  } catch (...) {
    if (!core::isServerFailure(std::current_exception())) throw;
    cc.context.log(json::object{{"screen", screen.name()}}, "starting a chat with a specialist failed");
    co_return false;
  }
  if (!chat_id || screen.signal().aborted()) co_return false;
  cc.app.navigate("/chats/chat/" + *chat_id, false);
  co_return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// SpecialistsCategory

SpecialistsCategory::SpecialistsCategory(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                         core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kSpecialistsCategoryRoute) {}

// Publishes an empty, not yet loaded list before the fetch, so the view has every field before the
// first answer arrives.
void SpecialistsCategory::start() {
  setState("title", "specialists.specialists.specialists");
  setState("loaded", false);
  listReset("categories", {});
  run(load(), "loading the specialist categories failed");
}

Task<void> SpecialistsCategory::load() {
  // Holding the shared pointer keeps the screen's members alive while the coroutine is suspended,
  // even if the screen is dropped meanwhile.
  auto self = shared_from_this();
  auto list = co_await quietly("loading the specialist categories failed", Api::kVelmora, core::Method::kGet,
                               "/specialists/v1/category/list/");
  if (!list || signal().aborted()) co_return;
  json::array rows;
  int order = 0;
  // Rows are numbered from 0 in the order categoryNames returns them, and each is keyed by
  // categorySlug of its name.
  for (const auto& name : categoryNames(*list)) {
    rows.push_back(json::object{{"key", categorySlug(name)}, {"name", name}, {"order", order++}});
  }
  listReset("categories", std::move(rows));
  setState("loaded", true);
}

Task<json::value> SpecialistsCategory::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "open") {
    const auto slug = textArg(args, "slug");
    // A missing or non-text slug raises a bridge error instead of doing nothing.
    if (slug.empty()) throw core::BridgeError("open needs {slug}");
    go("/marketplace/specialists/" + segment(slug));
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// Specialists and SpecialistsCategorySearch

SpecialistsList::SpecialistsList(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, const core::ScreenArgs& args, bool search)
    : ScreenBase(std::move(ex), publisher, cc, search ? kSpecialistsSearchRoute : kSpecialistsRoute),
      search_(search),
      slug_(textArg(args.params, "category")),
      category_(categoryName(slug_)),
      debounce_(executor(), kSearchDelay) {}

// Catalogue group for the sheet texts, so the search screen and the category screen read their
// labels from different groups.
std::string SpecialistsList::group() const { return search_ ? "specialistscategorysearch" : "specialistscategory"; }

void SpecialistsList::start() {
  setState("title", json::string(category_));
  setState("loaded", false);
  // The labels come from fixed groups whatever the mode; only "remove" uses the category group.
  setState("labels", json::object{{"location", key("specialistscategorysearch", "country_state_city")},
                                  {"name", key("specialistscategorysearch", "specialist_name")},
                                  {"remove", key("specialistscategory", "remove")}});
  setState("fields", json::object{{"location", ""}, {"name", ""}});
  listReset("rows", {});
  // Only the browsing mode loads at start; the search mode waits for typed input.
  if (!search_) run(load(), "loading the specialists of a category failed");
}

Task<void> SpecialistsList::load() {
  auto self = shared_from_this();
  auto cards = co_await quietly("loading the specialists of a category failed", Api::kVelmora, core::Method::kGet,
                                "/specialists/v1/category/" + segment(category_) + "/");
  if (!cards || signal().aborted()) co_return;
  showRows(*cards);
}

// Rebuilds rows_ from scratch. Cards without a username are skipped and the rest numbered
// consecutively, so cards [a, nameless, b] give a with order 0 and b with order 1. A non-array
// answer publishes an empty list.
void SpecialistsList::showRows(const json::value& cards) {
  rows_.clear();
  int order = 0;
  if (cards.is_array()) {
    for (const auto& card : cards.as_array()) {
      auto row = withPicture(specialistRow(card, defaultAvatar(settings())), "photo");
      if (textIn(row, "username").empty()) continue;
      row["order"] = order++;
      rows_.push_back(std::move(row));
    }
  }
  listReset("rows", rows_);
  setState("loaded", true);
}

Task<void> SpecialistsList::search() {
  auto self = shared_from_this();
  // parseLocation splits the location text into country, state and city, which are sent with the
  // typed name and the category's display name.
  const Location location = parseLocation(location_text_);
  json::object body{{"location", json::object{{"country", location.country},
                                              {"state", location.state},
                                              {"city", location.city}}},
                    {"specialist_name", name_text_},
                    {"category_name", category_}};
  // These copies of the sent texts are compared with the fields once the answer arrives.
  const std::string sent_location = location_text_;
  const std::string sent_name = name_text_;
  auto cards = co_await quietly("searching for specialists failed", Api::kVelmora, core::Method::kPost,
                                "/specialists/v1/search-user/", std::move(body));
  // An answer to an older text is dropped: the fields changed meanwhile.
  if (!cards || signal().aborted() || sent_location != location_text_ || sent_name != name_text_) co_return;
  showRows(*cards);
}

Task<json::value> SpecialistsList::act(std::string action, json::value args) {
  if (action == "refresh") {
    if (search_) {
      co_await search();
    } else {
      co_await load();
    }
    co_return nullptr;
  }
  // Input is accepted only in the search mode; in the browsing mode it falls through to
  // ViewModel::act.
  if (action == "input" && search_) {
    const auto field = textArg(args, "field");
    auto value = textArg(args, "value");
    if (field == "location") {
      location_text_ = std::move(value);
    } else if (field == "name") {
      name_text_ = std::move(value);
    } else {
      throw core::BridgeError("no such field: " + field);
    }
    setState("fields", json::object{{"location", location_text_}, {"name", name_text_}});
    // Clearing a field empties the results; any change is sent 500 ms after the last keystroke.
    rows_.clear();
    listReset("rows", {});
    // Cancelling first means only the timer of the last keystroke fires.
    debounce_.cancel();
    // With both fields empty no search is scheduled, so the list stays empty.
    if (!location_text_.empty() || !name_text_.empty()) {
      // The timer holds a weak pointer, so a pending search neither keeps a closed screen alive
      // nor runs on it.
      std::weak_ptr<ViewModel> weak = weak_from_this();
      debounce_.call([weak] {
        if (auto screen = std::static_pointer_cast<SpecialistsList>(weak.lock())) {
          screen->run(screen->search(), "searching for specialists failed");
        }
      });
    }
    co_return nullptr;
  }
  if (action == "search") {
    go("/marketplace/specialists/search/" + segment(slug_));
    co_return nullptr;
  }
  if (action == "menu") {
    // The username is kept for the sheet's later actions. A missing one makes those actions return
    // without effect: start_chat answers ok false, the profile actions do nothing.
    menu_user_ = textArg(args, "username");
    const auto g = group();
    // Labels use the mode's group, e.g. "specialistscategory.specialistscategory.start_chat". The
    // cancel button has no action, only the "cancel" role.
    sheet(key(g, "actions_for_specialists"),
          json::array{button(key(g, "start_chat"), "start_chat"),
                      button(key(g, "check_user_profile"), "check_user_profile"),
                      button(key(g, "check_specialist_profile"), "check_specialist_profile"),
                      button(key(g, "cancel"), "", "cancel")});
    co_return nullptr;
  }
  if (action == "start_chat") {
    if (menu_user_.empty()) co_return json::object{{"ok", false}};
    const bool opened = co_await openChatWith(*this, cc_, menu_user_);  // named: see CONVENTIONS
    co_return json::object{{"ok", opened}};
  }
  if (action == "check_user_profile" || action == "check_specialist_profile") {
    if (menu_user_.empty()) co_return nullptr;
    // Both open the user's page, and the specialist variant appends "/specialist", giving
    // "/user/{name}/specialist".
    go("/user/" + segment(menu_user_) + (action == "check_specialist_profile" ? "/specialist" : ""));
    co_return nullptr;
  }
  if (action == "remove") {
    const auto username = textArg(args, "username");
    if (username.empty()) throw core::BridgeError("remove needs {username}");
    std::optional<json::value> answer;
    try {
      // A server failure is logged and leaves answer empty, so the row stays and ok is false.
      answer = co_await hideSpecialist(ctx(), username, signal());
    } catch (...) {
      if (!core::isServerFailure(std::current_exception())) throw;
      logFailure("hiding a specialist failed", std::current_exception());
    }
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // Both the kept rows_ and the published list drop the hidden user without a refetch.
    json::array rest;
    for (auto& row : rows_) {
      if (textIn(row, "username") != username) rest.push_back(std::move(row));
    }
    rows_ = std::move(rest);
    listRemove("rows", json::array{json::string(username)});
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// UserSpecialist

UserSpecialist::UserSpecialist(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, const core::ScreenArgs& args)
    : ScreenBase(std::move(ex), publisher, cc, kUserSpecialistRoute), username_(textArg(args.params, "username")) {}

void UserSpecialist::start() {
  setState("title", "specialist.specialist.specialist_card");
  setState("texts", json::object{{"what_i_can_do", "specialist.specialist.what_i_can_do"},
                                 {"short_description", "specialist.specialist.short_description"}});
  setState("card", nullptr);
  setState("chats", nullptr);
  setState("share", nullptr);
  run(load(), "loading a specialist card failed");
}

Task<void> UserSpecialist::load() {
  auto self = shared_from_this();
  // The stored own username lets act decide whether the shown card is the reader's own.
  own_username_ = co_await storedText(keys::kUsername);
  auto card = co_await quietly("loading a specialist card failed", Api::kVelmora, core::Method::kGet,
                               "/specialists/v1/specialist/" + segment(username_) + "/");
  if (!card || signal().aborted()) co_return;
  setState("card", withPicture(cardView(*card, defaultAvatar(settings())), "photo"));
}

Task<json::value> UserSpecialist::act(std::string action, json::value args) {
  // Share-sheet actions are handled before any other.
  if (shareAction(action)) co_return nullptr;
  // Until load has read the stored username, own_username_ is empty, so the card counts as one's
  // own then only when both names are empty.
  const bool mine = username_ == own_username_;
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "menu") {
    const auto text = [](std::string_view name) { return key("userspecialist", name); };
    json::array buttons{button(text("view_velmora_profile"), "profile"), button(text("contact"), "contact"),
                        button(text("share"), "share"), button(text("cancel"), "", "cancel")};
    // Chat lookup, report and hiding are offered only on someone else's card. On one's own card
    // act passes those actions on to ViewModel::act.
    if (!mine) {
      buttons.push_back(button(text("open_existing_chat"), "existing_chats"));
      buttons.push_back(button(text("report"), "report"));
      buttons.push_back(button(text("do_not_show"), "do_not_show", "destructive"));
    }
    sheet(key("specialist", "specialist_card"), std::move(buttons));
    co_return nullptr;
  }
  if (action == "profile") {
    go("/user/" + segment(username_));
    co_return nullptr;
  }
  if (action == "contact") {
    // One's own card creates no chat.
    if (mine) co_return json::object{{"ok", false}};
    const bool opened = co_await openChatWith(*this, cc_, username_);  // named: see CONVENTIONS
    co_return json::object{{"ok", opened}};
  }
  if (action == "share") {
    // The text "@name" is literal, hence text_is_key false, while the title is a catalogue key.
    showShare(settings().share_host + "/specialist/" + segment(username_),
              "userspecialist.userspecialist.check_out_this_specialist", "@" + username_, false);
    co_return nullptr;
  }
  if (action == "existing_chats" && !mine) {
    co_await existingChats();
    co_return nullptr;
  }
  if (action == "chats_close") {
    setState("chats", nullptr);
    co_return nullptr;
  }
  if (action == "open_chat") {
    const auto chat_id = textArg(args, "chat_id");
    if (chat_id.empty()) throw core::BridgeError("open_chat needs {chat_id}");
    setState("chats", nullptr);
    go("/chats/chat/" + segment(chat_id));
    co_return nullptr;
  }
  if (action == "report" && !mine) {
    reports::reportUser(cc_, username_);
    co_return json::object{{"ok", true}};
  }
  if (action == "do_not_show" && !mine) {
    std::optional<json::value> answer;
    try {
      answer = co_await hideSpecialist(ctx(), username_, signal());
    } catch (...) {
      if (!core::isServerFailure(std::current_exception())) throw;
      logFailure("hiding a specialist failed", std::current_exception());
    }
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // Once the specialist is hidden, the card is left by going back.
    app().back();
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// Puts the private chats with this specialist into the "chats" state. A server failure is logged
// and leaves that state unchanged.
Task<void> UserSpecialist::existingChats() {
  std::optional<std::vector<messaging::ChatRecord>> chats;
  try {
    chats = co_await messaging::privateChatsWith(ctx(), username_, signal());
  } catch (...) {
    if (!core::isServerFailure(std::current_exception())) throw;
    logFailure("loading the chats shared with a specialist failed", std::current_exception());
  }
  if (!chats || signal().aborted()) co_return;
  json::array rows;
  for (const auto& chat : *chats) {
    // An unread count shows only for subscribed, unmuted chats, so 3 unread messages in a muted
    // chat show as 0.
    const bool counted = chat.unread_messages != 0 && chat.is_subscribed && !chat.is_muted;
    rows.push_back(json::object{{"key", chat.chat_id},
                                {"name", chat.chat_name},
                                {"saved", chat.isSavedMessages()},
                                {"avatar", picture(messaging::chatAvatarUrl(chat, settings()))},
                                {"unread", counted ? chat.unread_messages : 0}});
  }
  setState("chats", json::object{{"header", "contacts.contacts.existing_chats"},
                                 {"cancel", "userspecialist.userspecialist.cancel"},
                                 {"rows", std::move(rows)}});
}

// ---------------------------------------------------------------------------------------------------------
// HiddenSpecialists

HiddenSpecialists::HiddenSpecialists(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                     core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kHiddenSpecialistsRoute) {}

void HiddenSpecialists::start() {
  setState("title", key("hiddenspecialists", "hidden_specialists"));
  setState("loaded", false);
  listReset("rows", {});
  // The first load shows the stored copy before fetching.
  run(load(false), "loading the hidden specialists failed");
}

// With fetch false, a stored list that is an array is shown first. In either case the server's
// list then replaces it, is written back to the store and shown, and a non-array answer counts as
// an empty list.
Task<void> HiddenSpecialists::load(bool fetch) {
  auto self = shared_from_this();
  if (!fetch) {
    const auto cached = co_await stored(keys::kHiddenSpecialists);
    if (signal().aborted()) co_return;
    if (cached.is_array()) {
      hidden_ = cached.as_array();
      show();
    }
  }
  auto list = co_await quietly("loading the hidden specialists failed", Api::kVelmora, core::Method::kGet,
                               "/specialists/v1/hidden/list/");
  if (!list || signal().aborted()) co_return;
  hidden_ = list->is_array() ? list->as_array() : json::array{};
  // The store gets its own value, so hidden_ stays intact for show.
  json::value copy = hidden_;
  co_await ctx().store.write(keys::kHiddenSpecialists, std::move(copy));
  if (signal().aborted()) co_return;
  show();
}

void HiddenSpecialists::show() {
  json::array rows;
  int order = 0;
  for (const auto& entry : hidden_) {
    auto row = withPicture(specialistRow(entry, defaultAvatar(settings())), "photo");
    // As in the category list, entries without a username are skipped and the rest numbered
    // consecutively.
    if (textIn(row, "username").empty()) continue;
    row["order"] = order++;
    rows.push_back(std::move(row));
  }
  listReset("rows", std::move(rows));
  setState("loaded", true);
}

Task<json::value> HiddenSpecialists::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load(true);
    co_return nullptr;
  }
  if (action == "menu") {
    menu_user_ = textArg(args, "username");
    sheet(key("hiddenspecialists", "hidden_specialists"),
          json::array{button(key("hiddenspecialists", "unhide_specialist"), "unhide"),
                      button(key("hiddenspecialists", "cancel"), "", "cancel")});
    co_return nullptr;
  }
  if (action == "unhide") {
    if (menu_user_.empty()) co_return json::object{{"ok", false}};
    // The name is copied because a later menu action can change menu_user_ while the request
    // waits.
    const std::string username = menu_user_;
    std::optional<json::value> answer;
    try {
      answer = co_await unhideSpecialist(ctx(), username, signal());
    } catch (...) {
      if (!core::isServerFailure(std::current_exception())) throw;
      logFailure("unhiding a specialist failed", std::current_exception());
    }
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    json::array rest;
    for (auto& entry : hidden_) {
      // Drops the entries whose "user" field equals the name and stores the shorter list, so the
      // next cached start matches.
      if (textIn(entry, "user") != username) rest.push_back(std::move(entry));
    }
    hidden_ = std::move(rest);
    json::value copy = hidden_;
    co_await ctx().store.write(keys::kHiddenSpecialists, std::move(copy));
    // The store is updated even after an abort; only the repaint is skipped.
    if (!signal().aborted()) show();
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
