/*
 * Runs the profile-editing screen. load reads the stored profile and contact lists into fields_,
 * where each field keeps its edited value beside the value it started from, and publishFields and
 * publishLists turn that into screen state. act dispatches the view's actions. Applying the avatar
 * or a general field sends the whole profile in one PATCH. Main and extra contact points first get
 * a request that returns a verify_id, then a code dialog; confirmCode sends the code, and only
 * after that are the store, fields and lists changed. Most steps after an await check
 * signal().aborted() before touching state.
 */
#include "account/screens/account_settings.h"

#include <algorithm>
#include <boost/json.hpp>

#include "account/profile_rules.h"
#include "core/bridge/bridge.h"
#include "core/media/picture_edit.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

// Every view text on this screen is a key built within this group.
constexpr std::string_view kGroup = "accountsettings";
json::string text(std::string_view name) { return key(kGroup, name); }

// Fields that applyProfile saves together, so applying any one of them sends all of them.
constexpr const char* kGeneral[] = {"first_name", "last_name", "third_name", "timezone", "week_start"};
constexpr const char* kMain[] = {"main_email", "main_phone"};
// Input-only fields for adding an extra contact point; they have no stored value and start empty.
constexpr const char* kNew[] = {"new_email", "new_phone"};

// Any kind other than e-mail is treated as a phone.
std::string mainField(ContactPoint kind) { return kind == ContactPoint::kEmail ? "main_email" : "main_phone"; }
std::string newField(ContactPoint kind) { return kind == ContactPoint::kEmail ? "new_email" : "new_phone"; }
const char* mainKey(ContactPoint kind) { return kind == ContactPoint::kEmail ? keys::kMainEmail : keys::kMainPhone; }

// A missing or unknown "kind" gives nullopt, which the callers in act turn into a BridgeError.
std::optional<ContactPoint> kindArg(const json::value& args) {
  const auto kind = textArg(args, "kind");
  if (kind == "email") return ContactPoint::kEmail;
  if (kind == "phone") return ContactPoint::kPhone;
  return std::nullopt;
}

// Stored values can be strings or integers, so week_start stored as 3 becomes "3"; null and every
// other type become an empty string.
std::string valueText(const json::value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_int64()) return std::to_string(v.as_int64());
  return {};
}

// Only ASCII a-z are raised, so other bytes, including multibyte UTF-8, pass through unchanged;
// used for extra-email codes.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

AccountSettings::AccountSettings(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kAccountSettingsRoute), hooks_(std::move(hooks)) {}

// Weekday choices are numbered from 1, so the first weekday key gets the value "1". This matches
// the '1'..'7' check in "input". A null code_dialog means no dialog is open, and loaded stays
// false until load finishes.
void AccountSettings::start() {
  setState("title", text("edit_profile"));
  json::array weekdays;
  for (std::size_t i = 0; i < weekdayKeys().size(); ++i) {
    weekdays.push_back(json::object{{"value", std::to_string(i + 1)}, {"label", weekdayKeys()[i]}});
  }
  json::array zones;
  for (const auto& zone : timezoneChoices()) zones.push_back(json::string(zone));
  setState("choices", json::object{{"timezones", std::move(zones)}, {"weekdays", std::move(weekdays)}});
  setState("code_dialog", nullptr);
  setState("busy", false);
  setState("loaded", false);
  run(load(), "loading the profile for editing failed");
}

