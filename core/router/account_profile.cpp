/*
 * Loads the signed-in account into the store through a fixed order of GET requests, each answer
 * reduced by dataOf to its data member. ProfileLoader holds one client and a watch on the caller's
 * signal for the whole run. fetch turns a cancelled request or a fired signal into nothing, which
 * run passes up as false, and put refuses to write once the signal has fired. Any other failure, a
 * store write error included, is raised and stops the remaining steps.
 */
#include "core/router/account_profile.h"

#include <boost/asio/error.hpp>
#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

#include "core/rest/api_client.h"

namespace velmora::core {

namespace json = boost::json;

namespace {

// Returns a reference to a static null for a non-record or a missing member, so callers can test
// is_null without checking pointers.
const json::value& member(const json::value& record, std::string_view name) {
  static const json::value kNull;
  if (!record.is_object()) return kNull;
  const auto* v = record.as_object().if_contains(name);
  return v ? *v : kNull;
}

// The answer's `data`, or the whole body when the server sent the record bare.
json::value dataOf(const ApiResponse& response) {
  // A record without data, or any non-record body, is returned whole.
  if (response.body.is_object()) {
    if (const auto* data = response.body.as_object().if_contains("data")) return *data;
  }
  return response.body;
}

class ProfileLoader {
 public:
  ProfileLoader(Context& ctx, ApiClient api, AbortSignal::Watch alive)
      : ctx_(ctx), api_(std::move(api)), alive_(std::move(alive)) {}

  // nullopt: the request did not happen (cancelled), or the run that owns the store ended meanwhile.
  Task<std::optional<json::value>> fetch(std::string path) {
    auto response = co_await api_.get(std::move(path));
    // The signal is checked after the answer too, since it may have fired while the request was in
    // flight.
    if (!response || alive_.aborted()) co_return std::nullopt;
    co_return dataOf(*response);
  }

  // A write after the run ended would reach a store that is gone: it ends the load as cancelled instead.
  Task<void> put(std::string key, json::value value) {
    // Raising operation_aborted makes this a cancellation, which isUnreachable and isServerFailure
    // do not count as a server failure.
    if (alive_.aborted()) throw boost::system::system_error(boost::asio::error::operation_aborted);
    co_await ctx_.store.write(std::move(key), std::move(value));
  }

  Task<bool> run() {
    auto info_fetched = co_await fetch("/account/v1/info/");
    if (!info_fetched) co_return false;
    const json::value info = std::move(*info_fetched);
    // A non-record answer would write nulls for every key below, so it stops the load instead.
    if (!info.is_object()) throw std::runtime_error("account info answer is not a record");
    co_await put("stored_account_profile", info);
    // These keys are written even when the member is missing, which stores JSON null.
    for (std::string_view name : {"date_joined", "username", "timezone", "week_start", "is_specialist",
                                  "showed_onboarding", "is_public_account", "is_allowed_direct_chats"}) {
      co_await put("stored_account_" + std::string(name), member(info, name));
    }
    co_await put("stored_account_do_not_show_autosubscribe_modal", member(info, "presubscribe_shown"));
    // These are written only when present, so whatever is stored already survives a missing
    // member.
    for (std::string_view name :
         {"type", "avatar", "custom_status", "first_name", "last_name", "third_name", "main_email", "main_phone"}) {
      const auto& value = member(info, name);
      if (!value.is_null()) co_await put("stored_account_" + std::string(name), value);
    }
    const std::string username = member(info, "username").is_string()
                                     ? std::string(member(info, "username").as_string())
                                     : std::string();

    auto emails_fetched = co_await fetch("/account/v1/extra-emails/");
    if (!emails_fetched) co_return false;
    json::array emails;
    // Each entry is cut down to email, id and is_verified; a non-array answer stores an empty
    // list.
    if (emails_fetched->is_array()) {
      for (const auto& entry : emails_fetched->as_array()) {
        emails.push_back(json::object{{"email", member(entry, "email")},
                                      {"id", member(entry, "id")},
                                      {"is_verified", member(entry, "is_verified")}});
      }
    }
    co_await put("stored_account_extra_emails", std::move(emails));

    auto phones = co_await fetch("/account/v1/extra-phones/");
    if (!phones) co_return false;
    // An empty or non-array answer leaves the stored phones as they were.
    if (phones->is_array() && !phones->as_array().empty()) co_await put("stored_account_extra_phones", *phones);

    auto did = co_await fetch("/account/v1/did/");
    if (!did) co_return false;
    const json::value* first = did->is_array() && !did->as_array().empty() ? &did->as_array().front() : nullptr;
    // Only the first entry counts, and only an integer status of 1 means a digital ID; a missing
    // or non-integer status means none.
    const bool has_did = first && member(*first, "status").is_int64() && member(*first, "status").as_int64() == 1;
    // Readers take the real names only while the flag says there is a digital ID: the names are in place
    // before the flag turns on, and the flag is off before they go, so nobody reads half a name.
    static constexpr std::pair<std::string_view, std::string_view> kRealMembers[] = {
        {"real_photo", "stored_account_real_photo"},
        {"first_name", "stored_account_real_first_name"},
        {"last_name", "stored_account_real_last_name"},
        {"third_name", "stored_account_real_third_name"}};
    if (has_did) {
      for (const auto& [name, key] : kRealMembers) co_await put(std::string(key), member(*first, name));
      co_await put("stored_account_has_digital_id", true);
    } else {
      co_await put("stored_account_has_digital_id", false);
      for (const auto& [name, key] : kRealMembers) co_await ctx_.store.erase(std::string(key));
    }

    auto enterprises = co_await fetch("/enterprise/v1/list/");
    if (!enterprises) co_return false;
    co_await put("stored_account_is_enterprise", enterprises->is_array() && !enterprises->as_array().empty());

    auto specialist = co_await fetch("/specialists/v1/specialist/" + username + "/");
    if (!specialist) co_return false;
    const auto& status = member(*specialist, "specialist_status");
    // A missing or non-integer status becomes -1. For example 0 gives is_specialist true and
    // approved false, 1 gives both true, and -1 gives both false.
    const std::int64_t code = status.is_int64() ? status.as_int64() : -1;
    co_await put("stored_account_is_specialist", code == 0 || code == 1);
    co_await put("stored_account_is_specialist_approved", code == 1);
    co_return true;
  }

 private:
  Context& ctx_;
  ApiClient api_;
  AbortSignal::Watch alive_;
};

}  // namespace

Task<bool> loadAccountProfile(Context& ctx, const AbortSignal* signal) {
  // The watch is taken before the client is made, so a signal that fires during server selection
  // is still seen.
  const auto alive = signal ? signal->watch() : AbortSignal::Watch();
  auto api = co_await generalAPI(ctx, signal);
  if (!api || alive.aborted()) co_return false;
  ProfileLoader loader(ctx, std::move(*api), alive);
  co_return co_await loader.run();
}

}  // namespace velmora::core
