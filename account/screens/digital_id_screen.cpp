/*
 * Runs the digital-ID screen. A load pass reads the stored names, photo and username for the
 * header, fetches the ID records, and from their status either draws the card or sets a notice;
 * start runs it once and schedules it through core::every at kDigitalIdPoll, tied to signal(). For
 * an approved ID, showCard fetches the current card key, encrypts and QR-encodes the card on a
 * worker, and stores the record and its verified names. The request form lives in request_, photo_
 * and attachments_ until submit uploads the files, posts the request and reloads.
 */
#include "account/screens/digital_id_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <functional>

#include "account/profile_rules.h"
#include "auth/qr_code.h"
#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

json::string text(std::string_view name) { return key("digitalid", name); }

// The order in which publishForm sends the form values; every name here must be known to fieldOf,
// whose result publishForm dereferences.
constexpr const char* kFormFields[] = {"first_name",  "last_name", "third_name",    "gender",         "place_of_birth",
                                       "nationality", "address",   "date_of_birth", "document_number"};

// Maps a form field name to the member of request it edits; an unknown name gives nullptr, which
// form_input turns into a BridgeError.
std::string* fieldOf(DigitalIdRequest& request, std::string_view name) {
  if (name == "first_name") return &request.first_name;
  if (name == "last_name") return &request.last_name;
  if (name == "third_name") return &request.third_name;
  if (name == "gender") return &request.gender;
  if (name == "place_of_birth") return &request.place_of_birth;
  if (name == "nationality") return &request.nationality;
  if (name == "date_of_birth") return &request.date_of_birth;
  if (name == "address") return &request.address;
  if (name == "document_number") return &request.document_number;
  return nullptr;
}

}  // namespace

DigitalIdScreen::DigitalIdScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                 core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kDigitalIdRoute), hooks_(std::move(hooks)) {}

void DigitalIdScreen::start() {
  setState("title", text("digital_id"));
  // Resets every state key the view reads, so the first frame shows the no-ID status with no card,
  // form or dialogs until load finishes.
  setState("loaded", false);
  setState("status", kNoDigitalId);
  setState("notice", nullptr);
  setState("card", nullptr);
  setState("fullscreen", false);
  setState("info", nullptr);
  setState("form", nullptr);
  setState("share", nullptr);
  run(load(), "loading the digital ID failed");
  // The timer holds only a weak pointer, so it neither keeps a closed screen alive nor runs load
  // on one.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  core::every(
      executor(), kDigitalIdPoll,
      [weak] {
        if (auto screen = std::static_pointer_cast<DigitalIdScreen>(weak.lock())) {
          screen->run(screen->load(), "following the digital ID failed");
        }
      },
      signal());
}

