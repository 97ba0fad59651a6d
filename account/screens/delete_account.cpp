/*
 * Drives the account-deletion question. "keep" replaces the screen with the timeline. "delete"
 * deactivates the account on the server, erases both stored tokens, then leaves for the sign-out
 * path, through the restart hook when one is set.
 */
#include "account/screens/delete_account.h"

#include <boost/json.hpp>

#include "account/profile_rules.h"

namespace velmora::account {

namespace {

// Builds the key of name in the "deleteaccount" group, so each state text below is such a key.
json::string text(std::string_view name) { return key("deleteaccount", name); }

}  // namespace

DeleteAccount::DeleteAccount(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                             core::ClientContext& cc, AccountHooks hooks)
    : ScreenBase(std::move(ex), publisher, cc, kDeleteAccountRoute), hooks_(std::move(hooks)) {}

void DeleteAccount::start() {
  setState("question", text("are_you_sure_you_want_to_get_rid_of_your_account"));
  setState("sure", text("are_you_sure"));
  setState("keep", text("naah_just_kidding"));
  setState("delete", text("yes_delete_account"));
  setState("busy", false);
}

Task<json::value> DeleteAccount::act(std::string action, json::value args) {
  if (action == "keep") {
    replaceWith("/timeline");
    co_return nullptr;
  }
  if (action == "delete") {
    // A second "delete" arriving while the first still awaits the server answers ok false instead
    // of deactivating twice.
    if (busy_) co_return json::object{{"ok", false}};
    busy_ = true;
    setState("busy", true);
    // The shared pointer keeps the screen alive across the awaits below even if the view lets it
    // go.
    auto self = shared_from_this();
    auto answer = co_await quietly("deactivating the account failed", Api::kVelmora, core::Method::kGet,
                                   "/account/v1/deactivate/");
    if (signal().aborted()) co_return json::object{{"ok", false}};
    busy_ = false;
    setState("busy", false);
    // A failed call leaves the tokens stored and the question on screen.
    if (!answer) co_return json::object{{"ok", false}};
    // Tokens are erased only after the server confirmed the deactivation.
    co_await ctx().store.erase(keys::kAccessToken);
    co_await ctx().store.erase(keys::kRefreshToken);
    // A new page at the sign-out path: nothing of this run stays on screen.
    if (hooks_.restart) {
      hooks_.restart("/out");
    } else if (!signal().aborted()) {
      replaceWith("/out");
    }
    co_return json::object{{"ok", true}};
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
