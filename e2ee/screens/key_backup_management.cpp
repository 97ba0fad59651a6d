/*
 * Drives the key backup screen: start publishes the fixed texts and spawns open, which asks the
 * shared user check, copies the account's directory entry into the device store and then publishes
 * what the device holds. Actions from the view go through act, which lets only one of switch,
 * download, restore or reissue run at a time and keeps busy in the state while it does. Each
 * action asks the user check again, reports failures as a message rather than an exception, and
 * ends by republishing the stored keys. key_id_ and last_updated_ come from the directory read and
 * are reused by the switch and by rotation.
 */
#include "e2ee/screens/key_backup_management.h"

#include <boost/json.hpp>
#include <chrono>
#include <ctime>

#include "core/bridge/bridge.h"
#include "core/store/cipher_envelope.h"
#include "e2ee/screens/platform_calls.h"

namespace velmora::e2ee {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kGroup = "keybackupmanagement.keybackupmanagement.";

// Prefixes a catalogue key with this screen's group, e.g. text("download_backup") gives
// "keybackupmanagement.keybackupmanagement.download_backup".
boost::json::string text(const char* key) { return boost::json::string(std::string(kGroup) + key); }

// Built once at static initialisation and shared by the status texts of the key groups.
const json::string kNotGenerated = text("not_generated_somethings_went_wrong_please_logout_and_login_again");
const json::string kFunctioning = text("successfully_functioning_last_update");

// Gives the short reason used in the log, in the message's reason and in the restore result, one
// for each BackupFileError reason.
const char* reasonOf(BackupFileError::Reason reason) {
  switch (reason) {
    case BackupFileError::Reason::kNotJson:
      return "not_json";
    case BackupFileError::Reason::kNotAPrivateKey:
      return "not_a_private_key";
    case BackupFileError::Reason::kOtherKey:
      return "other_key";
  }
  return "";
}

// Whole seconds since the Unix epoch on the system clock, the unit that formatKeyUpdateTime
// expects.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Converts through the device's time zone with POSIX localtime_r, so the text depends on that
// zone; 0 on a UTC device gives "01.01.1970 00:00:00", 19 characters, well inside the 32-byte
// buffer.
std::string formatKeyUpdateTime(std::int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char out[32];
  std::strftime(out, sizeof out, "%d.%m.%Y %H:%M:%S", &local);
  return out;
}

// cc_ is held by reference, so the context must outlive the screen; user_check_ is the guard that
// addE2eeScreens shares between screens.
KeyBackupManagement::KeyBackupManagement(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                         core::ClientContext& cc, std::shared_ptr<UserCheck> user_check)
    : ViewModel(std::move(ex), publisher, "KeyBackupManagement"),
      cc_(cc),
      user_check_(std::move(user_check)) {}

// The fixed groups are published before anything is read, so the view can draw at once; rotation
// starts disabled, and showStoredKeys enables it once both keys are found.
void KeyBackupManagement::start() {
  setState("title", text("key_backup_management"));
  setState("rotation", json::object{{"title", text("key_rotation_not_yet_available")},
                                    {"button", text("reissue_user_keys")},
                                    {"enabled", false},
                                    {"progress", nullptr},
                                    {"pending", false}});
  setState("message", nullptr);
  setState("busy", false);
  // The coroutine holds a strong pointer, so the screen stays alive until open finishes; any
  // exception from open ends in fail, which logs it and shows the generic message.
  auto self = std::static_pointer_cast<KeyBackupManagement>(shared_from_this());
  core::spawn(
      executor(),
      [](std::shared_ptr<KeyBackupManagement> self) -> Task<void> { co_await self->open(); }(self), signal(),
      [self](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          self->fail("opening the key backup screen failed", e);
        }
      });
}

// Nothing is read or shown unless the user passes the check; a refusal leaves the screen through
// app.back.
Task<void> KeyBackupManagement::open() {
  const bool allowed = co_await user_check_->confirm();
  if (!allowed) {
    cc_.app.back();
    co_return;
  }
  try {
    co_await readDirectory();
  } catch (const std::exception& e) {
    // The screen still shows what the device holds, without a last update time.
    cc_.context.log(json::object{{"error", e.what()}}, "reading the key directory failed");
  }
  co_await showStoredKeys();
  // Set only after the first full publish; a refused check or an exception from showStoredKeys
  // leaves it false.
  opened_ = true;
}

