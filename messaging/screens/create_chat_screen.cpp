/*
 * Drives the chat creation form. start publishes a neutral view state and runs load, which reads
 * the stored username, the P2P preset and the saved contacts, then publishes the contact list and
 * the form. act routes view actions, and each change it makes to form_ is followed by publishForm,
 * which recomputes can_create and the hint from createRefusal. create works from a copy of the
 * form: it builds keys for a secure chat and an offer for a P2P one, asks the server for the chat,
 * then resets the form, posts a creation note and opens the new chat. busy_ blocks form edits and
 * a second create while one is running.
 */
#include "messaging/screens/create_chat_screen.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "i18n/avatar_mark.h"
#include "messaging/action_messages.h"
#include "messaging/chats_api.h"
#include "messaging/p2p/p2p_chat_store.h"
#include "messaging/screens/screen_json.h"
#include "messaging/uploads.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

using screen::textMember;

// The prefix of every catalogue key this screen returns; key() appends a name, so
// key("create_chat") gives "createchat.createchat.create_chat".
constexpr const char* kGroup = "createchat.createchat.";
// The store entry holding the saved contacts; load reads it as an array of objects with "username"
// and "name".
constexpr const char* kStoredVelmoraContacts = "stored_contacts_velmora";

std::string key(const char* name) { return std::string(kGroup) + name; }

// True when every character is whitespace, and also for an empty text, since all_of over nothing
// is true. So a name of "  " counts as no name. The cast to unsigned char keeps negative char
// values away from isspace.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Lowers byte by byte through unsigned char, so the contact filter matches regardless of case.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A query flag is set by a JSON true or by the string "true". A missing member, "1", "yes" or any
// other value reads as false.
bool queryFlag(const json::object& query, std::string_view name) {
  const auto* v = query.if_contains(name);
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  return v->is_string() && v->as_string() == "true";
}

// Takes the list by value and returns it without any occurrence of own. For example,
// ["ann","me","bob"] with own "me" gives ["ann","bob"].
std::vector<std::string> withoutOwn(std::vector<std::string> names, const std::string& own) {
  std::erase(names, own);
  return names;
}

}  // namespace

// For a personal form, the own username is looked for first, so a list holding only the user
// reports the self key and not the empty one. An empty own_username skips that check. For a public
// form, a name or description that is empty or only whitespace refuses, and participants are not
// looked at.
std::optional<std::string> createRefusal(const ChatForm& form, const std::string& own_username) {
  if (form.personal) {
    const bool has_self = !own_username.empty() &&
                          std::find(form.participants.begin(), form.participants.end(), own_username) !=
                              form.participants.end();
    if (has_self) return key("remove_yourself_from_the_participants");
    if (form.participants.empty()) return key("add_at_least_one_participant");
    return std::nullopt;
  }
  if (blank(form.name) || blank(form.description)) return key("fill_in_the_chat_name_and_description");
  return std::nullopt;
}

CreateChatScreen::CreateChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, const core::ScreenArgs& args,
                                   std::function<std::shared_ptr<p2p::P2PChatStore>()> p2p)
    : ViewModel(std::move(ex), publisher, kCreateChatRoute), cc_(cc), p2p_(std::move(p2p)) {
  // A route query with personal=true, or "true", opens the form on the personal kind; any other
  // value opens it on the public kind.
  form_.personal = queryFlag(args.query, "personal");
  // Direct connections need a signed-in session's peer-to-peer chats and GStreamer's WebRTC elements.
  p2p_available_ = p2p_ && !p2p::webrtcUnavailable();
}

CreateChatScreen::~CreateChatScreen() = default;

// Every state key gets a value before the asynchronous load, so each key exists from the start.
// contacts_loaded stays false until load has finished.
void CreateChatScreen::start() {
  setState("title", json::string(key("create_chat")));
  setState("p2p_available", p2p_available_);
  setState("busy", false);
  setState("avatar", "");
  setState("avatar_shown", "");
  setState("avatar_busy", false);
  setState("picker_open", false);
  setState("filter", "");
  setState("contacts_loaded", false);
  setState("has_contacts", false);
  publishForm();
  // load runs in the background; the string labels its failure, and the form stays usable with no
  // contacts.
  run(load(), "loading the saved contacts failed");
}

