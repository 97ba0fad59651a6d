#pragma once

// "DigitalID": the status of the user's digital ID (no request, waiting, approved, rejected) followed every
// 10 seconds while shown; an approved ID as a card whose QR code carries the card encrypted with the card
// key of the moment; the request form. The view sends "refresh", "menu" (its buttons come back as
// "view_account", "fullscreen", "customization", "revalidate", "share"), "fullscreen_close", "info_open",
// "info_close", "username", "request" (opens the form), "form_input" {field, value}, "form_photo" {name,
// type, data}, "form_attach" {name, type, data}, "form_remove" {key}, "form_apply", "form_close",
// "share_close", "share_copied"; the revalidation question answers "revalidate_confirmed".

#include <vector>

#include "account/digital_id.h"
#include "account/picked_files.h"
#include "account/screens/screen_base.h"

namespace velmora::account {

inline constexpr const char* kDigitalIdRoute = "DigitalID";
inline constexpr std::chrono::milliseconds kDigitalIdPoll{10000};
inline constexpr int kCardQrWidth = 350;

class DigitalIdScreen : public ScreenBase {
 public:
  DigitalIdScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  AccountHooks hooks);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

  // One load: the stored header, the records, and for an approved ID the key and the card.
  Task<void> load();

 private:
  Task<void> showCard(const json::value& records);
  void openForm();
  void publishForm();
  Task<json::value> submit();
  void menu();

  AccountHooks hooks_;
  int status_ = kNoDigitalId;
  std::string username_;
  std::int64_t timestamp_end_ = 0;
  bool loading_ = false;
  // The request form while it is open.
  bool form_open_ = false;
  bool submitting_ = false;
  DigitalIdRequest request_;
  std::optional<PickedFile> photo_;
  std::string stored_photo_;
  std::vector<std::pair<std::string, PickedFile>> attachments_;
  int next_attachment_ = 1;
};

}  // namespace velmora::account