// Only the account's first entry is used; with no entry, key_id_ and last_updated_ keep their
// values and the device's stored keys stay as they are.
Task<void> KeyBackupManagement::readDirectory() {
  auto entries = co_await getOwnKeys(cc_.context, signal());
  if (!entries || entries->empty()) co_return;
  const KeyDirectoryEntry& entry = entries->front();
  key_id_ = entry.key_id;
  last_updated_ = entry.last_updated;
  // A rotation this device left unfinished either landed (the pair becomes ours) or waits for a retry.
  co_await settlePendingRotation(cc_.context, entry);
  // The pending rotation is settled even for an entry without key data; has_data decides only
  // whether the device store is overwritten.
  if (!entry.has_data) co_return;
  // The directory's pair replaces the device's; a device whose private key came from a file gets the server
  // copy when there is one.
  if (entry.public_key) {
    json::value value = json::string(*entry.public_key);
    co_await cc_.context.store.write(kStoredPublicKey, std::move(value));
  }
  if (entry.private_key) {
    json::value value = json::string(*entry.private_key);
    co_await cc_.context.store.write(kStoredPrivateKey, std::move(value));
  }
  // The switch shows where the private key really is.
  directory_has_private_ = entry.private_key.has_value();
  co_await setBackupSwitch(cc_.context, *directory_has_private_);
}

// Publishes from the device store, never from the directory, so it works the same whether or not
// the directory read succeeded.
Task<void> KeyBackupManagement::showStoredKeys() {
  const auto public_key = co_await storedPublicKey(cc_.context);
  const auto private_key = co_await storedPrivateKey(cc_.context);
  const auto pending = co_await pendingPair(cc_.context);
  const bool switch_on = co_await backupSwitch(cc_.context);
  // A store without a device id, or one that throws while reading it, shows the session key as not
  // generated.
  bool device_id = false;
  try {
    device_id = !cc_.context.store.deviceId().empty();
  } catch (const std::exception&) {
    device_id = false;
  }
  // Empty until a directory read or a rotation has given a time, for example after the opening
  // read failed.
  const std::string last_update = last_updated_ ? formatKeyUpdateTime(*last_updated_) : std::string();

  setState(
      "velmora_key",
      json::object{{"title", text("velmora_key_status")},
                   {"ok", device_id},
                   {"text", device_id ? text("successfully_generating_on_the_fly_during_the_current_session")
                                      : kNotGenerated}});
  json::object public_group{{"title", text("your_public_key")},
                            {"present", public_key.has_value()},
                            {"text", public_key ? kFunctioning : kNotGenerated},
                            {"last_update", last_update}};
  // The public JWK text is published for the view; the private key is reported only as present,
  // its text is never published.
  public_group["jwk"] = public_key ? json::value(json::string(*public_key)) : json::value(nullptr);
  setState("public_key", std::move(public_group));
  setState("private_key", json::object{{"title", text("your_private_key")},
                                       {"present", private_key.has_value()},
                                       {"text", private_key ? kFunctioning : kNotGenerated},
                                       {"last_update", last_update},
                                       {"download", text("download_backup")},
                                       {"restore", text("restore_from_backup")}});
  // The server copy group is shown only when the device holds a private key, which toggleSwitch
  // needs in both directions.
  setState("security",
           json::object{
               {"shown", private_key.has_value()},
               {"title", text("user_key_security_and_backup")},
               {"label", text("store_a_backup_copy_of_the_private_key_on_velmora_servers")},
               {"explanation", text("upon_disabling_the_key_will_be_immediately_removed_from_our_database_"
                                    "and_the_responsibility_for_the_safety_of_your_data_will_be_solely_on_"
                                    "you")},
               {"on", switch_on}});
  // Reads the current rotation group and changes only enabled and pending, so the progress that
  // reissue set survives this republish.
  json::object rotation = state().at("rotation").as_object();
  rotation["enabled"] = public_key.has_value() && private_key.has_value();
  rotation["pending"] = pending.has_value();
  setState("rotation", std::move(rotation));
}

