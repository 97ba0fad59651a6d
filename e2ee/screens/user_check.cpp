#include "e2ee/screens/user_check.h"

#include <boost/json.hpp>

#include "e2ee/screens/platform_calls.h"

namespace velmora::e2ee {

namespace {
// Texts of the native dialog; the catalogue's English, as the key screens' own texts are not translated.
constexpr const char* kCheckTitle = "velmora";
constexpr const char* kCheckMessage = "Please authenticate to proceed";
}  // namespace

core::Task<bool> UserCheck::confirm() {
  const boost::json::value setting = co_await ctx_.store.read(kStoredProtectionSetting);
  if (!setting.is_bool() || !setting.as_bool()) co_return true;
  const auto now = std::chrono::steady_clock::now();
  if (running_since_ && now - *running_since_ < kStaleAfter) co_return false;
  running_since_ = now;
  const auto started = *running_since_;
  bool confirmed = false;
  try {
    std::string title = kCheckTitle;
    std::string message = kCheckMessage;
    confirmed = co_await confirmUserWith(ctx_, platform_, std::move(title), std::move(message));
  } catch (...) {
    if (running_since_ == started) running_since_.reset();
    throw;
  }
  // A stale check that answers late must not clear the mark of the one that replaced it.
  if (running_since_ == started) running_since_.reset();
  co_return confirmed;
}

}  // namespace velmora::e2ee
