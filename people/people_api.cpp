/*
 * Thin wrappers over core::send for the contacts, profile, blocked-user and notification
 * endpoints. Each builds a path with base() (percent-encoding any username or id segment), picks
 * an ApiFamily, sends through call(), and turns the answer into the declared result: a bool for
 * actions, a list through listOf(), or a record through dataOf(). An empty optional from send is
 * passed straight back at every step. The shared rule is that the caller's signal and version
 * reach every request unchanged.
 */
#include "people/people_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"

namespace velmora::people {

namespace json = boost::json;
using core::Method;

namespace {

// Builds the endpoint prefix with both slashes, e.g. ("contacts", "v1") gives "/contacts/v1/", so
// callers append a segment that ends in "/".
std::string base(std::string_view domain, const std::string& version) {
  return "/" + std::string(domain) + "/" + version + "/";
}

// Returns a copy of the answer's list, so it stays valid after the answer is gone. A `data` that
// is not an array, or an answer with no `data` that is not an array, yields an empty list rather
// than an error.
json::array listOf(const json::value& answer) {
  const auto& list = dataOf(answer);
  return list.is_array() ? list.as_array() : json::array{};
}

}  // namespace

// The result refers into `answer`, so the caller must keep `answer` alive while using it. An
// object without a `data` member is returned whole.
const json::value& dataOf(const json::value& answer) {
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) return *data;
  }
  return answer;
}

// Adds nothing to core::send. Every endpoint below goes through here, so this is the one place
// that all of their requests pass.
Task<std::optional<json::value>> call(Context& ctx, core::ApiFamily family, const AbortSignal& signal,
                                      Method method, std::string path, json::value body,
                                      core::RequestOptions options) {
  co_return co_await core::send(ctx, family, signal, method, std::move(path), std::move(body), std::move(options));
}

// --- Contacts ----------------------------------------------------------------------------------------------

Task<std::optional<json::value>> detectUsers(Context& ctx, std::vector<std::string> phones,
                                             std::vector<std::string> emails, const AbortSignal& signal,
                                             std::string version) {
  // Each phone and email is copied as a JSON string, in the order given; empty vectors send empty
  // arrays.
  json::array phone_list, email_list;
  phone_list.reserve(phones.size());
  email_list.reserve(emails.size());
  for (auto& phone : phones) phone_list.emplace_back(json::string(phone));
  for (auto& email : emails) email_list.emplace_back(json::string(email));
  // Named: GCC 12 mishandles a braced temporary inside a co_await expression (see CONVENTIONS).
  json::value body = json::object{{"phones", std::move(phone_list)}, {"emails", std::move(email_list)}};
  // The answer is returned as sent, without dataOf(), so the caller sees the whole detection body.
  co_return co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kPost,
                          base("contacts", version) + "detect-user/", std::move(body));
}

Task<std::optional<bool>> deleteAllContacts(Context& ctx, const AbortSignal& signal, std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kDelete,
                              base("contacts", version) + "delete-all/");
  // An empty result means the request never completed. Any answer at all, whatever its body,
  // counts as success.
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<json::array>> globalUserSearch(Context& ctx, std::string term, const AbortSignal& signal,
                                                  std::string version) {
  core::RequestOptions options;
  // The term goes in the query string, not in the path, so it is not percent-encoded here.
  options.query["search_term"] = term;
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kGet,
                              base("user", version) + "global-search/", nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return listOf(*answer);
}

// --- Profiles ----------------------------------------------------------------------------------------------

Task<std::optional<json::object>> userProfile(Context& ctx, std::string username, const AbortSignal& signal,
                                              std::string version) {
  // Uses the public family, so no token is needed.
  auto answer = co_await call(ctx, core::ApiFamily::kPublic, signal, Method::kGet,
                              base("user", version) + core::percentEncode(username) + "/profile/");
  if (!answer) co_return std::nullopt;
  const auto& profile = dataOf(*answer);
  // Only a `data` (or bare answer) that is an object is accepted; an array or scalar raises
  // instead of returning an empty profile.
  if (!profile.is_object()) throw std::runtime_error("the profile answer is not a record");
  co_return profile.as_object();
}