// Unknown actions go to the base view model; the four key actions share the busy flag and publish
// busy true while one runs.
Task<json::value> KeyBackupManagement::act(std::string action, json::value args) {
  if (action != "switch" && action != "download" && action != "restore" && action != "reissue") {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  // One action at a time, marked before the first suspension: two rotations at once would each make a pair.
  if (busy_) co_return json::object{{"ok", false}};
  busy_ = true;
  setState("busy", true);
  json::value result;
  // The outcome is kept instead of returned at once, so busy is cleared on both the success and
  // the failure path before any exception reaches the caller.
  std::exception_ptr failure;
  try {
    if (action == "switch") {
      const auto* value = args.is_object() ? args.as_object().if_contains("on") : nullptr;
      // args must be an object whose on is a boolean, e.g. {"on": true}; anything else throws
      // BridgeError, which act passes on after clearing busy.
      if (value == nullptr || !value->is_bool()) throw core::BridgeError("switch needs {on: boolean}");
      result = co_await toggleSwitch(value->as_bool());
    } else if (action == "download") {
      result = co_await download();
    } else if (action == "restore") {
      result = co_await restore();
    } else {
      result = co_await reissue();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  busy_ = false;
  setState("busy", false);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

Task<json::value> KeyBackupManagement::toggleSwitch(bool on) {
  // Read before asking the user, so that any outcome other than ok puts the switch back where it
  // was at the end.
  const bool was_on = co_await backupSwitch(cc_.context);
  const bool allowed = co_await user_check_->confirm();
  if (!allowed) {
    // The switch goes back to where it was.
    co_await showStoredKeys();
    republish();
    co_return json::object{{"ok", false}};
  }
  setMessage(nullptr);
  json::object result{{"ok", false}};
  try {
    auto public_key = co_await storedPublicKey(cc_.context);
    auto private_key = co_await storedPrivateKey(cc_.context);
    // Both halves are needed either way: turning on sends the pair to saveKeys, turning off saves
    // the private half to a file.
    if (!public_key || !private_key) throw std::runtime_error("no key pair is stored");
    if (on) {
      // Set before the upload; if saveKeys fails or throws, the restore of was_on below undoes it.
      co_await setBackupSwitch(cc_.context, true);
      const auto saved = co_await saveKeys(cc_.context, *public_key, *private_key, signal());
      // The private text is wiped as soon as saveKeys returns, whether or not the save succeeded.
      core::wipe(private_key->data(), private_key->size());
      if (saved) {
        // Rereads the directory so key_id_, last_updated_ and directory_has_private_ follow the
        // new server copy.
        co_await readDirectory();
        result["ok"] = true;
      }
    } else {
      // The key id is needed to delete the server copy; when the opening read failed, the
      // directory is tried once more here.
      if (!key_id_) co_await readDirectory();
      if (!key_id_) throw std::runtime_error("the key directory has no entry for this account");
      // The file first: the server copy is removed only once the user holds one of their own.
      const bool saved = co_await saveBackupFile(std::move(*private_key));
      if (saved) {
        co_await setBackupSwitch(cc_.context, false);
        // If the deletion does not succeed, ok stays false and the switch returns to was_on below,
        // although the file was already saved.
        const auto deleted = co_await deletePrivateKeyCopy(cc_.context, *key_id_, signal());
        if (deleted) {
          directory_has_private_ = false;
          result["ok"] = true;
        }
      }
    }
  } catch (const std::exception& e) {
    fail("changing the server copy of the private key failed", e);
  }
  // Covers every path that did not finish, including exceptions caught above, which fail has
  // already reported.
  if (!result["ok"].as_bool()) co_await setBackupSwitch(cc_.context, was_on);
  co_await showStoredKeys();
  co_return result;
}

// Sends the stored private key to the platform's save dialog; the result says only whether the
// file was saved.
Task<json::value> KeyBackupManagement::download() {
  const bool allowed = co_await user_check_->confirm();
  if (!allowed) co_return json::object{{"ok", false}};
  auto private_key = co_await storedPrivateKey(cc_.context);
  if (!private_key) co_return json::object{{"ok", false}};
  const bool saved = co_await saveBackupFile(std::move(*private_key));
  co_return json::object{{"ok", saved}};
}

// A cancelled chooser returns {ok: false} with no message; a refused file shows the bad-file
// message and returns its reason, e.g. {ok: false, reason: "other_key"}.
Task<json::value> KeyBackupManagement::restore() {
  const bool allowed = co_await user_check_->confirm();
  if (!allowed) co_return json::object{{"ok", false}};
  setMessage(nullptr);
  std::string title = "Restore from backup";
  auto file = co_await openFileWith(cc_.context, cc_.platform, std::move(title));
  if (!file) co_return json::object{{"ok", false}};
  json::object result{{"ok", false}};
  try {
    co_await restorePrivateKeyFromBackup(cc_.context, std::move(*file));
    result["ok"] = true;
  } catch (const BackupFileError& e) {
    cc_.context.log(json::object{{"reason", reasonOf(e.reason())}}, "the chosen backup file was refused");
    setMessage(kMessageBadFile, reasonOf(e.reason()));
    result["reason"] = reasonOf(e.reason());
  } catch (const std::exception& e) {
    fail("restoring the private key failed", e);
  }
  if (file) core::wipe(file->data(), file->size());
  // Republished in every case, so a restored private key shows as present and enables rotation.
  co_await showStoredKeys();
  co_return result;
}

// Without a stored public key the rotation is refused before the user is asked.
Task<json::value> KeyBackupManagement::reissue() {
  const auto public_key = co_await storedPublicKey(cc_.context);
  if (!public_key) co_return json::object{{"ok", false}};
  const bool allowed = co_await user_check_->confirm();
  if (!allowed) co_return json::object{{"ok", false}};
  setMessage(nullptr);
  // Taken before rotating, so after success the shown last update is the start of the rotation,
  // not its end.
  const std::int64_t started = nowSeconds();
  // Replaces only the progress member of the rotation group; rotateKeys reports fractions through
  // it, and null hides the progress again.
  auto show_progress = [this](json::value progress) {
    json::object rotation = state().at("rotation").as_object();
    rotation["progress"] = std::move(progress);
    setState("rotation", std::move(rotation));
  };
  show_progress(0.0);
  json::object result{{"ok", false}};
  try {
    if (!key_id_) co_await readDirectory();
    if (!key_id_) throw std::runtime_error("the key directory has no entry for this account");
    RotationOptions options;
    options.key_id = *key_id_;
    // The new pair keeps a server copy only when the switch is on at this moment.
    options.keep_server_copy = co_await backupSwitch(cc_.context);
    options.progress = [show_progress](double fraction) { show_progress(fraction); };
    auto pair = co_await rotateKeys(cc_.context, std::move(options), signal());
    // An empty result from rotateKeys leaves ok false without a message.
    if (pair) {
      last_updated_ = started;
      result["ok"] = true;
    }
  } catch (const RotationError& e) {
    // The step is logged as a number and the generic message carries the reason "rotation".
    cc_.context.log(json::object{{"step", static_cast<int>(e.step())}, {"error", e.what()}},
                    "key rotation stopped; the current pair stays in use");
    setMessage(kMessageFailed, "rotation");
  } catch (const std::exception& e) {
    fail("key rotation failed", e);
  }
  // Cleared on every path that reached the try, failures included.
  show_progress(nullptr);
  co_await showStoredKeys();
  co_return result;
}

// saveFileWith receives its own copy of the text; this function wipes its local copy once the
// dialog has answered, whatever the answer.
Task<bool> KeyBackupManagement::saveBackupFile(std::string private_key) {
  std::string name = kBackupFileName;
  const bool saved = co_await saveFileWith(cc_.context, cc_.platform, std::move(name), private_key);
  core::wipe(private_key.data(), private_key.size());
  co_return saved;
}

// Logs the error text under what and shows the generic message, for failures that are not reported
// more precisely.
void KeyBackupManagement::fail(std::string_view what, const std::exception& error) {
  cc_.context.log(json::object{{"error", error.what()}}, what);
  setMessage(kMessageFailed);
}

// A null key clears the message; otherwise the message is {text: key, reason}, with an empty
// reason when none is given.
void KeyBackupManagement::setMessage(const char* key, std::string reason) {
  if (key == nullptr) {
    setState("message", nullptr);
    return;
  }
  setState("message", json::object{{"text", key}, {"reason", reason}});
}

}  // namespace velmora::e2ee
