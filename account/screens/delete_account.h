#pragma once

// "DeleteAccount": asks whether the account should go. "keep" (Naah, just kidding) replaces the screen by the
// home timeline; "delete" (Yes, delete account) deactivates the account, forgets its tokens and loads the
// sign-out page as a new page.

#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kDeleteAccountRoute = "DeleteAccount";

class DeleteAccount : public ScreenBase {
 public:
  DeleteAccount(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  AccountHooks hooks_;
  bool busy_ = false;
};

}  // namespace velmora::account
