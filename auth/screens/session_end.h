#pragma once

// The two screens that end a session: `Logout` (confirmed by the user, told to the server) and `Out` (the
// session is over, whatever ended it: every local trace of the account is wiped when it opens).

#include <functional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

struct SessionEndHooks {
  // Boots the client again and shows `path`.
  std::function<void(const std::string& path)> restart;
  // Removes this device's push registration; failures are only logged.
  std::function<core::Task<void>()> push_logout;
};

// Every entry of the store one by one, then the store itself, the plain area (with the installation id).
// A step that fails is logged and the rest still run.
core::Task<void> wipeLocalState(core::Context& ctx);

class Logout : public core::ViewModel {
 public:
  Logout(core::ClientContext& cc, SessionEndHooks hooks);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::ClientContext& cc_;
  SessionEndHooks hooks_;
  bool busy_ = false;
};

class Out : public core::ViewModel {
 public:
  Out(core::ClientContext& cc, SessionEndHooks hooks);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> wipe();
  core::ClientContext& cc_;
  SessionEndHooks hooks_;
};

void addSessionEndScreens(core::ClientContext& cc, SessionEndHooks hooks);

}  // namespace velmora::auth