Task<void> DigitalIdScreen::load() {
  auto self = shared_from_this();
  // Poll ticks and "refresh" can overlap; a pass already running makes the new one return at once.
  if (loading_) co_return;
  loading_ = true;
  // Done clears loading_ on every way out of load, including the early returns on abort and
  // exceptions from awaited calls.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loading_};
  username_ = co_await storedText(keys::kUsername);
  const bool has_did = co_await storedFlag(keys::kHasDigitalId);
  const auto real_first = co_await storedText(keys::kRealFirstName);
  const auto real_third = co_await storedText(keys::kRealThirdName);
  const auto real_last = co_await storedText(keys::kRealLastName);
  const auto first = co_await storedText(keys::kFirstName);
  const auto third = co_await storedText(keys::kThirdName);
  const auto last = co_await storedText(keys::kLastName);
  const auto avatar = co_await storedText(keys::kAvatar);
  stored_photo_ = co_await storedText(keys::kRealPhoto);
  if (signal().aborted()) co_return;
  // The header prefers the stored verified photo over the avatar, and the verified names over the
  // profile names once the device knows of a digital ID; the username gets "@" only when one is
  // stored.
  setState("header",
           json::object{{"photo", picture(stored_photo_.empty() ? shownAvatar(false, "", avatar, settings().resources_host)
                                                                : stored_photo_)},
                        {"name", has_did ? joinNames({real_first, real_third, real_last})
                                         : joinNames({first, third, last})},
                        {"username", username_.empty() ? std::string() : "@" + username_}});

  auto records = co_await quietly("loading the digital-ID records failed", Api::kVelmora, core::Method::kGet,
                                  "/account/v1/did/");
  if (signal().aborted()) co_return;
  // When the records can't be loaded, the previous status, card and notice stay as they are.
  if (records) {
    status_ = digitalIdStatus(*records);
    setState("status", status_);
    if (status_ == kDigitalIdApproved) {
      co_await showCard(*records);
      if (signal().aborted()) co_return;
    } else {
      setState("card", nullptr);
      setState("fullscreen", false);
    }
    // A rejected request erases the verified photo and names this device stored from an earlier
    // approval.
    if (status_ == kDigitalIdRejected) {
      for (const char* stored_key : {keys::kRealPhoto, keys::kRealFirstName, keys::kRealLastName,
                                     keys::kRealThirdName}) {
        co_await ctx().store.erase(stored_key);
      }
      if (signal().aborted()) co_return;
    }
    // An approved ID gets no notice; no request gets only a button, waiting gets a title and text,
    // rejected gets all three.
    json::value notice = nullptr;
    if (status_ == kNoDigitalId) {
      notice = json::object{{"button", text("create_a_digital_id_request")}};
    } else if (status_ == kDigitalIdWaiting) {
      notice = json::object{{"title", text("waiting_for_your_verification_request_to_be_processed")},
                            {"text", text("once_your_application_has_been_processed_you_will_see_the_results_on_"
                                          "this_page")}};
    } else if (status_ == kDigitalIdRejected) {
      notice = json::object{{"title", text("your_application_was_rejected")},
                            {"text", text("unfortunately_your_application_was_rejected_you_may_have_entered_data_"
                                          "that_does_not_correspond_to_reality_or_contains_errors_please_try_"
                                          "again_filling_in_the_required_fields_with_the_current_data_about_you")},
                            {"button", text("create_a_digital_id_request")}};
    }
    setState("notice", std::move(notice));
  }
  // The customisation colour is read on each pass and written into the card, so a colour applied
  // on the customisation screen appears by the next pass.
  const auto background = co_await storedText(keys::kDigitalIdBackground);
  if (signal().aborted()) co_return;
  // Only a card already in state gets the colour; when there is none, card stays null.
  if (auto* card = state().if_contains("card"); card && card->is_object()) {
    auto copy = card->as_object();
    copy["background"] = background;
    setState("card", std::move(copy));
  }
  setState("loaded", true);
}

