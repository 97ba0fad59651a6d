#pragma once

// What every account screen shares: its client context, store reads, navigation, toasts and sheets, the share
// sheet (an address with "Copy url" where the desktop has no system share), the readers of the view's
// arguments and requests whose server failures are logged while the screen keeps what it shows.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/requests.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::account {

namespace json = boost::json;
using core::Task;

// What the account screens need from the running client beyond its context.
struct AccountHooks {
  // Boots the client again at `path`; posted by the runtime, so it runs after the caller returned.
  std::function<void(const std::string& path)> restart;
  // Where pictures and documents wait for their upload (a folder of the client's data directory).
  std::filesystem::path upload_dir;
  // Adds a user {username, first_name, last_name, main_phone, main_email} to the contacts: true when added,
  // false when the user was already there. Empty while the contacts are not available.
  std::function<Task<bool>(json::object user, const core::AbortSignal& signal)> add_to_contacts;
};

std::string textArg(const json::value& args, std::string_view name);
std::optional<std::int64_t> intArg(const json::value& args, std::string_view name);
bool boolArg(const json::value& args, std::string_view name);
std::string textIn(const json::value& record, std::string_view name);
bool flagIn(const json::value& record, std::string_view name);
json::string key(std::string_view group, std::string_view name);
json::object button(json::string text, std::string action, std::string_view role = {});

class ScreenBase : public core::ViewModel {
 public:
  ScreenBase(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             std::string name);

 protected:
  core::Context& ctx() const { return cc_.context; }
  core::App& app() const { return cc_.app; }
  const core::BuildSettings& settings() const { return cc_.context.settings; }
  // A remote picture's address as the screen publishes it (the client's media resolver).
  std::string picture(std::string_view address) const { return cc_.context.picture(address); }
  // The same for the picture a built row or card holds in `field` (rows are built from server records by
  // functions that know nothing of the resolver).
  json::object withPicture(json::object shown, std::string_view field) const {
    if (const auto* address = shown.if_contains(field); address && address->is_string())
      shown[field] = picture(address->as_string());
    return shown;
  }

  Task<json::value> stored(std::string stored_key);
  Task<std::string> storedText(std::string stored_key);
  Task<bool> storedFlag(std::string stored_key);

  void go(const std::string& path) { cc_.app.navigate(path, false); }
  void replaceWith(const std::string& path) { cc_.app.navigate(path, true); }
  void toast(std::string text) { cc_.app.toast(std::move(text)); }
  // An action sheet whose buttons come back to this screen.
  void sheet(json::string header, json::array buttons);
  // The error dialog with one message and "OK".
  void errorAlert(std::string message);

  // The share sheet: `url` to copy, with the title and text (catalogue keys).
  void showShare(std::string url, std::string title_key, std::string text, bool text_is_key = true);
  // "share_close" and "share_copied": true when the action was one of them.
  bool shareAction(std::string_view action);

  // Logs a failure unless the screen has ended (then its requests end silently). Never logs bodies.
  void logFailure(std::string_view what, std::exception_ptr error);
  // A request whose server failures are logged: nothing then, and the screen keeps what it shows. Other
  // failures (bad input of ours) raise.
  Task<std::optional<json::value>> quietly(std::string what, Api api, core::Method method, std::string path,
                                           json::value body = nullptr, core::RequestOptions options = {});
  core::ClientContext& cc_;
};

}  // namespace velmora::account
