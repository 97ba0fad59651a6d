#pragma once

// Enterprises: the user's list "Enterprise" (followed every 10 seconds), "EnterpriseSearch",
// "EnterpriseDetails", the join requests "EnterpriseRequests" and the tool "EnterpriseTest"; the forms and
// participants are in enterprise_forms.h.
//  - Enterprise: "refresh", "menu" {id} (back as "switch", "details", "edit", "delete", "participants"),
//    "create", "search", "test" (test builds).
//  - EnterpriseSearch: "input" {value}, "menu" {id} (back as "details", "request_join", "cancel_request").
//  - EnterpriseDetails: "refresh", "menu" (back as "switch", "edit", "delete", "participants", "requests",
//    "request_join", "cancel_request").
//  - EnterpriseRequests: "refresh", "menu" {id} (back as "accept", "decline", "profile").
//  - EnterpriseTest: "input" {value}, "apply".

#include "account/enterprise.h"
#include "account/screens/screen_base.h"
#include "core/runtime/async.h"

namespace velmora::account {

inline constexpr const char* kEnterpriseRoute = "Enterprise";
inline constexpr const char* kEnterpriseSearchRoute = "EnterpriseSearch";
inline constexpr const char* kEnterpriseDetailsRoute = "EnterpriseDetails";
inline constexpr const char* kEnterpriseRequestsRoute = "EnterpriseRequests";
inline constexpr const char* kEnterpriseTestRoute = "EnterpriseTest";
inline constexpr std::chrono::milliseconds kEnterprisePoll{10000};

// The row of an enterprise in the lists.
json::object enterpriseRow(const json::value& record, std::string_view backend_host, std::string_view default_avatar,
                           int order);

// Switches the client to `host` ("" for the main back end): writes it, drops the content caches, restarts.
Task<void> switchAndRestart(core::Context& ctx, const AccountHooks& hooks, std::string host, std::string path);

class EnterpriseList : public ScreenBase {
 public:
  EnterpriseList(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  const json::value* find(const std::string& id) const;
  AccountHooks hooks_;
  std::string username_;
  std::string backend_;
  json::array records_;
  std::string menu_id_;
  bool loading_ = false;
};

class EnterpriseSearch : public ScreenBase {
 public:
  EnterpriseSearch(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> search(std::string term);
  void show();
  std::string term_;
  json::array results_;
  std::string menu_id_;
  core::Debouncer debounce_;
};

class EnterpriseDetails : public ScreenBase {
 public:
  EnterpriseDetails(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                    const core::ScreenArgs& args, AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  AccountHooks hooks_;
  std::string id_;
  std::string username_;
  json::value record_;
  bool member_ = false;
};

class EnterpriseRequests : public ScreenBase {
 public:
  EnterpriseRequests(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                     const core::ScreenArgs& args);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  std::string id_;
  json::array requests_;
  std::string menu_id_;
};

class EnterpriseTest : public ScreenBase {
 public:
  EnterpriseTest(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> load();
  AccountHooks hooks_;
  std::string value_;
};

}  // namespace velmora::account