Task<void> CreateChatScreen::load() {
  // self keeps the screen alive across the awaits below.
  auto self = shared_from_this();
  const json::value username = co_await cc_.context.store.read("stored_account_username");
  // A missing or non-string username becomes "". That turns off the self check in createRefusal,
  // and no participant or contact is marked as self.
  username_ = username.is_string() ? std::string(username.as_string()) : std::string();
  const json::value preset = co_await cc_.context.store.read("stored_settings_createP2PChats");
  // The stored preset can only turn the P2P switch on where direct connections are available; a
  // missing or non-bool value leaves it off.
  form_.p2p = p2p_available_ && preset.is_bool() && preset.as_bool();
  const json::value stored = co_await cc_.context.store.read(kStoredVelmoraContacts);
  // Contacts are rebuilt from scratch. Non-objects and entries without a username are skipped, and
  // the first entry for a username wins: [{username:"a"},{username:"a",name:"A"}] keeps only the
  // first.
  contacts_.clear();
  if (stored.is_array()) {
    for (const auto& entry : stored.as_array()) {
      if (!entry.is_object()) continue;
      std::string name = textMember(entry.as_object(), "username");
      if (name.empty()) continue;
      const bool known = std::any_of(contacts_.begin(), contacts_.end(),
                                     [&](const Contact& c) { return c.username == name; });
      if (known) continue;
      std::string shown = textMember(entry.as_object(), "name");
      contacts_.push_back(Contact{std::move(name), std::move(shown)});
    }
  }
  contacts_loaded_ = true;
  setState("contacts_loaded", true);
  setState("has_contacts", !contacts_.empty());
  // The form is published again because username_ and form_.p2p have just been read, which can
  // change the self marks, the refusal and the switch.
  publishContacts();
  publishForm();
}

// Publishes the whole form. can_create is false while busy_ is set or while createRefusal gives a
// key; the hint is that key, or null when there is no refusal.
void CreateChatScreen::publishForm() {
  setState("name", json::string(form_.name));
  // The new chat's initials stand in for its picture until one is chosen.
  setState("mark", i18n::avatarMark(form_.name, form_.name, ""));
  setState("description", json::string(form_.description));
  setState("personal", form_.personal);
  setState("secure", form_.secure);
  setState("p2p", form_.p2p);
  json::array participants;
  for (const auto& username : form_.participants) {
    // Each participant row carries self, which is true for the signed-in username.
    participants.push_back(json::object{{"username", username}, {"self", username == username_}});
  }
  setState("participants", std::move(participants));
  const auto refusal = createRefusal(form_, username_);
  setState("can_create", !busy_ && !refusal);
  setState("hint", refusal ? json::value(json::string(*refusal)) : json::value(nullptr));
}

// Filters case-insensitively by substring over the username and the shown name; an empty filter
// keeps all. order is the position among the kept rows, not in contacts_. With contacts ann, bob,
// bea and filter "b", bob gets 0 and bea gets 1, because rows.size() is read before each push.
void CreateChatScreen::publishContacts() {
  const std::string wanted = lowered(filter_);
  json::array rows;
  for (const auto& contact : contacts_) {
    if (!wanted.empty() && lowered(contact.username).find(wanted) == std::string::npos &&
        lowered(contact.name).find(wanted) == std::string::npos) {
      continue;
    }
    const bool added = std::find(form_.participants.begin(), form_.participants.end(), contact.username) !=
                       form_.participants.end();
    rows.push_back(json::object{{"key", contact.username},
                                {"username", contact.username},
                                {"name", contact.name},
                                {"order", rows.size()},
                                {"added", added},
                                {"self", contact.username == username_}});
  }
  // The list is replaced whole, so the added and self marks follow every participant change.
  listReset("contacts", std::move(rows));
}