Task<void> AccountSettings::load() {
  // Holds a shared reference so the screen outlives the suspended coroutine.
  auto self = shared_from_this();
  auto emails = co_await stored(keys::kExtraEmails);
  auto phones = co_await stored(keys::kExtraPhones);
  std::map<std::string, std::string> values;
  for (const auto& [field, stored_key] :
       std::initializer_list<std::pair<const char*, const char*>>{{"first_name", keys::kFirstName},
                                                                  {"last_name", keys::kLastName},
                                                                  {"third_name", keys::kThirdName},
                                                                  {"timezone", keys::kTimezone},
                                                                  {"week_start", keys::kWeekStart},
                                                                  {"main_email", keys::kMainEmail},
                                                                  {"main_phone", keys::kMainPhone}}) {
    // Values are gathered in a local map so that fields_ changes only after the abort check below.
    values[field] = valueText(co_await stored(stored_key));
  }
  avatar_ = co_await storedText(keys::kAvatar);
  // On abort nothing is replaced, and the previous fields and lists stay published.
  if (signal().aborted()) co_return;
  // A stored value that is not an array gives an empty list.
  emails_ = emails.is_array() ? emails.as_array() : json::array{};
  phones_ = phones.is_array() ? phones.as_array() : json::array{};
  fields_.clear();
  // Value and initial start equal, so no field shows an apply button right after loading.
  for (auto& [field, value] : values) fields_[field] = {value, value};
  for (const char* field : kNew) fields_[field] = {"", ""};
  // A picked but unsaved avatar is dropped on every reload.
  picture_.reset();
  publishFields();
  publishLists();
  setState("loaded", true);
}

void AccountSettings::publishFields() {
  json::object fields;
  for (const auto& [name, value] : fields_) {
    // A field can be applied when its value differs from its initial, e.g. first_name {"Anna",
    // "Ann"}; the new_* fields instead need non-blank input. While busy_ is set, every apply flag
    // is false.
    bool apply = value.first != value.second;
    if (name == "new_email" || name == "new_phone") apply = !trimmed(value.first).empty();
    fields[name] = json::object{{"value", value.first}, {"apply", apply && !busy_}};
  }
  setState("fields", std::move(fields));
  // With no stored avatar, the default path on the resources host is shown. preview is present
  // only while a picked picture waits to be saved.
  setState("avatar", json::object{{"url", picture(avatar_.empty() ? settings().resources_host + kDefaultAvatarPath : avatar_)},
                                  {"preview", picture_ ? json::value(previewOf(*picture_)) : json::value(nullptr)},
                                  {"apply", picture_.has_value() && !busy_}});
  setState("busy", busy_);
}

void AccountSettings::publishLists() {
  // Both lists are replaced whole from the current arrays.
  listReset("emails", contactRows(emails_, ContactPoint::kEmail));
  listReset("phones", contactRows(phones_, ContactPoint::kPhone));
}

