#pragma once

// "AccountSettings": editing the profile (avatar, names, time zone, first day of the week), the main e-mail
// address and phone number (changed only once a code is confirmed) and the additional ones (each confirmed by
// a code). The view sends "input" {field, value}, "apply" {field}, "delete_main" {kind}, "delete_extra"
// {kind, value}, "verify_extra" {kind, value}, "code_input" {value}, "code_verify", "code_cancel",
// "avatar_pick" {name, type, data}, "avatar_reset" and "refresh"; the confirmation of deleting a verified
// entry comes back as "delete_extra_confirmed".

#include <map>

#include "account/contact_points.h"
#include "account/picked_files.h"
#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kAccountSettingsRoute = "AccountSettings";
inline constexpr std::chrono::milliseconds kProfileRebuildDelay{1000};

class AccountSettings : public ScreenBase {
 public:
  AccountSettings(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

  Task<void> load();

 private:
  // What a code dialog confirms.
  enum class Pending { kNone, kMainEmail, kMainPhone, kExtraEmail, kExtraPhone };

  void publishFields();
  void publishLists();
  Task<json::value> applyProfile();
  Task<json::value> changeMain(ContactPoint kind);
  Task<json::value> deleteMain(ContactPoint kind);
  Task<json::value> addExtra(ContactPoint kind);
  Task<json::value> verifyExtra(ContactPoint kind, std::string value);
  Task<json::value> deleteExtra(ContactPoint kind, std::string value, bool confirmed);
  Task<json::value> confirmCode();
  void openCodeDialog(Pending pending, std::string verify_id, std::string target);
  json::array& list(ContactPoint kind) { return kind == ContactPoint::kEmail ? emails_ : phones_; }

  AccountHooks hooks_;
  // Field name -> {value, initial}; week_start is kept as its number's text.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> fields_;
  std::string avatar_;
  std::optional<PickedFile> picture_;
  json::array emails_, phones_;
  Pending pending_ = Pending::kNone;
  std::string pending_verify_id_, pending_target_, code_;
  std::optional<std::pair<ContactPoint, std::string>> delete_asked_;
  bool busy_ = false;
};

}  // namespace velmora::account
