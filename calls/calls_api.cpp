/*
 * Sends the calls REST requests and reads their answers into call records or plain success flags.
 * Paths are built from base with the version text, and any id or room name placed in a path goes
 * through percentEncode first. Requests whose answer body is not needed go through success, which
 * keeps only whether send returned an answer. Record lists are read by callRecordsFrom, which
 * reports left-out entries to the context's log. Only the profile goes through the public client.
 */
#include "calls/calls_api.h"

#include <boost/json.hpp>
#include <stdexcept>

#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::calls {

namespace json = boost::json;
using core::Method;
using core::percentEncode;
using core::send;

namespace {

// With the default version "v1" this gives "/calls/v1/".
std::string base(const std::string& version) { return "/calls/" + version + "/"; }

Task<std::optional<bool>> success(Context& ctx, const AbortSignal& signal, Method method, std::string path,
                                  json::value body = nullptr) {
  auto answer = co_await send(ctx, signal, method, std::move(path), std::move(body));
  // An empty result from send passes on unchanged; any exception from send is not caught here and
  // reaches the caller.
  if (!answer) co_return std::nullopt;
  // The answer's body is dropped: any answer that arrives counts as success.
  co_return true;
}

}  // namespace

// An update with no member set gives an empty object {}, so the PATCH still goes out, with an
// empty body.
json::object CallUpdate::toJson() const {
  json::object body;
  if (is_accepted) body["is_accepted"] = *is_accepted;
  if (is_dropped) body["is_dropped"] = *is_dropped;
  if (is_ended) body["is_ended"] = *is_ended;
  if (duration) body["duration"] = *duration;
  return body;
}

Task<std::optional<std::vector<CallRecord>>> callHistory(Context& ctx, const AbortSignal& signal,
                                                         std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, base(version) + "history/");
  if (!answer) co_return std::nullopt;
  co_return callRecordsFrom(*answer, &ctx.log);
}

Task<std::optional<bool>> addToHistory(Context& ctx, std::string room_name, std::vector<std::string> participants,
                                       const AbortSignal& signal, std::string version) {
  json::array names;
  for (auto& name : participants) names.emplace_back(name);
  // The room name travels in the body, so unlike the path arguments it is not percent-encoded.
  json::value body = json::object{{"call_record_name", room_name}, {"participants", std::move(names)}};
  co_return co_await success(ctx, signal, Method::kPost, base(version) + "history/add/", std::move(body));
}

Task<std::optional<bool>> updateCall(Context& ctx, std::string room_name, CallUpdate update,
                                     const AbortSignal& signal, std::string version) {
  json::value body = update.toJson();
  co_return co_await success(ctx, signal, Method::kPatch,
                             base(version) + "call/" + percentEncode(room_name) + "/update/", std::move(body));
}

Task<std::optional<CallRecord>> oneCall(Context& ctx, std::string call_id, const AbortSignal& signal,
                                        std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, base(version) + "call/" + percentEncode(call_id) + "/");
  if (!answer) co_return std::nullopt;
  auto record = CallRecord::fromJson(*answer);
  // Only a missing answer gives an empty result; an answer that is there but is not a usable
  // record raises instead.
  if (!record) throw std::runtime_error("the call record answer is unusable");
  co_return record;
}

Task<std::optional<bool>> deleteCall(Context& ctx, std::string call_id, const AbortSignal& signal,
                                     std::string version) {
  co_return co_await success(ctx, signal, Method::kDelete,
                             base(version) + "call/" + percentEncode(call_id) + "/delete/");
}

Task<std::optional<bool>> clearHistory(Context& ctx, const AbortSignal& signal, std::string version) {
  co_return co_await success(ctx, signal, Method::kDelete, base(version) + "history/clear/");
}

Task<std::optional<std::vector<CallRecord>>> searchHistory(Context& ctx, std::string search_term,
                                                           const AbortSignal& signal, std::string version) {
  core::RequestOptions options;
  // The term is handed to the client as a query option instead of being appended to the path.
  options.query["search_term"] = search_term;
  auto answer =
      co_await send(ctx, signal, Method::kGet, base(version) + "history/search/", nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  co_return callRecordsFrom(*answer, &ctx.log);
}

Task<std::optional<json::object>> publicProfile(Context& ctx, std::string username, const AbortSignal& signal,
                                                std::string version) {
  auto api = co_await core::publicAPI(ctx, &signal);
  // When no public client can be had, the call stops quietly with an empty result.
  if (!api) co_return std::nullopt;
  auto answer = co_await api->get("/user/" + version + "/" + percentEncode(username) + "/profile/");
  if (!answer) co_return std::nullopt;
  // A body of any other kind raises; an object body is moved out of the answer rather than copied.
  if (!answer->body.is_object()) throw std::runtime_error("the profile answer is not an object");
  co_return std::move(answer->body.as_object());
}

}  // namespace velmora::calls
