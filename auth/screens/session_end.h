#pragma once

// The two screens that end a session: `Logout` (confirmed by the user, told to the server) and `Out` (the
// session is over, whatever ended it: every local trace of the account is wiped when it opens).

#include <functional>
#include <string>

#include "auth/screens/auth_hooks.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::auth {

// Every entry of the store one by one, then the store itself, the plain area (with the installation id),
// then the account's files folder of the data directory. A step that fails is logged and the rest still run.
core::Task<void> wipeLocalState(core::Context& ctx);

class Logout : public core::ViewModel {
 public:
  Logout(core::ClientContext& cc, AuthHooks hooks);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::ClientContext& cc_;
  AuthHooks hooks_;
  bool busy_ = false;
};

class Out : public core::ViewModel {
 public:
  Out(core::ClientContext& cc, AuthHooks hooks);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> wipe();
  core::ClientContext& cc_;
  AuthHooks hooks_;
};

void addSessionEndScreens(core::ClientContext& cc, AuthHooks hooks);

}  // namespace velmora::auth