// Actions not handled here fall through to ViewModel::act at the end.
Task<json::value> AccountSettings::act(std::string action, json::value args) {
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "input") {
    const auto field = textArg(args, "field");
    auto found = fields_.find(field);
    // fields_ is filled only by load, so "input" before loading finishes throws for every field.
    if (found == fields_.end()) throw core::BridgeError("no such field: " + field);
    std::string value = textArg(args, "value");
    // A refused timezone or week_start leaves the field unchanged and publishes nothing.
    // week_start must be one digit from 1 to 7, so "8" and "10" are refused.
    if (field == "timezone" && !isTimezoneChoice(value)) co_return json::object{{"ok", false}};
    if (field == "week_start" && (value.size() != 1 || value[0] < '1' || value[0] > '7')) {
      co_return json::object{{"ok", false}};
    }
    // Only the edited value changes; the initial stays, which is what makes the apply flag appear.
    found->second.first = std::move(value);
    publishFields();
    co_return json::object{{"ok", true}};
  }
  if (action == "apply") {
    const auto field = textArg(args, "field");
    // The avatar and every general field share the single profile save.
    if (field == "avatar" || std::find(std::begin(kGeneral), std::end(kGeneral), field) != std::end(kGeneral)) {
      co_return co_await applyProfile();
    }
    if (field == "main_email") co_return co_await changeMain(ContactPoint::kEmail);
    if (field == "main_phone") co_return co_await changeMain(ContactPoint::kPhone);
    if (field == "new_email") co_return co_await addExtra(ContactPoint::kEmail);
    if (field == "new_phone") co_return co_await addExtra(ContactPoint::kPhone);
    // Any other field name throws.
    throw core::BridgeError("nothing to apply for " + field);
  }
  if (action == "avatar_pick") {
    PickedFile picked;
    std::optional<core::PictureCrop> crop;
    // pickedFileFrom reports a file that is too large with length_error, which only shows a toast.
    // Other bad input comes as invalid_argument and becomes a BridgeError. The crop is read from
    // "crop" only when args is an object.
    try {
      picked = pickedFileFrom(args);
      const auto* object = args.if_object();
      crop = core::pictureCropFrom(object ? object->if_contains("crop") : nullptr);
    } catch (const std::length_error&) {
      toast("digitalid.digitalid.the_file_is_too_large");
      co_return json::object{{"ok", false}};
    } catch (const std::invalid_argument& e) {
      throw core::BridgeError(e.what());
    }
    if (!isImage(picked)) throw core::BridgeError("the avatar must be a picture");
    // Cut to the editor's frame and written at the avatar width, off the loop; a file that is no readable
    // picture is refused before anything is shown or sent.
    std::function<core::EditedPicture()> edit = [bytes = std::move(picked.bytes), crop] {
      return core::editPicture(bytes, crop, core::kEditedPictureWidth);
    };
    core::EditedPicture edited;
    try {
      // The edit runs on the worker pool; invalid_argument from it means the bytes are not a
      // readable picture.
      edited = co_await ctx().workers.run(std::move(edit));
    } catch (const std::invalid_argument&) {
      // An aborted screen shows no toast.
      if (signal().aborted()) co_return json::object{{"ok", false}};
      toast("accountsettings.accountsettings.this_picture_cannot_be_read");
      co_return json::object{{"ok", false}};
    }
    if (signal().aborted()) co_return json::object{{"ok", false}};
    // The picked name keeps its stem and takes the edited extension: "me.heic" edited to extension
    // "jpg" gives "me.jpg", and "photo" with no dot gives "photo.jpg".
    const auto dot = picked.name.rfind('.');
    picture_ = PickedFile{(dot == std::string::npos ? picked.name : picked.name.substr(0, dot)) + "." + edited.extension,
                          edited.type, std::move(edited.bytes)};
    publishFields();
    co_return json::object{{"ok", true}};
  }
  if (action == "avatar_reset") {
    // Only the picked picture is dropped; the stored avatar_ stays.
    picture_.reset();
    publishFields();
    co_return nullptr;
  }
  if (action == "delete_main") {
    const auto kind = kindArg(args);
    if (!kind) throw core::BridgeError("delete_main needs {kind}");
    co_return co_await deleteMain(*kind);
  }
  // Both actions need a kind; the value is taken from args as given.
  if (action == "delete_extra" || action == "verify_extra") {
    const auto kind = kindArg(args);
    if (!kind) throw core::BridgeError(action + " needs {kind, value}");
    if (action == "verify_extra") co_return co_await verifyExtra(*kind, textArg(args, "value"));
    co_return co_await deleteExtra(*kind, textArg(args, "value"), false);
  }
  if (action == "delete_extra_confirmed") {
    // Proceeds only if deleteExtra stored a question. Resetting it first means a second tap finds
    // nothing and returns ok false. Passing confirmed=true skips asking again.
    if (!delete_asked_) co_return json::object{{"ok", false}};
    auto [kind, value] = *delete_asked_;
    delete_asked_.reset();
    co_return co_await deleteExtra(kind, std::move(value), true);
  }
  if (action == "code_input") {
    // Ignored while no code dialog is pending.
    if (pending_ == Pending::kNone) co_return nullptr;
    code_ = textArg(args, "value");
    // Extra-email codes are raised to upper case; every other code is kept as typed.
    if (pending_ == Pending::kExtraEmail) code_ = upper(std::move(code_));
    // code_dialog is an object here because pending_ is set only by openCodeDialog, which
    // publishes it.
    auto dialog = state().at("code_dialog").as_object();
    dialog["value"] = code_;
    setState("code_dialog", std::move(dialog));
    co_return nullptr;
  }
  if (action == "code_cancel") {
    // The stale verify_id and target are left in place; the next openCodeDialog replaces them.
    pending_ = Pending::kNone;
    code_.clear();
    setState("code_dialog", nullptr);
    co_return nullptr;
  }
  if (action == "code_verify") co_return co_await confirmCode();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> AccountSettings::applyProfile() {
  // A second save while one is running returns ok false at once. Publishing straight away greys
  // out every apply flag.
  if (busy_) co_return json::object{{"ok", false}};
  busy_ = true;
  publishFields();
  json::value done = json::object{{"ok", false}};
  try {
    std::string avatar = avatar_;
    // A picked picture is uploaded first and its result replaces the avatar sent. An upload
    // failure ends in the catch below.
    if (picture_) avatar = co_await uploadPicked(ctx(), hooks_.upload_dir, *picture_, signal());
    // Text that is not a number leaves week_start at 1; "3" gives 3.
    int week = 1;
    try {
      week = std::stoi(fields_["week_start"].first);
    } catch (const std::exception&) {
    }
    // No avatar at all is sent as null.
    json::object body{{"avatar", avatar.empty() ? json::value(nullptr) : json::value(avatar)},
                      {"timezone", fields_["timezone"].first},
                      {"week_start", week},
                      {"first_name", fields_["first_name"].first},
                      {"last_name", fields_["last_name"].first},
                      {"third_name", fields_["third_name"].first}};
    auto answer = co_await request(ctx(), signal(), Api::kVelmora, core::Method::kPatch, "/account/v1/info/edit/",
                                   std::move(body));
    // With no answer or an abort, done stays ok false and only busy_ is cleared below.
    if (answer && !signal().aborted()) {
      const json::value record = dataOf(std::move(*answer));
      // The store follows what the server answered, never the fields.
      for (const auto& [member, stored_key] :
           std::initializer_list<std::pair<const char*, const char*>>{{"avatar", keys::kAvatar},
                                                                      {"first_name", keys::kFirstName},
                                                                      {"last_name", keys::kLastName},
                                                                      {"third_name", keys::kThirdName},
                                                                      {"main_email", keys::kMainEmail},
                                                                      {"main_phone", keys::kMainPhone},
                                                                      {"timezone", keys::kTimezone},
                                                                      {"week_start", keys::kWeekStart}}) {
        // Only members present in the server's record are written; absent ones keep their stored
        // value.
        const auto* value = record.is_object() ? record.as_object().if_contains(member) : nullptr;
        if (value) co_await ctx().store.write(stored_key, *value);
      }
      if (signal().aborted()) co_return done;
      avatar_ = textIn(record, "avatar");
      // Each general field takes the server's value where there is one, otherwise keeps its input.
      // Its initial is then set equal to it, so every apply flag clears.
      for (const char* field : kGeneral) {
        const auto* value = record.is_object() ? record.as_object().if_contains(field) : nullptr;
        auto& entry = fields_[field];
        if (value) entry.first = valueText(*value);
        entry.second = entry.first;
      }
      picture_.reset();
      done = json::object{{"ok", true}};
      // Waits kProfileRebuildDelay (one second) before returning, with busy_ still set, so no new
      // save can start meanwhile.
      co_await core::sleepFor(kProfileRebuildDelay);
    }
  } catch (...) {
    // busy_ is cleared before any failure other than a server failure propagates. A server failure
    // is only logged, and the result stays ok false.
    if (!core::isServerFailure(std::current_exception())) {
      busy_ = false;
      throw;
    }
    logFailure("saving the profile failed", std::current_exception());
  }
  busy_ = false;
  // An aborted screen gets no further state.
  if (!signal().aborted()) publishFields();
  co_return done;
}

