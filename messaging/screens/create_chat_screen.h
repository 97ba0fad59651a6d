#pragma once

// "CreateChat": the form that creates a group chat (personal or public, optionally end-to-end encrypted).
// Participants come from the saved velmora contacts; the create button is enabled by the rules below, and
// while the chat is being made (keys, the chat itself) a busy indicator takes its place. After creation the
// form is cleared, "created_chat" is posted into the new chat (sealed for a secure chat) and the new chat
// replaces this screen. The view forwards "set" {field, value}, "toggle" {name, value}, "picker_open",
// "picker_close", "filter" {text}, "add" {username}, "remove" {username}, "find_contacts", "create" and
// "back".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::messaging {

namespace p2p {
class P2PChatStore;
}

inline constexpr const char* kCreateChatRoute = "CreateChat";

// The form as the rules read it.
struct ChatForm {
  std::string name;
  std::string description;
  std::vector<std::string> participants;  // usernames, each once, in the order chosen
  bool personal = false;
  bool secure = false;
  bool p2p = false;
};

// Why the create button is disabled: a catalogue key, or nothing when it is enabled. A personal chat needs
// at least one participant and not the user himself; a public one a name and a description.
std::optional<std::string> createRefusal(const ChatForm& form, const std::string& own_username);

class CreateChatScreen : public core::ViewModel {
 public:
  // `p2p` gives the session's peer-to-peer chats (none: the "Make it P2P" switch stays off).
  CreateChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   const core::ScreenArgs& args,
                   std::function<std::shared_ptr<p2p::P2PChatStore>()> p2p = {});
  ~CreateChatScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Creates the chat from the form; returns its id, or nothing when nothing was created.
  core::Task<std::optional<std::string>> create();

 private:
  struct Contact {
    std::string username;
    std::string name;
  };

  core::Task<void> load();
  // A picture from the view (the whole file, small): uploaded at once, its address kept for the chat.
  core::Task<void> uploadAvatar(std::string name, std::string type, std::string data);
  void publishForm();
  void publishContacts();

  core::ClientContext& cc_;
  std::string username_;
  ChatForm form_;
  std::vector<Contact> contacts_;
  bool contacts_loaded_ = false;
  bool picker_open_ = false;
  std::string filter_;
  bool busy_ = false;
  std::string avatar_;  // the uploaded picture's address, "" for the default avatar
  std::function<std::shared_ptr<p2p::P2PChatStore>()> p2p_;
  bool p2p_available_ = false;
};

}  // namespace velmora::messaging
