#pragma once

// "Contacts" ("/account/contacts"): the velmora users among the contacts and the system contacts, in two
// tabs. With both lists stored they are shown (velmora tab first); otherwise the screen synchronises and
// starts the client again here. The desktop has no address book: "Retrieve contacts from this device" lets
// the user pick a vCard file in the native open dialog and synchronises with its cards. The view draws the
// state and the keyed lists "velmora" and "system" and forwards "tab" {name}, "open" {list, key}, "menu"
// {list, key}, "screen_menu", "add", "search" and "refresh"; menu choices come back as "calls", "retrieve",
// "backup", "update_all", "delete_all", "global_search", "scan_qr" and the contact actions of ContactsBase.

#include <optional>
#include <string>
#include <vector>

#include "people/contacts_sync.h"
#include "people/screens/contacts_base.h"

namespace velmora::people {

inline constexpr const char* kContactsRoute = "Contacts";

class ContactsScreen : public ContactsBase {
 public:
  ContactsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 PeopleDeps deps);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // The appearance rule: the stored lists, else a synchronisation (with `imported` cards) and a restart.
  core::Task<void> appear(std::vector<AddressBookEntry> imported);

 private:
  void show(const ContactLists& lists, bool velmora_first);
  core::Task<void> synchronise(std::vector<AddressBookEntry> imported, bool restart_after);
  core::Task<void> retrieveFromFile();
  core::Task<void> updateBackup();
  core::Task<void> deleteAll();
  void selectTab(const std::string& name, bool remember);
  void showScreenMenu();
  void showAddSheet();

  std::vector<VelmoraContact> velmora_;
  std::vector<SystemContact> system_;
  bool velmora_first_ = true;
  std::string tab_ = "system";
  bool syncing_ = false;
};

}  // namespace velmora::people