// A main contact point is not changed here. The POST only asks for a code, and the store and field
// change in confirmCode once the code is accepted.
Task<json::value> AccountSettings::changeMain(ContactPoint kind) {
  const std::string field = mainField(kind);
  const std::string value = trimmed(fields_[field].first);
  // Blank input returns ok false without a toast; input that does not look like the kind shows a
  // toast.
  if (value.empty()) co_return json::object{{"ok", false}};
  if (!looksLike(kind, value)) {
    toast(kind == ContactPoint::kEmail ? "accountsettings.accountsettings.enter_a_valid_email_address"
                                       : "accountsettings.accountsettings.enter_a_valid_phone_number");
    co_return json::object{{"ok", false}};
  }
  json::object body;
  // E-mail is sent under "main_email", but a phone under "phone".
  body[kind == ContactPoint::kEmail ? "main_email" : "phone"] = value;
  try {
    auto answer = co_await request(ctx(), signal(), Api::kVelmora, core::Method::kPost,
                                   "/account/v1/add-" + std::string(contactWord(kind)) + "/", std::move(body));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    // The answer's verify_id ties the later code to this request, and the trimmed value becomes
    // the dialog's target.
    openCodeDialog(kind == ContactPoint::kEmail ? Pending::kMainEmail : Pending::kMainPhone,
                   textIn(*answer, "verify_id"), value);
    co_return json::object{{"ok", true}};
  } catch (const core::ApiError& e) {
    // 400 means the address or number is taken, and 500 or above is a server error. Other statuses
    // are only logged. Every ApiError ends in ok false.
    if (e.status() == 400) {
      toast(kind == ContactPoint::kEmail ? "accountsettings.accountsettings.email_already_taken"
                                         : "accountsettings.accountsettings.phone_number_already_taken");
    } else if (e.status() >= 500) {
      toast("accountsettings.accountsettings.internal_server_error_please_try_again_later");
    }
    logFailure("changing the main contact point failed", std::current_exception());
  } catch (...) {
    // Any failure other than a server failure propagates unchanged.
    if (!core::isServerFailure(std::current_exception())) throw;
    logFailure("changing the main contact point failed", std::current_exception());
  }
  co_return json::object{{"ok", false}};
}

