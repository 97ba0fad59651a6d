#pragma once

// "Account": the signed-in user's profile as stored (header, names, contact points, time zone, badges), the
// two privacy switches and the entries to every account screen. The view sends "refresh", "entry" {key},
// "toggle" {name}, "menu" (the profile menu, whose buttons come back as "edit", "customization",
// "digital_id" and "share"), "share", "share_close" and "share_copied".

#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kAccountRoute = "Account";

// The entries in order: key, catalogue text and where it leads ("" for the specialist card, whose target
// depends on the account).
struct AccountEntry {
  std::string_view key;
  std::string_view text;
  std::string_view path;
};
const std::vector<AccountEntry>& accountEntries();

class AccountScreen : public ScreenBase {
 public:
  AccountScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

  // Reads the stored keys and publishes them.
  Task<void> load();

 private:
  Task<json::value> toggle(std::string name);
  Task<void> openEntry(std::string key);
  void share();

  AccountHooks hooks_;
  std::string username_;
  bool public_ = false;
  bool direct_chats_ = false;
  bool has_did_ = false;
  bool approved_specialist_ = false;
};

}  // namespace velmora::account
