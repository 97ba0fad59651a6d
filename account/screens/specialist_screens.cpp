/*
 * Implements the screens for the user's own specialist card: viewing it, one form shared by
 * creating and editing it, and deleting it. Each screen publishes its static texts in start and
 * then runs load in the background, which reads stored values (username, cached card, flags) and
 * calls the specialists API through quietly, whose empty result means the request failed. Results
 * go back into the store under the keys::kIsSpecialist, keys::kIsSpecialistApproved and
 * keys::kSpecialistCard keys, so the other screens here read the state these ones leave. After
 * awaits the code checks signal().aborted() before touching state, and the coroutines hold
 * shared_from_this() across suspensions. Actions the screens do not handle go to ViewModel::act.
 */
#include "account/screens/specialist_screens.h"

#include <algorithm>
#include <boost/json.hpp>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

// Builds translation keys in the "specialist" group, used for every text on the card screen.
json::string own(std::string_view name) { return key("specialist", name); }

// The avatar shown when a card has no real_photo: the resources host with kDefaultAvatarPath
// appended.
std::string defaultAvatar(const core::BuildSettings& settings) { return settings.resources_host + kDefaultAvatarPath; }

}  // namespace

// Flattens a raw card into the fields the card screens draw, tolerating any JSON: each lookup
// first checks is_object, and non-string entries in "categories" are dropped. For example,
// {"user":"ann","categories":["law",5]} gives username "ann", categories ["law"] and the default
// avatar as photo. "rejected" is true only when statusOf gives 2, while status 1 is what the card
// screen stores as approved.
json::object cardView(const json::value& card, std::string_view default_avatar) {
  json::array categories;
  if (const auto* list = card.is_object() ? card.as_object().if_contains("categories") : nullptr;
      list && list->is_array()) {
    for (const auto& name : list->as_array()) {
      if (name.is_string()) categories.push_back(name);
    }
  }
  const auto* description = card.is_object() ? card.as_object().if_contains("description") : nullptr;
  const auto* status = card.is_object() ? card.as_object().if_contains("specialist_status") : nullptr;
  // An empty real photo is replaced by the default avatar below, so "photo" is never empty.
  std::string photo = textIn(card, "real_photo");
  return json::object{{"username", textIn(card, "user")},
                      {"photo", photo.empty() ? std::string(default_avatar) : photo},
                      {"name", joinNames({textIn(card, "first_name"), textIn(card, "last_name")})},
                      {"location", locationText(locationOf(card))},
                      {"categories", std::move(categories)},
                      {"description", description ? textIn(*description, "text") : std::string()},
                      {"status", status ? statusKey(*status) : std::string()},
                      {"rejected", statusOf(card) == 2}};
}

// ---------------------------------------------------------------------------------------------------------
// Specialist

SpecialistScreen::SpecialistScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kSpecialistRoute) {}

void SpecialistScreen::start() {
  setState("title", own("specialist_card"));
  setState("texts", json::object{{"what_i_can_do", own("what_i_can_do")},
                                 {"short_description", own("short_description")},
                                 {"edit_for_review", own("edit_information_for_review")}});
  // The card stays null until show sets it, from the cache or from the server.
  setState("card", nullptr);
  run(load(), "loading the specialist card failed");
}

Task<void> SpecialistScreen::load() {
  auto self = shared_from_this();
  // Username is read first because the request path below needs it.
  username_ = co_await storedText(keys::kUsername);
  const auto cached = co_await stored(keys::kSpecialistCard);
  if (signal().aborted()) co_return;
  // The cached card is shown at once and then replaced by the fresh copy once the request returns.
  if (cached.is_object()) show(cached);
  auto card = co_await quietly("loading the specialist card failed", Api::kVelmora, core::Method::kGet,
                               "/specialists/v1/specialist/" + segment(username_) + "/");
  // On a failed request or a non-object answer the cached view, if any, stays on screen.
  if (!card || !card->is_object() || signal().aborted()) co_return;
  // The fresh card becomes the cached copy that the edit form and the delete screen read, and
  // status 1 is recorded as approval.
  co_await ctx().store.write(keys::kSpecialistCard, *card);
  co_await ctx().store.write(keys::kIsSpecialistApproved, statusOf(*card) == 1);
  if (signal().aborted()) co_return;
  show(*card);
}

void SpecialistScreen::show(const json::value& card) { setState("card", withPicture(cardView(card, defaultAvatar(settings())), "photo")); }