Task<std::optional<json::value>> userDigitalId(Context& ctx, std::string username, const AbortSignal& signal,
                                               std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, Method::kGet,
                              base("user", version) + core::percentEncode(username) + "/digital-id/");
  if (!answer) co_return std::nullopt;
  const auto& list = dataOf(*answer);
  // Only the first element is used, and only if it is an object. An empty list or a non-object
  // first entry gives JSON null rather than an empty optional, so callers can tell "no record"
  // apart from "request not done".
  if (list.is_array() && !list.as_array().empty() && list.as_array().front().is_object())
    co_return list.as_array().front();
  co_return json::value(nullptr);
}

Task<std::optional<bool>> reportUser(Context& ctx, std::string by, std::string subject, std::string reason,
                                     const AbortSignal& signal, std::string version) {
  // The three texts are sent as given under the keys by, subject and reason.
  json::value body = json::object{{"by", by}, {"subject", subject}, {"reason", reason}};
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, Method::kPost,
                              base("utils", version) + "report-user/", std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// --- Blocked users -----------------------------------------------------------------------------------------

Task<std::optional<bool>> isBlocked(Context& ctx, std::string username, const AbortSignal& signal,
                                    std::string version) {
  auto answer =
      co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kGet,
                    base("blocked-users", version) + "is-blocked/" + core::percentEncode(username) + "/");
  if (!answer) co_return std::nullopt;
  // Reads `is_blocked` from the top of the answer, not from `data`. A missing or non-bool flag
  // counts as not blocked.
  const auto* flag = answer->is_object() ? answer->as_object().if_contains("is_blocked") : nullptr;
  co_return flag != nullptr && flag->is_bool() && flag->as_bool();
}

Task<std::optional<json::array>> blockedUsers(Context& ctx, const AbortSignal& signal, std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kGet,
                              base("blocked-users", version) + "all/");
  if (!answer) co_return std::nullopt;
  co_return listOf(*answer);
}

Task<std::optional<json::array>> searchBlockedUsers(Context& ctx, std::string term, const AbortSignal& signal,
                                                    std::string version) {
  core::RequestOptions options;
  options.query["search_term"] = term;
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kGet,
                              base("blocked-users", version) + "search/", nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return listOf(*answer);
}

Task<std::optional<bool>> blockUser(Context& ctx, std::string username, const AbortSignal& signal,
                                    std::string version) {
  // The username goes in the body under `blocked`, unlike unblockUser, which puts it in the path.
  json::value body = json::object{{"blocked", username}};
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kPost,
                              base("blocked-users", version) + "add/", std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> unblockUser(Context& ctx, std::string username, const AbortSignal& signal,
                                      std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kDelete,
                              base("blocked-users", version) + core::percentEncode(username) + "/delete/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> unblockEveryone(Context& ctx, const AbortSignal& signal, std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kVelmora, signal, Method::kDelete,
                              base("blocked-users", version) + "delete-all/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

// --- Notifications -----------------------------------------------------------------------------------------

Task<std::optional<json::array>> notifications(Context& ctx, const AbortSignal& signal, std::string version) {
  // The notification calls use the general family, unlike the contact and blocking calls.
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, Method::kGet,
                              base("notifications", version) + "all/");
  if (!answer) co_return std::nullopt;
  co_return listOf(*answer);
}

Task<std::optional<bool>> deleteNotification(Context& ctx, std::string id, const AbortSignal& signal,
                                             std::string version) {
  // The id is percent-encoded because it becomes a path segment.
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, Method::kDelete,
                              base("notifications", version) + core::percentEncode(id) + "/delete/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<bool>> deleteAllNotifications(Context& ctx, const AbortSignal& signal,
                                                 std::string version) {
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, Method::kDelete,
                              base("notifications", version) + "all/delete/");
  if (!answer) co_return std::nullopt;
  co_return true;
}

}  // namespace velmora::people
