#pragma once

// Finding specialists: the category list "SpecialistsCategory", one category's specialists "Specialists",
// the search within a category "SpecialistsCategorySearch", another user's card "UserSpecialist" and the
// user's hidden specialists "HiddenSpecialists".
//  - lists of specialists ("rows"): "refresh", "open" {slug} (categories), "menu" {username} (back as
//    "start_chat", "check_user_profile", "check_specialist_profile"), "remove" {username}, "search";
//    the search also "input" {field: location | name, value}.
//  - UserSpecialist: "refresh", "menu" (back as "profile", "contact", "share", "existing_chats", "report",
//    "do_not_show"), "open_chat" {chat_id}, "chats_close", "share_close", "share_copied".
//  - HiddenSpecialists: "refresh", "menu" {username} (back as "unhide").

#include "account/screens/screen_base.h"
#include "account/specialists.h"
#include "core/runtime/async.h"

namespace velmora::account {

inline constexpr const char* kSpecialistsCategoryRoute = "SpecialistsCategory";
inline constexpr const char* kSpecialistsRoute = "Specialists";
inline constexpr const char* kSpecialistsSearchRoute = "SpecialistsCategorySearch";
inline constexpr const char* kUserSpecialistRoute = "UserSpecialist";
inline constexpr const char* kHiddenSpecialistsRoute = "HiddenSpecialists";
inline constexpr std::chrono::milliseconds kSearchDelay{500};

class SpecialistsCategory : public ScreenBase {
 public:
  SpecialistsCategory(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();
};

// A list of specialists with the row menu and "Remove" (hide); the category screen and its search.
class SpecialistsList : public ScreenBase {
 public:
  SpecialistsList(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  const core::ScreenArgs& args, bool search);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  Task<void> search();
  void showRows(const json::value& cards);
  std::string group() const;

  bool search_;
  std::string slug_;
  std::string category_;
  std::string location_text_;
  std::string name_text_;
  std::string menu_user_;
  core::Debouncer debounce_;
  json::array rows_;
};

class UserSpecialist : public ScreenBase {
 public:
  UserSpecialist(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 const core::ScreenArgs& args);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  Task<void> existingChats();
  std::string username_;
  std::string own_username_;
};

class HiddenSpecialists : public ScreenBase {
 public:
  HiddenSpecialists(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load(bool fetch);

 private:
  void show();
  json::array hidden_;
  std::string menu_user_;
};

}  // namespace velmora::account