Task<json::value> SpecialistScreen::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "menu") {
    // Each button's action comes back through act; the cancel button carries an empty action.
    sheet(own("specialist_card"),
          json::array{button(own("edit_specialist_card"), "edit"), button(own("delete_specialist_card"), "delete"),
                      button(own("view_velmora_profile"), "profile"), button(own("cancel"), "", "cancel")});
    co_return nullptr;
  }
  if (action == "edit") {
    go("/account/specialist/edit");
    co_return nullptr;
  }
  if (action == "delete") {
    go("/account/specialist/delete");
    co_return nullptr;
  }
  if (action == "profile") {
    go("/user/" + segment(username_));
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// CreateSpecialist / EditSpecialist

SpecialistForm::SpecialistForm(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, Mode mode)
    : ScreenBase(std::move(ex), publisher, cc, mode == Mode::kCreate ? kCreateSpecialistRoute : kEditSpecialistRoute),
      mode_(mode) {}

void SpecialistForm::start() {
  // Selects the translation group, so both modes share one layout and differ only in texts and the
  // apply label.
  const std::string group = mode_ == Mode::kCreate ? "createspecialist" : "editspecialist";
  setState("labels", json::object{{"country", key(group, "country")},
                                  {"state", key(group, "state")},
                                  {"city", key(group, "city")},
                                  {"categories", key(group, "select_categories")},
                                  {"description", key(group, "add_short_description")},
                                  {"search", key(group, "search_for_category")},
                                  {"add", key(group, "add")},
                                  {"remove", key(group, "remove")},
                                  {"apply", mode_ == Mode::kCreate ? key(group, "apply_for_review")
                                                                   : key(group, "apply")}});
  setState("waiting", nullptr);
  setState("picker", nullptr);
  // The form is published with empty fields right away, so it is drawn before load fills it.
  setState("person", nullptr);
  publishForm();
  run(load(), "loading the specialist form failed");
}

Task<void> SpecialistForm::load() {
  auto self = shared_from_this();
  if (mode_ == Mode::kCreate) {
    // All stored values are read before the abort check, so one check covers every read.
    const bool has_card = co_await storedFlag(keys::kIsSpecialist);
    const bool has_did = co_await storedFlag(keys::kHasDigitalId);
    const auto first = co_await storedText(keys::kRealFirstName);
    const auto third = co_await storedText(keys::kRealThirdName);
    const auto last = co_await storedText(keys::kRealLastName);
    const auto photo = co_await storedText(keys::kRealPhoto);
    if (signal().aborted()) co_return;
    setState("person", json::object{{"name", joinNames({first, third, last})},
                                    {"photo", picture(photo.empty() ? defaultAvatar(settings()) : photo)}});
    // An existing card means an application is already pending or done; the waiting view replaces
    // the form and the category list is never fetched.
    if (has_card) {
      showWaiting();
      co_return;
    }
    if (!has_did) {
      // The entry is offered only with a digital ID; a link that leads here anyway goes back to the profile.
      toast("account.account.a_digital_id_is_required_before_you_can_become_a_specialist");
      replaceWith("/account");
      co_return;
    }
  } else {
    auto card = co_await stored(keys::kSpecialistCard);
    const auto username = co_await storedText(keys::kUsername);
    if (signal().aborted()) co_return;
    // Without a cached card the server copy is fetched; if that fails too, the description and
    // categories stay empty.
    if (!card.is_object()) {
      auto fetched = co_await quietly("loading the specialist card failed", Api::kVelmora, core::Method::kGet,
                                      "/specialists/v1/specialist/" + segment(username) + "/");
      if (signal().aborted()) co_return;
      if (fetched) card = std::move(*fetched);
    }
    location_ = locationOf(card);
    const auto* description = card.is_object() ? card.as_object().if_contains("description") : nullptr;
    description_ = description ? textIn(*description, "text") : std::string();
    // chosen_ is cleared so the stored categories replace, rather than extend, any earlier list.
    chosen_.clear();
    if (const auto* list = card.is_object() ? card.as_object().if_contains("categories") : nullptr;
        list && list->is_array()) {
      for (const auto& name : list->as_array()) {
        if (name.is_string()) chosen_.emplace_back(name.as_string());
      }
    }
    publishForm();
  }
  // Loaded in both modes; if it fails categories_ stays empty and "add" can add nothing, because
  // it only accepts names from this list.
  auto list = co_await quietly("loading the specialist categories failed", Api::kVelmora, core::Method::kGet,
                               "/specialists/v1/category/list/");
  if (!list || signal().aborted()) co_return;
  categories_ = categoryNames(*list);
  publishPicker();
}

void SpecialistForm::showWaiting() {
  // From here on act rejects every action with ok false.
  waiting_ = true;
  setState("waiting", json::object{{"title", key("createspecialist",
                                                 "waiting_for_your_verification_request_to_be_processed")},
                                   {"text", key("createspecialist", "once_your_application_has_been_processed_you_"
                                                                    "will_see_the_results_on_this_page")}});
}

void SpecialistForm::publishForm() {
  json::array chosen;
  for (const auto& name : chosen_) chosen.push_back(json::string(name));
  setState("form", json::object{{"country", location_.country},
                                {"state", location_.state},
                                {"city", location_.city},
                                {"description", description_},
                                {"categories", std::move(chosen)},
                                {"can_apply", !busy_ && canApplyForReview(location_.city, description_, chosen_)},
                                {"busy", busy_}});
}

void SpecialistForm::publishPicker() {
  // A closed picker is published as null so the view can hide it.
  if (!picker_open_) {
    setState("picker", nullptr);
    return;
  }
  json::array rows;
  for (const auto& name : filterCategories(categories_, picker_term_)) {
    // Each row is marked when its category is already chosen, so the view can offer remove instead
    // of add.
    const bool added = std::find(chosen_.begin(), chosen_.end(), name) != chosen_.end();
    rows.push_back(json::object{{"key", name}, {"name", name}, {"added", added}});
  }
  setState("picker", json::object{{"search", picker_term_}, {"rows", std::move(rows)}});
}

Task<json::value> SpecialistForm::act(std::string action, json::value args) {
  // In the waiting state every action, including those the base class handles, is refused.
  if (waiting_) co_return json::object{{"ok", false}};
  if (action == "input") {
    const auto field = textArg(args, "field");
    auto value = textArg(args, "value");
    if (field == "country") {
      location_.country = std::move(value);
    } else if (field == "state") {
      location_.state = std::move(value);
    } else if (field == "city") {
      location_.city = std::move(value);
    } else if (field == "description") {
      description_ = std::move(value);
    } else {
      // An unknown field throws to the caller and leaves the form unchanged.
      throw core::BridgeError("no such field: " + field);
    }
    publishForm();
    co_return nullptr;
  }
  if (action == "picker_open" || action == "picker_close") {
    // Opening or closing both reset the search term, so a reopened picker lists every category.
    picker_open_ = action == "picker_open";
    picker_term_.clear();
    publishPicker();
    co_return nullptr;
  }
  if (action == "picker_search") {
    picker_term_ = textArg(args, "value");
    publishPicker();
    co_return nullptr;
  }
  if (action == "add" || action == "remove") {
    const auto name = textArg(args, "name");
    const auto found = std::find(chosen_.begin(), chosen_.end(), name);
    // "add" accepts only a name from the loaded list that is not yet chosen, so duplicates and
    // unknown names are ignored; "remove" of an absent name does nothing. Both still republish.
    if (action == "add" && found == chosen_.end() &&
        std::find(categories_.begin(), categories_.end(), name) != categories_.end()) {
      chosen_.push_back(name);
    } else if (action == "remove" && found != chosen_.end()) {
      chosen_.erase(found);
    }
    publishForm();
    publishPicker();
    co_return nullptr;
  }
  if (action == "apply") co_return co_await apply();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> SpecialistForm::apply() {
  // A second press while a request runs, or an incomplete form, returns ok false without sending
  // anything.
  if (busy_ || !canApplyForReview(location_.city, description_, chosen_)) co_return json::object{{"ok", false}};
  busy_ = true;
  // Publishing busy here disables apply for as long as the request is in flight.
  publishForm();
  auto self = shared_from_this();
  json::array categories;
  for (const auto& name : chosen_) categories.push_back(json::string(name));
  json::object body{{"categories_list", std::move(categories)},
                    {"description", json::object{{"text", description_}}},
                    {"location", json::object{{"country", location_.country},
                                              {"state", location_.state},
                                              {"city", location_.city}}}};
  const bool create = mode_ == Mode::kCreate;
  // Named first: see CONVENTIONS on conditional expressions around co_await.
  std::string what = create ? "applying for a specialist card failed" : "editing the specialist card failed";
  const core::Method method = create ? core::Method::kPost : core::Method::kPatch;
  std::string path = create ? "/specialists/v1/card/create/" : "/specialists/v1/card/edit/";
  auto answer = co_await quietly(std::move(what), Api::kVelmora, method, std::move(path), std::move(body));
  // busy_ is cleared before the abort check so the flag never stays set after the request ends.
  busy_ = false;
  if (signal().aborted()) co_return json::object{{"ok", false}};
  if (!answer) {
    // Republishing after a failure brings back can_apply with the user's input kept.
    publishForm();
    co_return json::object{{"ok", false}};
  }
  if (create) {
    // These flags make the next create-mode load go straight to the waiting view.
    co_await ctx().store.write(keys::kIsSpecialist, true);
    co_await ctx().store.write(keys::kIsSpecialistApproved, false);
    // The server has accepted the application, so an abort still reports ok true.
    if (signal().aborted()) co_return json::object{{"ok", true}};
    // The form and picker are emptied before the waiting view takes over.
    location_ = {};
    description_.clear();
    chosen_.clear();
    picker_open_ = false;
    publishForm();
    publishPicker();
    showWaiting();
  } else {
    // The card is read again by the card screen; the stored copy would show the old one first.
    co_await ctx().store.erase(keys::kSpecialistCard);
    if (signal().aborted()) co_return json::object{{"ok", true}};
    replaceWith("/account/specialist");
  }
  co_return json::object{{"ok", true}};
}

// ---------------------------------------------------------------------------------------------------------
// DeleteSpecialist

DeleteSpecialist::DeleteSpecialist(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc)
    : ScreenBase(std::move(ex), publisher, cc, kDeleteSpecialistRoute) {}

void DeleteSpecialist::start() {
  setState("question", key("deletespecialist", "do_you_really_want_to_delete_your_specialist_card"));
  setState("no", key("deletespecialist", "no_i_ve_changed_my_mind"));
  setState("yes", key("deletespecialist", "yes"));
  setState("card", nullptr);
  setState("busy", false);
  run(load(), "loading the specialist card failed");
}

Task<void> DeleteSpecialist::load() {
  auto self = shared_from_this();
  // Same source order as the edit form: cached card first, server copy only when none is cached.
  auto card = co_await stored(keys::kSpecialistCard);
  const auto username = co_await storedText(keys::kUsername);
  if (signal().aborted()) co_return;
  if (!card.is_object()) {
    auto fetched = co_await quietly("loading the specialist card failed", Api::kVelmora, core::Method::kGet,
                                    "/specialists/v1/specialist/" + segment(username) + "/");
    // If both sources fail, the card stays null and only the question is shown.
    if (!fetched || signal().aborted()) co_return;
    card = std::move(*fetched);
  }
  setState("card", withPicture(cardView(card, defaultAvatar(settings())), "photo"));
}

Task<json::value> DeleteSpecialist::act(std::string action, json::value args) {
  if (action == "no") {
    // Navigates back only while still on the delete path, so a late "no" does not pull the user
    // off another page.
    if (app().currentPath() == "/account/specialist/delete") replaceWith("/account/specialist");
    co_return nullptr;
  }
  if (action == "yes") {
    // Guards against a second confirmation while the delete request is running.
    if (busy_) co_return json::object{{"ok", false}};
    busy_ = true;
    setState("busy", true);
    auto self = shared_from_this();
    auto answer = co_await quietly("deleting the specialist card failed", Api::kVelmora, core::Method::kDelete,
                                   "/specialists/v1/card/delete/");
    busy_ = false;
    // busy_ is cleared before the abort check; the published state is updated only for a live
    // screen.
    if (signal().aborted()) co_return json::object{{"ok", false}};
    setState("busy", false);
    if (!answer) co_return json::object{{"ok", false}};
    // Both flags and the cached card are cleared, so the other specialist screens stop showing the
    // deleted card.
    co_await ctx().store.write(keys::kIsSpecialist, false);
    co_await ctx().store.write(keys::kIsSpecialistApproved, false);
    co_await ctx().store.erase(keys::kSpecialistCard);
    // The delete has succeeded, so ok true is returned even when the screen is gone and no
    // navigation happens.
    if (!signal().aborted()) replaceWith("/account");
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