Task<json::value> AccountSettings::deleteMain(ContactPoint kind) {
  const std::string field = mainField(kind);
  // An empty initial means no main contact point is confirmed yet, so no request is sent.
  if (fields_[field].second.empty()) {
    // Nothing confirmed yet: only the input is cleared.
    fields_[field].first.clear();
    publishFields();
    co_return json::object{{"ok", true}};
  }
  auto answer = co_await quietly("deleting the main contact point failed", Api::kVelmora, core::Method::kDelete,
                                 "/account/v1/main-" + std::string(contactWord(kind)) + "/delete/");
  if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
  // After the server deletes it, the stored main contact point becomes an empty string, and both
  // value and initial are cleared.
  co_await ctx().store.write(mainKey(kind), "");
  if (signal().aborted()) co_return json::object{{"ok", false}};
  fields_[field] = {"", ""};
  publishFields();
  co_return json::object{{"ok", true}};
}

// Validation and error toasts follow changeMain. On success, the server's entry is appended to the
// list and saved, the input is cleared, and a code dialog opens for the new entry.
Task<json::value> AccountSettings::addExtra(ContactPoint kind) {
  const std::string field = newField(kind);
  const std::string value = trimmed(fields_[field].first);
  if (value.empty()) co_return json::object{{"ok", false}};
  if (!looksLike(kind, value)) {
    toast(kind == ContactPoint::kEmail ? "accountsettings.accountsettings.enter_a_valid_email_address"
                                       : "accountsettings.accountsettings.enter_a_valid_phone_number");
    co_return json::object{{"ok", false}};
  }
  json::object body;
  body[contactWord(kind)] = value;
  std::optional<json::value> answer;
  try {
    answer = co_await request(ctx(), signal(), Api::kVelmora, core::Method::kPost,
                              "/account/v1/add-extra-" + std::string(contactWord(kind)) + "/", std::move(body));
  } catch (const core::ApiError& e) {
    if (e.status() >= 500) {
      toast("accountsettings.accountsettings.internal_server_error_please_try_again_later");
    } else if (e.status() == 400) {
      toast(kind == ContactPoint::kEmail ? "accountsettings.accountsettings.email_already_taken"
                                         : "accountsettings.accountsettings.phone_number_already_taken");
    }
    logFailure("adding a contact point failed", std::current_exception());
    co_return json::object{{"ok", false}};
  } catch (...) {
    if (!core::isServerFailure(std::current_exception())) throw;
    logFailure("adding a contact point failed", std::current_exception());
    co_return json::object{{"ok", false}};
  }
  // An answer that is not an object is refused, and nothing is stored.
  if (!answer || !answer->is_object() || signal().aborted()) co_return json::object{{"ok", false}};
  json::object entry = answer->as_object();
  // If the server's entry leaves out the contact point itself, the typed value is filled in so
  // findEntry can match it later.
  if (!entry.contains(contactWord(kind))) entry[contactWord(kind)] = value;
  list(kind).push_back(entry);
  // The store write takes a copy, so list(kind) stays intact.
  json::value copy = list(kind);
  co_await ctx().store.write(extraListKey(kind), std::move(copy));
  if (signal().aborted()) co_return json::object{{"ok", false}};
  fields_[field] = {"", ""};
  publishFields();
  publishLists();
  openCodeDialog(kind == ContactPoint::kEmail ? Pending::kExtraEmail : Pending::kExtraPhone,
                 textIn(entry, "verify_id"), value);
  co_return json::object{{"ok", true}};
}

