/*
 * Reads a scanned digital-ID card for the scanner screen and handles the buttons its result
 * offers. read fetches the public card key and decrypts the QR text with it. It builds the shown
 * user from the card's real and contact data, fills gaps and the photo from the user's public
 * profile, and chooses buttons by whether the user is already a stored contact. The reader keeps
 * that user, the username and one's own username for act, which starts a direct chat or adds the
 * contact. makeCardReader returns a new reader on each call.
 */
#include "account/screens/card_reader.h"

#include <boost/json.hpp>

#include "account/digital_id.h"
#include "account/profile_rules.h"
#include "core/rest/reachability.h"
#include "messaging/chats_api.h"

namespace velmora::account {

namespace {

// Every text on the scanned result is a key within the "scanqr" group.
json::string text(std::string_view name) { return key("scanqr", name); }

class DigitalIdCardReader : public auth::CardReader {
 public:
  DigitalIdCardReader(core::ClientContext& cc, AccountHooks hooks) : cc_(cc), hooks_(std::move(hooks)) {}

  Task<std::optional<json::object>> read(std::string qr_text, const core::AbortSignal& signal) override {
    auto& ctx = cc_.context;
    std::optional<json::value> key_answer;
    try {
      // A server failure while fetching the key is logged and gives no card; any other failure
      // propagates.
      key_answer = co_await request(ctx, signal, Api::kPublic, core::Method::kGet, "/utils/v1/public-key/");
    } catch (...) {
      if (!core::isServerFailure(std::current_exception())) throw;
      ctx.log(json::object{}, "a scanned digital-ID card could not be read: no card key");
      co_return std::nullopt;
    }
    if (!key_answer || signal.aborted()) co_return std::nullopt;
    // No decrypted card is logged, and nothing is shown.
    auto card = decryptCard(qr_text, textIn(*key_answer, "key"));
    if (!card) {
      ctx.log(json::object{}, "a scanned digital-ID card could not be decrypted");
      co_return std::nullopt;
    }
    // json::object::at throws if the card has no "qr_code_data_real" member.
    const json::value real = card->at("qr_code_data_real");
    // user_ is what add_to_contacts later receives. Its contact points start empty and are taken
    // from the card's contact part when the card has one.
    user_ = json::object{{"username", textIn(real, "username")},
                         {"first_name", textIn(real, "first_name")},
                         {"last_name", textIn(real, "last_name")},
                         {"main_phone", ""},
                         {"main_email", ""}};
    if (const auto* contact = card->if_contains("qr_code_data_contact")) {
      user_["main_phone"] = textIn(*contact, "main_phone");
      user_["main_email"] = textIn(*contact, "main_email");
    }
    const std::string username = textIn(real, "username");
    std::string avatar;
    // A server failure while loading the profile is only logged; the card is still shown, with the
    // default photo.
    try {
      auto profile = co_await request(ctx, signal, Api::kGeneral, core::Method::kGet,
                                      "/user/v1/" + segment(username) + "/profile/");
      if (profile && profile->is_object()) {
        avatar = textIn(*profile, "avatar");
        // The card's own contact points win; the profile fills what the card leaves out.
        for (const char* member : {"main_phone", "main_email"}) {
          if (textIn(user_, member).empty()) user_[member] = textIn(*profile, member);
        }
      }
    } catch (...) {
      if (!core::isServerFailure(std::current_exception())) throw;
      ctx.log(json::object{}, "loading the profile of a scanned card failed");
    }
    if (signal.aborted()) co_return std::nullopt;
    // The contact list and one's own username are read only now, after the profile; username_ is
    // set only when read gets this far.
    const auto contacts = co_await ctx.store.read(keys::kVelmoraContacts);
    const auto own = co_await ctx.store.read(keys::kUsername);
    own_username_ = own.is_string() ? std::string(own.as_string()) : std::string();
    username_ = username;
    // Buttons, in order: direct chat, adding to contacts (only for a user not yet among the
    // contacts), details, and a cancel button with the cancel role.
    json::array buttons{button(text("start_direct_chat"), "start_direct_chat")};
    if (!isVelmoraContact(contacts, username)) buttons.push_back(button(text("add_to_contacts"), "add_to_contacts"));
    buttons.push_back(button(text("view_details"), "view_details"));
    buttons.push_back(button(text("cancel"), "card_close", "cancel"));
    co_return json::object{
        {"header", text("scanned_result")},
        {"username", "@" + username},
        {"name", joinNames({textIn(real, "first_name"), textIn(real, "third_name"), textIn(real, "last_name")})},
        {"first_name", textIn(real, "first_name")},
        {"last_name", textIn(real, "last_name")},
        {"third_name", textIn(real, "third_name")},
        {"photo", cc_.context.picture(avatar.empty() ? cc_.context.settings.resources_host + kDefaultAvatarPath : avatar)},
        {"buttons", std::move(buttons)}};
  }