// back, find_contacts, picker and filter actions run even while busy_. Form edits answer false
// during a creation, and unknown actions fall through to the base ViewModel.
Task<json::value> CreateChatScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Args that are not an object are read as an empty object, so member lookups find nothing.
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    cc_.app.back();
    co_return nullptr;
  }
  if (action == "find_contacts") {
    cc_.app.navigate("/account/contacts", false);
    co_return nullptr;
  }
  if (action == "picker_open" || action == "picker_close") {
    // The picker state is only mirrored to the view; it does not touch the form.
    picker_open_ = action == "picker_open";
    setState("picker_open", picker_open_);
    co_return nullptr;
  }
  if (action == "filter") {
    filter_ = textMember(a, "text");
    setState("filter", json::string(filter_));
    publishContacts();
    co_return nullptr;
  }
  // The form does not change under a creation in progress: what is sent is what was shown.
  if (busy_ && (action == "set" || action == "toggle" || action == "add" || action == "remove"))
    co_return false;
  // An unknown field throws a BridgeError. An empty value is accepted, and for a public form it
  // brings back the refusal hint.
  if (action == "set") {
    const std::string field = textMember(a, "field");
    if (field == "name") {
      form_.name = textMember(a, "value");
    } else if (field == "description") {
      form_.description = textMember(a, "value");
    } else {
      throw core::BridgeError("unknown field");
    }
    publishForm();
    co_return nullptr;
  }
  if (action == "toggle") {
    const std::string name = textMember(a, "name");
    const auto* value = a.if_contains("value");
    // A missing or non-bool value switches off: toggle {name:"secure"} without a value sets secure
    // to false. Answers true once the switch is applied.
    const bool on = value && value->is_bool() && value->as_bool();
    if (name == "personal") {
      form_.personal = on;
    } else if (name == "secure") {
      form_.secure = on;
    } else if (name == "p2p") {
      // Without direct connections here the switch stays off.
      if (!p2p_available_) co_return false;
      form_.p2p = on;
    } else {
      throw core::BridgeError("unknown switch");
    }
    publishForm();
    co_return true;
  }
  // add needs a username from the loaded contacts that is not already in the list; remove needs
  // one that is in the list. Otherwise the action answers false and nothing is published. On
  // success both lists are published, since each contact row carries the added mark.
  if (action == "add" || action == "remove") {
    const std::string username = textMember(a, "username");
    if (username.empty()) throw core::BridgeError("no username");
    auto& list = form_.participants;
    const auto found = std::find(list.begin(), list.end(), username);
    if (action == "add") {
      const bool known = std::any_of(contacts_.begin(), contacts_.end(),
                                     [&](const Contact& c) { return c.username == username; });
      // Only saved contacts are offered; a user is added once.
      if (!known || found != list.end()) co_return false;
      list.push_back(username);
    } else {
      if (found == list.end()) co_return false;
      list.erase(found);
    }
    publishForm();
    publishContacts();
    co_return true;
  }
  if (action == "avatar") {
    std::string name = textMember(a, "name");
    std::string type = textMember(a, "type");
    std::string data = textMember(a, "data");
    // The upload is awaited, so the action answers only after the picture has been stored or its
    // failure logged.
    co_await uploadAvatar(std::move(name), std::move(type), std::move(data));
    co_return nullptr;
  }
  if (action == "avatar_remove") {
    // With avatar_ cleared, a later create sends an empty chat_avatar.
    avatar_.clear();
    setState("avatar", "");
    setState("avatar_shown", "");
    co_return nullptr;
  }
  if (action == "create") {
    const auto id = co_await create();
    // Answers the new chat id as a string, or null when nothing was created.
    co_return id ? json::value(json::string(*id)) : json::value(nullptr);
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<void> CreateChatScreen::uploadAvatar(std::string name, std::string type, std::string data) {
  // The type is checked before decoding and the size after it. Data that decodes to nothing
  // throws, and so does a picture of 10 MB plus 1 byte.
  constexpr std::size_t kMaxAvatarBytes = 10 * 1024 * 1024;
  // Pictures only; SVG is text that could carry script wherever it is opened on its own.
  if (!type.starts_with("image/") || type == "image/svg+xml") throw core::BridgeError("an avatar must be a picture");
  auto bytes = core::base64Decode(data);
  if (bytes.empty() || bytes.size() > kMaxAvatarBytes) throw core::BridgeError("an avatar must be 1 byte to 10 MB");
  // alive tells whether the screen ended during an await; once it has, no state is set.
  const auto alive = signal().watch();
  setState("avatar_busy", true);
  // A random file name keeps two uploads from sharing a path.
  const auto path = std::filesystem::temp_directory_path() / ("velmora-avatar-" + core::randomUuid());
  // The lambda owns the bytes and runs on a worker, so the file write stays off the screen's
  // executor. A failed stream throws, and that lands in the catch below.
  auto write = [path, bytes = std::move(bytes)] {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("writing the avatar failed");
  };
  auto remove = [path] {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  };
  // link stays empty when the upload fails with an ordinary error; the failure is logged and the
  // previous avatar_ is kept.
  std::string link;
  try {
    co_await cc_.context.workers.run(std::move(write));
    if (alive.aborted()) co_return;
    link = co_await uploadOneFile(cc_.context, path, std::move(name), std::move(type), signal());
  } catch (const std::exception& e) {
    // On cancellation or teardown the temporary file is removed and the exception is rethrown, so
    // the caller sees the cancellation and not a logged failure.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) {
      boost::asio::post(cc_.context.workers.executor(), remove);
      throw;
    }
    cc_.context.log(json::object{{"error", e.what()}}, "uploading the chat avatar failed");
  }
  // Removal is posted to the workers, so the file system call does not run on the screen's
  // executor.
  boost::asio::post(cc_.context.workers.executor(), remove);
  if (alive.aborted()) co_return;
  // avatar_busy is cleared after a failed upload too, but avatar and avatar_shown only change when
  // a link came back.
  setState("avatar_busy", false);
  if (!link.empty()) {
    avatar_ = link;
    setState("avatar", json::string(link));
    // The preview comes through the client's picture cache, never from the store's address.
    setState("avatar_shown", json::string(cc_.context.picture(link)));
  }
}

