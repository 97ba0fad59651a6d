/*
 * Implements three enterprise screens backed by the general API. EnterpriseForm serves both
 * creating and editing: it keeps text fields, avatar choice, switches and a root password locally,
 * republishes the whole form after each change, and apply uploads a picked avatar before posting
 * or patching. EnterpriseParticipants loads the enterprise for the user's rights and its info for
 * the participant list, offers the actions participantMenu allows, and a picker of stored contacts
 * to add. DeleteEnterprise shows the enterprise's age and participant count and deletes it on
 * confirmation.
 */
#include "account/screens/enterprise_forms.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"
#include "core/store/cipher_envelope.h"

namespace velmora::account {

namespace {

// Fallback picture for enterprises and participants without an avatar.
std::string defaultAvatar(const core::BuildSettings& settings) { return settings.resources_host + kDefaultAvatarPath; }

// Names kept in fields_; the root password is held apart in root_password_.
constexpr const char* kTextFields[] = {"name", "host", "description", "email", "access_point", "root_user"};

// Current Unix time in whole seconds, paired with the server's created_at to get the enterprise's
// age.
std::int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// CreateEnterprise / EditEnterprise

EnterpriseForm::EnterpriseForm(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                               core::ClientContext& cc, const core::ScreenArgs& args, AccountHooks hooks, Mode mode)
    : ScreenBase(std::move(ex), publisher, cc, mode == Mode::kCreate ? kCreateEnterpriseRoute : kEditEnterpriseRoute),
      hooks_(std::move(hooks)),
      mode_(mode),
      id_(textArg(args.params, "enterprise_id")) {
  // Every text field starts empty, so publish always sends all six and "input" accepts only these
  // names.
  for (const char* field : kTextFields) fields_[field] = "";
}

// The destructor wipes the root password before the string's memory is released.
EnterpriseForm::~EnterpriseForm() { forgetPassword(); }

void EnterpriseForm::forgetPassword() {
  // wipe overwrites the characters first, since clear alone only sets the size to zero and leaves
  // them in the buffer.
  if (!root_password_.empty()) core::wipe(root_password_.data(), root_password_.size());
  root_password_.clear();
}

void EnterpriseForm::start() {
  // Most labels come from the mode's group; the hint, deployment options and root-user labels
  // always come from "createenterprise".
  const std::string group = mode_ == Mode::kCreate ? "createenterprise" : "editenterprise";
  setState("mode", mode_ == Mode::kCreate ? "create" : "edit");
  setState("labels", json::object{{"name", key(group, "enterprise_name")},
                                  {"host", key(group, "enterprise_host")},
                                  {"description", key(group, "enterprise_description")},
                                  {"email", key(group, "contact_email")},
                                  {"avatar", key(group, "change_enterprise_avatar")},
                                  {"notifications", key(group, "allow_sending_of_detailed_push_notifications")},
                                  {"notifications_hint", key("createenterprise", "if_enabled_your_backend_will_pass_a_"
                                                                                 "little_bit_of_notification_context_"
                                                                                 "details_to_our_push_service")},
                                  {"additional", key("createenterprise", "additional_options")},
                                  {"help", key("createenterprise", "need_help_with_deployment")},
                                  {"access_point", key("createenterprise", "access_point")},
                                  {"root_user", key("createenterprise", "root_user")},
                                  {"root_user_password", key("createenterprise", "root_user_password")},
                                  {"invalid_host", key("createenterprise", "enter_a_valid_host_address")},
                                  {"take_photo", key("createenterprise", "take_a_photo")},
                                  {"choose", key("createenterprise", "choose_from_gallery")},
                                  {"apply", mode_ == Mode::kCreate ? key(group, "create") : key(group, "apply")}});
  publish();
  // Only edit mode fetches the existing record; create starts from the empty fields.
  if (mode_ == Mode::kEdit) run(load(), "loading an enterprise for editing failed");
}

Task<void> EnterpriseForm::load() {
  auto self = shared_from_this();
  auto record = co_await quietly("loading an enterprise failed", Api::kGeneral, core::Method::kGet,
                                 "/enterprise/v1/get/" + segment(id_) + "/");
  if (!record || signal().aborted()) co_return;
  const auto data = dataOf(std::move(*record));
  // Only these four fields are read from the record; access point and root user stay empty when
  // editing.
  fields_["name"] = textIn(data, "enterprise_name");
  fields_["host"] = textIn(data, "enterprise_host");
  fields_["description"] = textIn(data, "enterprise_description");
  fields_["email"] = textIn(data, "contact_email");
  avatar_ = textIn(data, "enterprise_avatar");
  notifications_ = flagIn(data, "is_notifications_full");
  publish();
}

void EnterpriseForm::publish() {
  json::object values;
  for (const auto& [name, value] : fields_) values[name] = value;
  const std::string host = normalizedBackendHost(fields_["host"]);
  // Creating defers to canCreateEnterprise with name, host and email; editing needs a non-blank
  // name and a valid normalized host.
  const bool can_apply = mode_ == Mode::kCreate
                             ? canCreateEnterprise(fields_["name"], fields_["host"], fields_["email"])
                             : !trimmed(fields_["name"]).empty() && !host.empty() && isBackendHost(host);
  setState("values", std::move(values));
  setState("notifications", notifications_);
  setState("help", help_);
  setState("password_typed", !root_password_.empty());
  // An empty host isn't flagged invalid, so an untouched field shows no error.
  setState("host_valid", host.empty() || isBackendHost(host));
  // A picked file previews first, then the current avatar, then the default picture.
  setState("avatar", json::object{{"url", picture_     ? previewOf(*picture_)
                                          : avatar_.empty() ? picture(defaultAvatar(settings()))
                                                            : picture(avatar_)}});
  // can_apply is false while busy; apply reads this published flag back as its guard.
  setState("can_apply", can_apply && !busy_);
  setState("busy", busy_);
}

Task<json::value> EnterpriseForm::act(std::string action, json::value args) {
  if (action == "input") {
    const auto field = textArg(args, "field");
    // The password never enters fields_ or the published values; the old one is wiped before the
    // new one is kept, and only whether one is typed is published.
    if (field == "root_user_password") {
      forgetPassword();
      root_password_ = textArg(args, "value");
    } else {
      auto found = fields_.find(field);
      if (found == fields_.end()) throw core::BridgeError("no such field: " + field);
      found->second = textArg(args, "value");
    }
    publish();
    co_return nullptr;
  }
  if (action == "toggle") {
    const auto field = textArg(args, "field");
    if (field == "notifications") {
      notifications_ = !notifications_;
    } else if (field == "help" && mode_ == Mode::kCreate) {
      help_ = !help_;
    } else {
      throw core::BridgeError("no such switch: " + field);
    }
    publish();
    co_return nullptr;
  }
  if (action == "avatar_pick") {
    try {
      auto file = pickedFileFrom(args);
      // A non-picture file throws before picture_ changes.
      if (!isImage(file)) throw core::BridgeError("the avatar must be a picture");
      picture_ = std::move(file);
    } catch (const std::length_error&) {
      toast("digitalid.digitalid.the_file_is_too_large");
      co_return json::object{{"ok", false}};
    } catch (const std::invalid_argument& e) {
      throw core::BridgeError(e.what());
    }
    publish();
    co_return json::object{{"ok", true}};
  }
  if (action == "avatar_reset") {
    picture_.reset();
    publish();
    co_return nullptr;
  }
  if (action == "apply") co_return co_await apply();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> EnterpriseForm::apply() {
  // Refuses a second apply while one runs, and any apply while the last publish found the values
  // unusable.
  if (busy_ || !state().at("can_apply").as_bool()) co_return json::object{{"ok", false}};
  busy_ = true;
  publish();
  auto self = shared_from_this();
  bool done = false;
  try {
    std::string avatar = avatar_;
    // A picked avatar is uploaded first and its URL replaces the current one; otherwise the
    // current avatar URL is sent unchanged.
    if (picture_) avatar = co_await uploadPicked(ctx(), hooks_.upload_dir, *picture_, signal());
    json::object body{{"enterprise_host", normalizedBackendHost(fields_["host"])},
                      {"enterprise_name", trimmed(fields_["name"])},
                      {"enterprise_description", fields_["description"]},
                      {"enterprise_avatar", avatar},
                      {"is_notifications_full", notifications_}};
    // Edit mode patches the update path; create switches below to a POST on the create path.
    std::string path = "/enterprise/v1/update/" + segment(id_) + "/";
    core::Method method = core::Method::kPatch;
    if (mode_ == Mode::kCreate) {
      body["contact_email"] = trimmed(fields_["email"]);
      body["help_with_deploy"] = help_;
      // Deployment details go only with help on, and each only when non-blank.
      if (help_) {
        if (!trimmed(fields_["access_point"]).empty()) body["access_point"] = trimmed(fields_["access_point"]);
        if (!trimmed(fields_["root_user"]).empty()) body["root_user"] = trimmed(fields_["root_user"]);
        if (!root_password_.empty()) body["root_user_password"] = root_password_;
      }
      path = "/enterprise/v1/create/";
      method = core::Method::kPost;
    }
    auto answer = co_await request(ctx(), signal(), Api::kGeneral, method, std::move(path), std::move(body));
    done = answer.has_value();
  } catch (...) {
    // Server failures are logged and end as ok false with the form kept; anything else clears
    // busy_ and propagates.
    if (!core::isServerFailure(std::current_exception())) {
      busy_ = false;
      throw;
    }
    logFailure(mode_ == Mode::kCreate ? std::string_view("creating an enterprise failed")
                                      : std::string_view("changing an enterprise failed"),
               std::current_exception());
  }
  busy_ = false;
  // On abort the outcome is returned without publishing or navigating.
  if (signal().aborted()) co_return json::object{{"ok", done}};
  if (!done) {
    publish();
    co_return json::object{{"ok", false}};
  }
  // After creating, the form is emptied and the password wiped before the enterprise list replaces
  // this screen; editing returns to the enterprise's own page.
  if (mode_ == Mode::kCreate) {
    for (auto& [name, value] : fields_) value.clear();
    forgetPassword();
    picture_.reset();
    notifications_ = help_ = false;
    publish();
    replaceWith("/account/enterprise");
  } else {
    replaceWith("/account/enterprise/" + segment(id_));
  }
  co_return json::object{{"ok", true}};
}

// ---------------------------------------------------------------------------------------------------------
// EnterpriseParticipants

EnterpriseParticipants::EnterpriseParticipants(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                               core::ClientContext& cc, const core::ScreenArgs& args)
    : ScreenBase(std::move(ex), publisher, cc, kEnterpriseParticipantsRoute),
      id_(textArg(args.params, "enterprise_id")) {}

void EnterpriseParticipants::start() {
  setState("title", key("enterprisedetails", "manage_participants"));
  setState("can_add", false);
  setState("picker", nullptr);
  // The list starts empty and can_add false until load knows the user's rights.
  listReset("rows", {});
  run(load(), "loading the enterprise participants failed");
}

Task<void> EnterpriseParticipants::load() {
  auto self = shared_from_this();
  username_ = co_await storedText(keys::kUsername);
  auto record = co_await quietly("loading an enterprise failed", Api::kGeneral, core::Method::kGet,
                                 "/enterprise/v1/get/" + segment(id_) + "/");
  if (!record || signal().aborted()) co_return;
  // rightsOf derives the stored user's creator and admin rights from the record; they decide
  // can_add and each participant's menu.
  rights_ = rightsOf(dataOf(std::move(*record)), username_);
  auto info = co_await quietly("loading the enterprise participants failed", Api::kGeneral, core::Method::kGet,
                               "/enterprise/v1/get/" + segment(id_) + "/info/");
  if (!info || signal().aborted()) co_return;
  const auto data = dataOf(std::move(*info));
  participants_.clear();
  json::array rows;
  int order = 0;
  if (const auto* list = data.is_object() ? data.as_object().if_contains("participants") : nullptr;
      list && list->is_array()) {
    for (const auto& p : list->as_array()) {
      Participant participant{textIn(p, "username"), flagIn(p, "is_admin"), flagIn(p, "is_creator")};
      // Entries without a username are skipped, since the username is both the row key and how
      // menu finds the participant.
      if (participant.username.empty()) continue;
      const auto avatar = textIn(p, "avatar");
      rows.push_back(json::object{{"key", participant.username},
                                  {"username", "@" + participant.username},
                                  {"name", joinNames({textIn(p, "first_name"), textIn(p, "last_name")})},
                                  {"avatar", picture(avatar.empty() ? defaultAvatar(settings()) : avatar)},
                                  {"admin", participant.is_admin},
                                  {"creator", participant.is_creator},
                                  {"order", order++}});
      // participants_ matches the rows one to one, in the same order.
      participants_.push_back(std::move(participant));
    }
  }
  listReset("rows", std::move(rows));
  setState("can_add", rights_.creator || rights_.admin);
}

void EnterpriseParticipants::publishPicker() {
  if (!picker_open_) {
    setState("picker", nullptr);
    return;
  }
  json::array rows;
  // Rows follow contacts_ order; picked marks the usernames toggled on.
  for (const auto& username : contacts_) {
    rows.push_back(json::object{{"key", username}, {"username", "@" + username}, {"picked", picked_.contains(username)}});
  }
  setState("picker", json::object{{"rows", std::move(rows)},
                                  {"done", key("enterpriseparticipants", "done")},
                                  {"cancel", key("enterpriseparticipants", "cancel")}});
}

Task<json::value> EnterpriseParticipants::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  const auto text = [](std::string_view name) { return key("enterpriseparticipants", name); };
  if (action == "menu") {
    // The sheet's replies carry no username, so the remove, make-admin and profile branches act on
    // menu_user_.
    menu_user_ = textArg(args, "username");
    for (const auto& participant : participants_) {
      // An unknown username shows no sheet.
      if (participant.username != menu_user_) continue;
      json::array buttons;
      // participantMenu decides which entries appear and in what order; each name maps to one
      // button.
      for (const auto& entry : participantMenu(rights_, participant, username_)) {
        if (entry == "profile") buttons.push_back(button(text("view_user_profile"), "profile"));
        if (entry == "remove") buttons.push_back(button(text("remove_from_enterprise"), "remove", "destructive"));
        if (entry == "make_admin") buttons.push_back(button(text("make_admin"), "make_admin"));
        if (entry == "remove_admin") buttons.push_back(button(text("remove_admin_rights"), "remove_admin"));
        if (entry == "cancel") buttons.push_back(button(text("cancel"), "", "cancel"));
      }
      sheet(text("actions_for_the_enterprise_participant"), std::move(buttons));
    }
    co_return nullptr;
  }
  if (action == "profile" && !menu_user_.empty()) {
    go("/user/" + segment(menu_user_));
    co_return nullptr;
  }
  if (action == "remove" || action == "make_admin" || action == "remove_admin") {
    // The permission is checked again against the current list, so a reply after a reload that
    // changed rights or removed the user is refused.
    const Participant* participant = nullptr;
    for (const auto& p : participants_) {
      if (p.username == menu_user_) participant = &p;
    }
    if (participant == nullptr) co_return json::object{{"ok", false}};
    const auto allowed = participantMenu(rights_, *participant, username_);
    if (std::find(allowed.begin(), allowed.end(), action) == allowed.end()) co_return json::object{{"ok", false}};
    // Each change is a GET on /enterprise/v1/<verb>/<enterprise>/<user>/, with the verb picked
    // from the action.
    const char* verb = action == "remove" ? "remove-user" : action == "make_admin" ? "set-user-admin" : "remove-user-admin";
    std::string path = std::string("/enterprise/v1/") + verb + "/" + segment(id_) + "/" + segment(menu_user_) + "/";
    auto answer = co_await quietly("changing an enterprise participant failed", Api::kGeneral, core::Method::kGet,
                                   std::move(path));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // The list is reloaded after a change rather than edited locally.
    co_await load();
    co_return json::object{{"ok", true}};
  }
  if (action == "add") {
    // Only the creator or an admin can add, matching can_add.
    if (!(rights_.creator || rights_.admin)) co_return json::object{{"ok", false}};
    const auto contacts = co_await stored(keys::kVelmoraContacts);
    if (signal().aborted()) co_return nullptr;
    contacts_.clear();
    if (contacts.is_array()) {
      for (const auto& entry : contacts.as_array()) {
        auto username = textIn(entry, "username");
        const bool present = std::any_of(participants_.begin(), participants_.end(),
                                         [&](const Participant& p) { return p.username == username; });
        // The picker leaves out blank entries, the user themself and anyone already a participant.
        if (!username.empty() && username != username_ && !present) contacts_.push_back(std::move(username));
      }
    }
    // With nobody to add, an alert says so and the picker stays closed.
    if (contacts_.empty()) {
      app().alert(json::object{{"message", text("you_do_not_have_any_saved_velmora_contacts")},
                               {"buttons", json::array{json::object{{"text", "components.confirm-action.ok"}}}}});
      co_return json::object{{"ok", false}};
    }
    picked_.clear();
    picker_open_ = true;
    publishPicker();
    co_return json::object{{"ok", true}};
  }
  if (action == "pick") {
    const auto username = textArg(args, "username");
    if (std::find(contacts_.begin(), contacts_.end(), username) == contacts_.end()) co_return nullptr;
    // Toggles a pick: erase returns 1 for an already picked name, otherwise the name is inserted.
    if (!picked_.erase(username)) picked_.insert(username);
    publishPicker();
    co_return nullptr;
  }
  if (action == "picker_close") {
    picker_open_ = false;
    publishPicker();
    co_return nullptr;
  }
  if (action == "done") {
    if (!picker_open_ || picked_.empty()) co_return json::object{{"ok", false}};
    json::array users;
    for (const auto& username : picked_) users.push_back(json::string(username));
    std::string path = "/enterprise/v1/add-users/" + segment(id_) + "/";
    json::object body{{"users_to_add", std::move(users)}};  // named: see CONVENTIONS
    auto answer = co_await quietly("adding enterprise participants failed", Api::kGeneral, core::Method::kPost,
                                   std::move(path), std::move(body));
    // On failure the picker stays open with its picks, so "done" can be sent again.
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    picker_open_ = false;
    publishPicker();
    co_await load();
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// DeleteEnterprise

DeleteEnterprise::DeleteEnterprise(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, const core::ScreenArgs& args)
    : ScreenBase(std::move(ex), publisher, cc, kDeleteEnterpriseRoute), id_(textArg(args.params, "enterprise_id")) {}

void DeleteEnterprise::start() {
  setState("question", key("deleteenterprise", "are_you_sure_you_want_to_delete_this_enterprise"));
  setState("no", key("deleteenterprise", "no_i_ve_changed_my_mind"));
  setState("yes", key("deleteenterprise", "yes"));
  setState("labels", json::object{{"host", key("enterprisedetails", "enterprise_host")},
                                  {"description", key("enterprisedetails", "enterprise_description")},
                                  {"participants", key("enterprisedetails", "participants")},
                                  {"exists_for", key("deleteenterprise", "exists_for")}});
  // record stays null until load has the enterprise.
  setState("record", nullptr);
  setState("busy", false);
  run(load(), "loading an enterprise failed");
}

Task<void> DeleteEnterprise::load() {
  auto self = shared_from_this();
  auto record = co_await quietly("loading an enterprise failed", Api::kGeneral, core::Method::kGet,
                                 "/enterprise/v1/get/" + segment(id_) + "/");
  // The enterprise itself is required; a failed info call only makes age and participant count
  // zero.
  if (!record || signal().aborted()) co_return;
  auto info = co_await quietly("loading an enterprise's details failed", Api::kGeneral, core::Method::kGet,
                               "/enterprise/v1/get/" + segment(id_) + "/info/");
  if (signal().aborted()) co_return;
  const auto data = dataOf(std::move(*record));
  const auto details = info ? dataOf(std::move(*info)) : json::value(json::object{});
  const auto created = intArg(details, "created_at").value_or(0);
  const auto participants = intArg(details, "participants_count").value_or(0);
  // enterpriseAge turns the span into a count and a unit key, looked up in the "deleteenterprise"
  // group.
  const Age age = enterpriseAge(created, nowSeconds());
  setState("record", json::object{{"name", textIn(data, "enterprise_name")},
                                  {"host", textIn(data, "enterprise_host")},
                                  {"description", textIn(data, "enterprise_description")},
                                  {"participants", participants},
                                  {"age", age.count},
                                  {"age_unit", key("deleteenterprise", age.unit)}});
}

Task<json::value> DeleteEnterprise::act(std::string action, json::value args) {
  if (action == "no") {
    // Declining returns to the enterprise's page in place of this screen.
    replaceWith("/account/enterprise/" + segment(id_));
    co_return nullptr;
  }
  if (action == "yes") {
    if (busy_) co_return json::object{{"ok", false}};
    busy_ = true;
    setState("busy", true);
    auto self = shared_from_this();
    auto answer = co_await quietly("deleting an enterprise failed", Api::kGeneral, core::Method::kDelete,
                                   "/enterprise/v1/delete/" + segment(id_) + "/");
    // busy_ drops before the abort check, so an aborted call doesn't leave the guard set; only the
    // published busy state is skipped then.
    busy_ = false;
    if (signal().aborted()) co_return json::object{{"ok", false}};
    setState("busy", false);
    if (!answer) co_return json::object{{"ok", false}};
    // After deletion the enterprise's page is gone, so the enterprise list replaces this screen.
    replaceWith("/account/enterprise");
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