Task<json::value> AccountSettings::verifyExtra(ContactPoint kind, std::string value) {
  // The entry is found by its value in the list of that kind; an unknown value returns ok false.
  const auto* entry = findEntry(list(kind), kind, value);
  if (entry == nullptr) co_return json::object{{"ok", false}};
  std::string verify_id = textIn(*entry, "verify_id");
  // An e-mail reuses the verify_id already in its entry. A phone's new verify_id is saved into the
  // entry and the store before the dialog opens.
  if (kind == ContactPoint::kPhone) {
    // A phone's code is sent again first, under a new verify_id.
    json::object body{{"phone", value}};  // named: see CONVENTIONS
    auto answer = co_await quietly("sending the phone code again failed", Api::kVelmora, core::Method::kPost,
                                   "/account/v1/add-extra-phone/resend/", std::move(body));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
    verify_id = textIn(*answer, "verify_id");
    setVerifyId(list(kind), kind, value, verify_id);
    json::value copy = list(kind);
    co_await ctx().store.write(extraListKey(kind), std::move(copy));
    if (signal().aborted()) co_return json::object{{"ok", false}};
  }
  openCodeDialog(kind == ContactPoint::kEmail ? Pending::kExtraEmail : Pending::kExtraPhone, std::move(verify_id),
                 std::move(value));
  co_return json::object{{"ok", true}};
}

Task<json::value> AccountSettings::deleteExtra(ContactPoint kind, std::string value, bool confirmed) {
  const auto* entry = findEntry(list(kind), kind, value);
  if (entry == nullptr) co_return json::object{{"ok", false}};
  // Only verified entries need confirming. The question is remembered in delete_asked_, and the
  // alert's confirm button sends "delete_extra_confirmed" back to this screen by name(). An
  // unverified entry is deleted at once.
  if (!confirmed && flagIn(*entry, "is_verified")) {
    delete_asked_ = std::make_pair(kind, value);
    app().alert(json::object{
        {"message", kind == ContactPoint::kEmail ? text("are_you_sure_you_want_to_delete_this_email")
                                                 : text("are_you_sure_you_want_to_delete_this_phone")},
        {"screen", name()},
        {"buttons", json::array{json::object{{"text", text("cancel")}, {"role", "cancel"}},
                                json::object{{"text", text("confirm")}, {"action", "delete_extra_confirmed"}}}}});
    co_return json::object{{"ok", true}, {"asked", true}};
  }
  json::object body;
  body[contactWord(kind)] = value;
  auto answer = co_await quietly("deleting a contact point failed", Api::kVelmora, core::Method::kPost,
                                 "/account/v1/extra-" + std::string(contactWord(kind)) + "/delete/",
                                 std::move(body));
  if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
  // The entry leaves the local list and the store only after the server accepted the delete.
  removeEntry(list(kind), kind, value);
  json::value copy = list(kind);
  co_await ctx().store.write(extraListKey(kind), std::move(copy));
  if (signal().aborted()) co_return json::object{{"ok", false}};
  publishLists();
  co_return json::object{{"ok", true}};
}