Task<void> DigitalIdScreen::showCard(const json::value& records) {
  auto key_answer = co_await quietly("loading the card key failed", Api::kPublic, core::Method::kGet,
                                     "/utils/v1/public-key/");
  // Without the key answer no card is drawn and the previous card state stays.
  if (!key_answer || signal().aborted()) co_return;
  const std::string card_key = textIn(*key_answer, "key");
  // timestamp_end is kept for the share link and taken as 0 when missing.
  const auto end = intArg(*key_answer, "timestamp_end");
  if (card_key.empty()) {
    ctx().log(json::object{{"screen", name()}}, "the card key answer carries no key");
    co_return;
  }
  // Only the first record is drawn; a non-object entry gives an empty record and so empty card
  // fields.
  const json::value& first = records.as_array().front();
  const json::object record = first.is_object() ? first.as_object() : json::object{};
  const auto email = co_await storedText(keys::kMainEmail);
  const auto phone = co_await storedText(keys::kMainPhone);
  const bool direct = co_await storedFlag(keys::kAllowsDirectChats);
  if (signal().aborted()) co_return;
  // Encrypting and encoding a card takes a few milliseconds: a worker does it while the loop serves.
  struct Drawn {
    std::string text;
    int size = 0;
    std::string path;
  };
  // The lambda owns the built card and a copy of the key, so the worker touches no screen state.
  std::function<Drawn()> draw = [card = buildCard(record, email, phone, direct), card_key] {
    Drawn drawn;
    drawn.text = encryptCard(card, card_key);
    const auto matrix = auth::encodeQr(drawn.text);
    // Worked example: a 33-module matrix is published with size 41.
    drawn.size = matrix.size + 8;  // the quiet zone of four modules on each side
    drawn.path = auth::qrPathData(matrix);
    return drawn;
  };
  const Drawn drawn = co_await ctx().workers.run(std::move(draw));
  if (signal().aborted()) co_return;
  timestamp_end_ = end.value_or(0);

  // The record and verified names are stored before the card is published, so later passes fill
  // the header from them.
  co_await ctx().store.write(keys::kDigitalId, record);
  co_await ctx().store.write(keys::kHasDigitalId, true);
  for (const auto& [member, stored_key] : std::initializer_list<std::pair<const char*, const char*>>{
           {"real_photo", keys::kRealPhoto},
           {"first_name", keys::kRealFirstName},
           {"last_name", keys::kRealLastName},
           {"third_name", keys::kRealThirdName}}) {
    const auto* found = record.if_contains(member);
    // A missing member stores an empty string, so an older value doesn't survive.
    json::value value = found ? *found : json::value("");  // named: see CONVENTIONS
    co_await ctx().store.write(stored_key, std::move(value));
  }
  if (signal().aborted()) co_return;
  // The previous card's background is carried into the new card; the end of load then sets it from
  // the store again.
  const auto* card = state().if_contains("card");
  setState("card", json::object{{"photo", picture(textIn(record, "real_photo"))},
                                {"first_name", textIn(record, "first_name")},
                                {"last_name", textIn(record, "last_name")},
                                {"third_name", textIn(record, "third_name")},
                                {"username", "@" + username_},
                                {"qr", json::object{{"size", drawn.size},
                                                    {"path", drawn.path},
                                                    {"text", drawn.text},
                                                    {"width", kCardQrWidth}}},
                                {"background", card && card->is_object() ? card->as_object().at("background")
                                                                         : json::value("")},
                                {"title", text("your_digital_id_was_successfully_created")},
                                {"text", text("your_personal_data_has_been_verified_and_moved_to_the_blockchaine_"
                                              "storage_you_can_use_this_qr_code_as_a_personal_identifier_as_well_"
                                              "as_to_establish_secure_contact_with_other_velmora_users")}});
}