Task<std::optional<std::string>> CreateChatScreen::create() {
  auto self = shared_from_this();
  // Returns at once, without touching busy_, while a creation is running or while the form is
  // refused.
  if (busy_ || createRefusal(form_, username_)) co_return std::nullopt;
  // A personal chat of the user alone is the saved-messages chat, which already exists.
  if (form_.personal && withoutOwn(form_.participants, username_).empty()) co_return std::nullopt;

  // busy_ is set and published before the first await, so can_create turns false and edits are
  // refused while the chat is being made.
  busy_ = true;
  setState("busy", true);
  publishForm();
  // Works from a copy, so what is sent is the form as it stood when create began.
  const ChatForm form = form_;
  std::optional<std::string> chat_id;
  std::shared_ptr<p2p::P2PChatStore> store;
  std::string provisional;
  try {
    NewChat chat;
    chat.chat_name = form.name;
    chat.chat_description = form.description;
    chat.chat_avatar = avatar_;
    chat.participants = form.participants;
    chat.is_public = !form.personal;
    chat.is_p2p = form.p2p;
    // ready turns false when a prerequisite fails. That skips the server call and leaves chat_id
    // empty, and no exception is thrown.
    bool ready = true;
    if (form.secure) {
      // Every member's client, the creator's too, must find the chat key under one of its own keys.
      auto members = form.participants;
      // Participants [ann] with user me give members [ann, me], and a key is built for each
      // member.
      if (std::find(members.begin(), members.end(), username_) == members.end()) members.push_back(username_);
      auto keys = co_await e2ee::buildParticipantsKeys(cc_.context, members, e2ee::newChatKey(), signal());
      // No key set means the keys could not be built, so the chat is not sent.
      if (!keys) {
        ready = false;
      } else if (const auto* own = keys->if_contains(username_);
                 !own || !own->is_object() || own->as_object().empty()) {
        // Without a key of his own in the directory the creator could never read the chat he made.
        cc_.context.log(json::object{}, "creating a secure chat refused: the account has no public key");
        ready = false;
      } else {
        // A secure chat's participant list includes the creator; a plain chat's holds the chosen
        // participants only.
        chat.participants = std::move(members);
        chat.is_secure = true;
        chat.participants_keys = std::move(*keys);
      }
    }
    if (ready && form.p2p) {
      // The connection offer goes with the invitations; the entry takes the real id once the chat exists.
      store = p2p_ ? p2p_() : nullptr;
      if (!store) {
        ready = false;
      } else {
        // The offer is prepared for the other participants only, never for the creator.
        auto creation = co_await store->prepareCreation(withoutOwn(form.participants, username_));
        provisional = creation.provisional_id;
        chat.offer = std::move(creation.offer_text);
      }
    }
    if (ready) chat_id = co_await createChat(cc_.context, std::move(chat), signal());
    // The provisional P2P entry takes the server id on success and is dropped when no chat came
    // back, so no entry stays under the provisional id.
    if (store && !provisional.empty()) {
      if (chat_id) {
        store->updateChat(provisional, *chat_id);
      } else {
        store->removeChat(provisional);
      }
    }
  } catch (const std::exception& e) {
    // An exception drops the provisional entry before the failure is logged.
    if (store && !provisional.empty()) store->removeChat(provisional);
    // An error answer, no server, a transport failure or an unusable public key: nothing more is sent. A
    // cancellation lands here too and ends below.
    cc_.context.log(json::object{{"error", e.what()}}, "creating a chat failed");
  }
  // After teardown, busy_ and the view are left as they are and nothing more is published.
  if (signal().aborted()) co_return std::nullopt;
  busy_ = false;
  setState("busy", false);
  if (!chat_id) {
    // The form keeps what the user entered; the button is offered again.
    publishForm();
    co_return std::nullopt;
  }

  // Only the chat kind and the P2P choice carry over after a successful creation; the name,
  // description, participants and secure switch start empty again.
  form_ = ChatForm{.personal = form.personal, .p2p = form.p2p};
  filter_.clear();
  picker_open_ = false;
  setState("picker_open", false);
  setState("filter", "");
  publishForm();
  publishContacts();
  // The creation note is best effort: a failure there is logged, and the id is still returned.
  try {
    auto user = co_await currentActionUser(cc_.context);
    co_await postActionMessage(cc_.context, *chat_id, std::string("created_chat"), std::move(user), signal());
  } catch (const std::exception& e) {
    // The chat exists either way; the note in it is secondary.
    cc_.context.log(json::object{{"error", e.what()}}, "posting the creation message failed");
  }
  // After teardown the id is still returned, but nothing navigates.
  if (signal().aborted()) co_return chat_id;
  // Opens the new chat by the id the server gave.
  cc_.app.navigate("/chats/chat/" + *chat_id, true);
  co_return chat_id;
}

}  // namespace velmora::messaging
