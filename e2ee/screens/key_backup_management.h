#pragma once

// "KeyBackupManagement": the state of the account keys on this device and in the key directory, the server
// copy switch, the backup file (download and restore) and key rotation. Every rule is here; the view only
// draws the state and forwards "switch" {on}, "download", "restore" and "reissue".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "e2ee/key_backup.h"
#include "e2ee/screens/user_check.h"

namespace velmora::e2ee {

// Catalogue keys of the messages this screen shows besides its fixed groups.
inline constexpr const char* kMessageFailed = "feedback.feedback.something_went_wrong_please_try_again";
inline constexpr const char* kMessageBadFile =
    "keybackupmanagement.keybackupmanagement.this_file_is_not_a_backup_of_your_private_key";

// "dd.MM.yyyy HH:mm:ss" in local time.
std::string formatKeyUpdateTime(std::int64_t unix_seconds);

class KeyBackupManagement : public core::ViewModel {
 public:
  KeyBackupManagement(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                      core::ClientContext& cc, std::shared_ptr<UserCheck> user_check);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Resolves once the opening steps have run (tests and the view's first paint do not depend on it).
  bool opened() const { return opened_; }
  core::Task<void> open();

 private:
  core::Task<void> readDirectory();
  core::Task<void> showStoredKeys();
  core::Task<boost::json::value> toggleSwitch(bool on);
  core::Task<boost::json::value> download();
  core::Task<boost::json::value> restore();
  core::Task<boost::json::value> reissue();
  core::Task<bool> saveBackupFile(std::string private_key);
  void fail(std::string_view what, const std::exception& error);
  void setMessage(const char* key, std::string reason = {});

  core::ClientContext& cc_;
  std::shared_ptr<UserCheck> user_check_;
  std::optional<std::string> key_id_;
  std::optional<std::int64_t> last_updated_;
  std::optional<bool> directory_has_private_;
  bool opened_ = false;
  bool busy_ = false;
};

}  // namespace velmora::e2ee