Task<json::value> DigitalIdScreen::act(std::string action, json::value args) {
  // Actions that shareAction consumes end here.
  if (shareAction(action)) co_return nullptr;
  if (action == "refresh") {
    co_await load();
    co_return nullptr;
  }
  if (action == "menu") {
    menu();
    co_return nullptr;
  }
  if (action == "view_account" || action == "username") {
    go("/account");
    co_return nullptr;
  }
  if (action == "customization") {
    go("/account/digital-id/customization");
    co_return nullptr;
  }
  if (action == "fullscreen" || action == "fullscreen_close") {
    // Full screen opens only while the ID is approved; "fullscreen_close" always sets false.
    setState("fullscreen", action == "fullscreen" && status_ == kDigitalIdApproved);
    co_return nullptr;
  }
  if (action == "info_open") {
    setState("info", json::object{{"title", text("what_is_digital_id")},
                                  {"text", text("a_digital_id_is_your_identity_confirmed_once_and_kept_by_velmora_"
                                                "its_qr_card_lets_people_you_meet_recognise_you_add_you_to_their_"
                                                "contacts_or_start_a_secure_chat_with_you_without_sharing_your_"
                                                "documents_again")},
                                  {"close", text("close")}});
    co_return nullptr;
  }
  if (action == "info_close") {
    setState("info", nullptr);
    co_return nullptr;
  }
  if (action == "share") {
    // Sharing needs an approved ID and a stored username; otherwise the action does nothing.
    if (status_ == kDigitalIdApproved && !username_.empty()) {
      showShare(cardShareUrl(settings().share_host, username_, timestamp_end_), "digitalid.digitalid.velmora_share",
                "digitalid.digitalid.check_out_this_velmora_digital_id");
    }
    co_return nullptr;
  }
  if (action == "revalidate") {
    // Revalidation asks first; only the alert's second button sends "revalidate_confirmed", which
    // opens the form like "request".
    app().alert(json::object{
        {"message", text("revalidation_will_delete_the_previous_record")},
        {"screen", name()},
        {"buttons", json::array{json::object{{"text", text("cancel")}, {"role", "cancel"}},
                                json::object{{"text", text("revalidate")}, {"action", "revalidate_confirmed"}}}}});
    co_return nullptr;
  }
  if (action == "request" || action == "revalidate_confirmed") {
    openForm();
    co_return nullptr;
  }
  if (action == "form_close") {
    // Closing keeps the draft in request_; openForm empties it the next time the form opens.
    form_open_ = false;
    setState("form", nullptr);
    co_return nullptr;
  }
  // Form actions arriving while the form is closed are refused, so late view messages can't edit a
  // closed draft.
  if (!form_open_ && action.starts_with("form_")) co_return json::object{{"ok", false}};
  if (action == "form_input") {
    const auto field = textArg(args, "field");
    std::string* target = fieldOf(request_, field);
    if (target == nullptr) throw core::BridgeError("no such field: " + field);
    std::string value = textArg(args, "value");
    // maskDate reshapes the typed date of birth before it is kept.
    if (field == "date_of_birth") value = maskDate(value);
    // A gender outside genderChoices is refused and the previous value stays.
    if (field == "gender" && std::find(genderChoices().begin(), genderChoices().end(), value) == genderChoices().end()) {
      co_return json::object{{"ok", false}};
    }
    *target = std::move(value);
    publishForm();
    co_return json::object{{"ok", true}};
  }
  if (action == "form_photo" || action == "form_attach") {
    PickedFile file;
    try {
      // A length_error from pickedFileFrom becomes the too-large toast; invalid_argument is
      // reported to the view as a BridgeError.
      file = pickedFileFrom(args);
    } catch (const std::length_error&) {
      toast("digitalid.digitalid.the_file_is_too_large");
      co_return json::object{{"ok", false}};
    } catch (const std::invalid_argument& e) {
      throw core::BridgeError(e.what());
    }
    if (action == "form_photo") {
      if (!isImage(file)) throw core::BridgeError("the photo must be a picture");
      photo_ = std::move(file);
    } else {
      // Attachment keys count up 1, 2, 3… and are never reused, so form_remove removes only the
      // file it names, even after earlier removals.
      attachments_.emplace_back(std::to_string(next_attachment_++), std::move(file));
    }
    publishForm();
    co_return json::object{{"ok", true}};
  }
  if (action == "form_remove") {
    const auto key_text = textArg(args, "key");
    // An unknown key removes nothing.
    std::erase_if(attachments_, [&](const auto& entry) { return entry.first == key_text; });
    publishForm();
    co_return nullptr;
  }
  if (action == "form_apply") co_return co_await submit();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

void DigitalIdScreen::menu() {
  json::array buttons{button(text("view_account"), "view_account")};
  if (status_ == kDigitalIdApproved) {
    buttons.push_back(button(text("show_qr_code_in_full_screen"), "fullscreen"));
    buttons.push_back(button(text("digital_id_customization"), "customization"));
    buttons.push_back(button(text("revalidate_account"), "revalidate"));
    buttons.push_back(button(text("share"), "share"));
  }
  // The cancel button carries no action and the cancel role.
  buttons.push_back(button(text("cancel"), "", "cancel"));
  sheet(text("actions_with_digital_id"), std::move(buttons));
}

void DigitalIdScreen::openForm() {
  form_open_ = true;
  // Each opening starts an empty draft: fields, picked photo and attachments are cleared, while
  // stored_photo_ remains for the preview.
  request_ = DigitalIdRequest{};
  photo_.reset();
  attachments_.clear();
  publishForm();
}

void DigitalIdScreen::publishForm() {
  if (!form_open_) return;
  json::object values;
  // fieldOf can't give null here since every name in kFormFields is mapped.
  for (const char* field : kFormFields) values[field] = *fieldOf(request_, field);
  json::array genders;
  for (const auto& gender : genderChoices()) {
    genders.push_back(json::object{{"value", gender}, {"label", text(gender)}});
  }
  json::array files;
  for (const auto& [file_key, file] : attachments_) {
    files.push_back(json::object{{"key", file_key}, {"name", file.name}, {"type", attachmentType(file)}});
  }
  // A picked photo previews ahead of the stored verified photo; an empty result is published as
  // null.
  std::string photo = photo_ ? previewOf(*photo_) : picture(stored_photo_);
  setState("form", json::object{{"title", text("digital_id_request")},
                                {"subtitle", text("creating_a_new_verification_request")},
                                {"values", std::move(values)},
                                {"genders", std::move(genders)},
                                {"photo", photo.empty() ? json::value(nullptr) : json::value(photo)},
                                {"attachments", std::move(files)},
                                {"busy", submitting_}});
}

Task<json::value> DigitalIdScreen::submit() {
  if (submitting_) co_return json::object{{"ok", false}};
  DigitalIdRequest checked = request_;
  // The stored verified photo counts as a photo, so a revalidation needn't pick a new one.
  checked.has_photo = photo_.has_value() || !stored_photo_.empty();
  if (!requestComplete(checked)) {
    toast("digitalid.digitalid.please_ensure_that_all_the_data_you_maintain_is_correct_before_submitting_it");
    co_return json::object{{"ok", false}};
  }
  // publishForm sends submitting_ as busy while the uploads and the post run.
  submitting_ = true;
  publishForm();
  auto self = shared_from_this();
  bool sent = false;
  try {
    std::string photo_url = stored_photo_;
    // Uploads run one after another; a picked photo's URL replaces the stored photo URL.
    if (photo_) photo_url = co_await uploadPicked(ctx(), hooks_.upload_dir, *photo_, signal());
    json::array files;
    for (const auto& [file_key, file] : attachments_) {
      auto url = co_await uploadPicked(ctx(), hooks_.upload_dir, file, signal());
      files.push_back(json::object{{"type", attachmentType(file)}, {"url", std::move(url)}});
    }
    json::object body = requestBody(checked, photo_url, files);  // named: see CONVENTIONS
    auto answer = co_await request(ctx(), signal(), Api::kVelmora, core::Method::kPost, "/account/v1/did/create/",
                                   std::move(body));
    sent = answer.has_value();
  } catch (...) {
    // Server failures are logged and end as ok false with the form kept open; any other exception
    // clears submitting_ and propagates.
    if (!core::isServerFailure(std::current_exception())) {
      submitting_ = false;
      throw;
    }
    logFailure("sending the digital-ID request failed", std::current_exception());
  }
  submitting_ = false;
  if (signal().aborted()) co_return json::object{{"ok", false}};
  if (!sent) {
    publishForm();
    co_return json::object{{"ok", false}};
  }
  // After a sent request the draft is dropped and load runs at once, so the new status shows.
  form_open_ = false;
  request_ = DigitalIdRequest{};
  photo_.reset();
  attachments_.clear();
  setState("form", nullptr);
  co_await load();
  co_return json::object{{"ok", true}};
}

}  // namespace velmora::account