  Task<std::optional<json::value>> act(const std::string& action, const core::AbortSignal& signal) override {
    // Until a card has been read, every action returns nothing.
    if (username_.empty()) co_return std::nullopt;
    if (action == "view_details") co_return json::object{{"ok", true}};
    if (action == "start_direct_chat") {
      // One's own card offers the button, which then does nothing.
      if (username_ == own_username_) co_return json::object{{"ok", false}};
      std::optional<std::string> chat_id;
      try {
        // With a chat id, the app navigates to that chat; no id or an abort gives ok false.
        chat_id = co_await messaging::createDirectChat(cc_.context, username_, signal);
      } catch (...) {
        if (!core::isServerFailure(std::current_exception())) throw;
        cc_.context.log(json::object{}, "starting a direct chat from a card failed");
        co_return json::object{{"ok", false}};
      }
      if (!chat_id || signal.aborted()) co_return json::object{{"ok", false}};
      cc_.app.navigate("/chats/chat/" + *chat_id, false);
      co_return json::object{{"ok", true}};
    }
    if (action == "add_to_contacts") {
      // Without an add_to_contacts hook, the action is logged and returns ok false.
      if (!hooks_.add_to_contacts) {
        cc_.context.log(json::object{}, "adding contacts is not available");
        co_return json::object{{"ok", false}};
      }
      bool added = false;
      try {
        added = co_await hooks_.add_to_contacts(user_, signal);
      } catch (...) {
        if (!core::isServerFailure(std::current_exception())) throw;
        cc_.context.log(json::object{}, "adding a scanned card to the contacts failed");
        co_return json::object{{"ok", false}};
      }
      if (signal.aborted()) co_return json::object{{"ok", false}};
      // A contact that was added gets an alert whose OK sends "contact_added" to the scanner
      // screen. A false result shows the already-added alert with a plain OK.
      if (added) {
        cc_.app.alert(json::object{
            {"header", "user.user.success"},
            {"message", "user.user.user_has_been_added_to_your_contacts"},
            {"screen", auth::kScanQrRoute},
            {"buttons", json::array{json::object{{"text", "user.user.ok"}, {"action", "contact_added"}}}}});
      } else {
        cc_.app.alert(json::object{
            {"header", "user.user.you_cant_add_this_contact"},
            {"message", "user.user.this_user_has_already_been_added_to_your_contact_list"},
            {"buttons", json::array{json::object{{"text", "user.user.ok"}}}}});
      }
      co_return json::object{{"ok", added}};
    }
    if (action == "contact_added") {
      // The client starts again so that every list knows the new contact.
      if (hooks_.restart) hooks_.restart(cc_.app.currentPath());
      // The reader closes even when there is no restart hook.
      co_return json::object{{"ok", true}, {"close", true}};
    }
    // Unknown actions return nothing.
    co_return std::nullopt;
  }

 private:
  core::ClientContext& cc_;
  AccountHooks hooks_;
  json::object user_;
  std::string username_;
  std::string own_username_;
};

}  // namespace

// A store value that is not an array holds no contacts. Usernames must match exactly.
bool isVelmoraContact(const json::value& contacts, std::string_view username) {
  if (!contacts.is_array()) return false;
  for (const auto& entry : contacts.as_array()) {
    if (textIn(entry, "username") == username) return true;
  }
  return false;
}

std::unique_ptr<auth::CardReader> makeCardReader(core::ClientContext& cc, AccountHooks hooks) {
  return std::make_unique<DigitalIdCardReader>(cc, std::move(hooks));
}

}  // namespace velmora::account
