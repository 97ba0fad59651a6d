#pragma once

// What the contacts list and the contacts search share: the rows of the two lists, the action sheets of a
// velmora contact and of a system contact, and those actions (open the profile, start a chat, the existing
// chats sheet, call). The sheets come back as "profile:<username>", "chat:<username>",
// "existing:<username>", "call:<username>" and "invite:<key>"; the existing chats sheet is the state
// "existing" and answers "existing_open" {chat_id} and "existing_close".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "people/contact_rules.h"
#include "people/screens/people_deps.h"

namespace velmora::people {

class ContactsBase : public core::ViewModel {
 public:
  ContactsBase(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
               PeopleDeps deps, std::string route, std::string group);

 protected:
  boost::json::object velmoraRow(const VelmoraContact& contact, std::size_t order) const;
  boost::json::object systemRow(const SystemContact& contact, std::string key, std::size_t order) const;
  void openVelmora(const std::string& username);
  // `search_order`: the entries in the contacts search's order.
  void showVelmoraMenu(const std::string& username, bool search_order);
  void showSystemMenu(const std::string& key);
  // Runs a sheet's "<verb>:<argument>" or an existing-chats action; false when it is none of them.
  core::Task<bool> contactAction(const std::string& action, const boost::json::object& args);
  core::Task<void> readOwnUsername();

  core::ClientContext& cc_;
  PeopleDeps deps_;
  std::string route_;
  std::string group_;  // "contacts.contacts." or "contactssearch.contactssearch."
  std::string own_username_;

 private:
  core::Task<void> startChat(std::string username);
  core::Task<void> showExistingChats(std::string username);
  void call(const std::string& username);
  bool busy_ = false;
};

// The texts of a list joined by ", ".
std::string joined(const std::vector<std::string>& values);

}  // namespace velmora::people
