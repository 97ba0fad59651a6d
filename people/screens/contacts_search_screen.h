#pragma once

// "ContactsSearch" ("/account/contacts/search"): the two stored lists filtered as the user types, with no
// request (case-sensitive substring search), in the tabs of the contacts list. "GlobalUserSearch"
// ("/account/contacts/search/global"): every velmora user, searched on the server half a second after the
// last keystroke, with adding a found user to the contacts. Both forward "query" {text}, "clear", "open"
// {list, key} and "menu" {list, key}; the contacts search adds "tab" {name} and "refresh".

#include <string>
#include <vector>

#include "core/runtime/async.h"
#include "people/contacts_sync.h"
#include "people/screens/contacts_base.h"

namespace velmora::people {

inline constexpr const char* kContactsSearchRoute = "ContactsSearch";
inline constexpr const char* kGlobalUserSearchRoute = "GlobalUserSearch";

class ContactsSearchScreen : public ContactsBase {
 public:
  ContactsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, PeopleDeps deps);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;
  core::Task<void> load();

 private:
  void filter();

  std::vector<VelmoraContact> velmora_;
  std::vector<SystemContact> system_;
  std::string term_;
};

class GlobalUserSearchScreen : public ContactsBase {
 public:
  GlobalUserSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc, PeopleDeps deps);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;
  core::Task<void> search(std::string term);

 private:
  void clearResults();
  core::Task<void> showMenu(std::string username);
  core::Task<void> add(std::string username);

  boost::json::array found_;
  core::Debouncer debounce_;
};

}  // namespace velmora::people