void AccountSettings::openCodeDialog(Pending pending, std::string verify_id, std::string target) {
  // Opening a dialog replaces any pending one, and any code typed so far is dropped.
  pending_ = pending;
  pending_verify_id_ = std::move(verify_id);
  pending_target_ = std::move(target);
  code_.clear();
  const bool email = pending == Pending::kMainEmail || pending == Pending::kExtraEmail;
  // The header depends on which kind of confirmation is pending; the message depends only on
  // whether it is an e-mail.
  const char* header = pending == Pending::kMainEmail   ? "verify_your_main_email"
                       : pending == Pending::kMainPhone ? "verify_your_main_phone_number"
                       : pending == Pending::kExtraEmail ? "verify_your_extra_email"
                                                         : "verify_your_extra_phone_number";
  setState("code_dialog",
           json::object{{"header", text(header)},
                        {"title", text("enter_the_confimation_code")},
                        {"message", email ? text("we_sent_you_a_confirmation_code_to_the_email_address_you_"
                                                 "specified_please_enter_it_below")
                                          : text("we_sent_you_a_confirmation_code_to_the_phone_number_you_"
                                                 "specified_please_enter_it_below")},
                        {"label", text("enter_the_code")},
                        {"target", pending_target_},
                        {"value", ""},
                        {"cancel", text("cancel")},
                        {"verify", text("verify")}});
}

Task<json::value> AccountSettings::confirmCode() {
  // Without a pending dialog or with an empty code, nothing is sent.
  if (pending_ == Pending::kNone || code_.empty()) co_return json::object{{"ok", false}};
  // pending_ is copied because another dialog may be opened or cancelled while the request is
  // awaited.
  const Pending pending = pending_;
  const bool main = pending == Pending::kMainEmail || pending == Pending::kMainPhone;
  const ContactPoint kind =
      pending == Pending::kMainEmail || pending == Pending::kExtraEmail ? ContactPoint::kEmail : ContactPoint::kPhone;
  const std::string path = main ? "/account/v1/add-" + std::string(contactWord(kind)) + "/confirm/"
                                : "/account/v1/add-extra-" + std::string(contactWord(kind)) + "/confirm/";
  json::object body{{"verify_id", pending_verify_id_}, {"verify_token", code_}};
  try {
    auto answer = co_await request(ctx(), signal(), Api::kVelmora, core::Method::kPost, path, std::move(body));
    if (!answer || signal().aborted()) co_return json::object{{"ok", false}};
  } catch (const core::ApiError& e) {
    // Server errors of 500 and above propagate. Any other ApiError counts as a wrong or expired
    // code: the code is cleared, and the dialog's value is blanked only if the same dialog is
    // still pending.
    if (e.status() >= 500) throw;
    // Nothing is stored; the dialog stays for another try.
    code_.clear();
    if (pending_ == pending) {
      auto dialog = state().at("code_dialog").as_object();
      dialog["value"] = "";
      setState("code_dialog", std::move(dialog));
    }
    errorAlert("accountsettings.accountsettings.token_is_invalid_or_expired");
    co_return json::object{{"ok", false}};
  }
  // A confirmed main contact point becomes both value and initial of its field. A confirmed extra
  // one has the entry with this verify_id marked verified, and the list is saved.
  if (main) {
    co_await ctx().store.write(mainKey(kind), json::string(pending_target_));
    if (signal().aborted()) co_return json::object{{"ok", false}};
    fields_[mainField(kind)] = {pending_target_, pending_target_};
    publishFields();
  } else {
    markVerified(list(kind), pending_verify_id_);
    json::value copy = list(kind);
    co_await ctx().store.write(extraListKey(kind), std::move(copy));
    if (signal().aborted()) co_return json::object{{"ok", false}};
    publishLists();
  }
  // The dialog closes only after the store write succeeded.
  pending_ = Pending::kNone;
  code_.clear();
  setState("code_dialog", nullptr);
  co_return json::object{{"ok", true}};
}

}  // namespace velmora::account
