#pragma once

// Creating and changing enterprises: "CreateEnterprise" and "EditEnterprise" (one form), the participants
// "EnterpriseParticipants" and "DeleteEnterprise".
//  - the form: "input" {field, value} (name, host, description, email, access_point, root_user,
//    root_user_password), "toggle" {field} (notifications, help), "avatar_pick" {name, type, data},
//    "avatar_reset", "apply".
//  - EnterpriseParticipants: "refresh", "menu" {username} (back as "profile", "remove", "make_admin",
//    "remove_admin"), "add" (the contacts picker), "pick" {username}, "done", "picker_close".
//  - DeleteEnterprise: "no", "yes".

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "account/enterprise.h"
#include "account/picked_files.h"
#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kCreateEnterpriseRoute = "CreateEnterprise";
inline constexpr const char* kEditEnterpriseRoute = "EditEnterprise";
inline constexpr const char* kEnterpriseParticipantsRoute = "EnterpriseParticipants";
inline constexpr const char* kDeleteEnterpriseRoute = "DeleteEnterprise";

class EnterpriseForm : public ScreenBase {
 public:
  enum class Mode { kCreate, kEdit };
  EnterpriseForm(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 const core::ScreenArgs& args, AccountHooks hooks, Mode mode);
  ~EnterpriseForm() override;
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> load();
  Task<json::value> apply();
  void publish();
  void forgetPassword();

  AccountHooks hooks_;
  Mode mode_;
  std::string id_;
  std::map<std::string, std::string, std::less<>> fields_;
  bool notifications_ = false;
  bool help_ = false;
  std::string avatar_;
  std::optional<PickedFile> picture_;
  // Typed once, sent once with the create request and never published or stored.
  std::string root_password_;
  bool busy_ = false;
};

class EnterpriseParticipants : public ScreenBase {
 public:
  EnterpriseParticipants(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                         core::ClientContext& cc, const core::ScreenArgs& args);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  void publishPicker();
  std::string id_;
  std::string username_;
  EnterpriseRights rights_;
  std::vector<Participant> participants_;
  std::string menu_user_;
  std::vector<std::string> contacts_;
  std::set<std::string> picked_;
  bool picker_open_ = false;
};

class DeleteEnterprise : public ScreenBase {
 public:
  DeleteEnterprise(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   const core::ScreenArgs& args);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> load();
  std::string id_;
  bool busy_ = false;
};

}  // namespace velmora::account
