/*
 * Wraps each poll endpoint in a coroutine that builds the path with every id percent-encoded,
 * sends it through core::send and reduces the answer to a small result. A missing answer passes on
 * as nothing. Otherwise deletes and votes report true whatever the body holds, while reads turn a
 * body of the wrong shape into an empty object or list.
 */
#include "messaging/polls_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"
#include "messaging/records.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Method;
using core::percentEncode;
using core::send;
using core::Task;

namespace {

std::string pollPath(const std::string& version, const std::string& poll_id, std::string_view rest) {
  // The version goes in unencoded: pollPath("v1", "12", "result/") gives
  // "/polls/v1/poll/12/result/".
  return "/polls/" + version + "/poll/" + percentEncode(poll_id) + "/" + std::string(rest);
}

}  // namespace

Task<std::optional<std::string>> createPoll(core::Context& ctx, NewPoll poll, const core::AbortSignal& signal,
                                            std::string version) {
  json::array options;
  for (auto& o : poll.options) options.emplace_back(json::string(o));
  // The options are sent as given; createPoll does not trim them or drop blanks.
  json::object body{{"options_add", std::move(options)},
                    {"is_anonymous", poll.is_anonymous},
                    {"is_multiple_choices", poll.is_multiple_choices}};
  // An empty chat, name or description is left out of the body rather than sent as an empty text.
  if (!poll.chat.empty()) body["chat"] = poll.chat;
  if (!poll.name.empty()) body["poll_name"] = poll.name;
  if (!poll.description.empty()) body["poll_description"] = poll.description;
  auto answer =
      co_await send(ctx, signal, Method::kPost, "/polls/" + version + "/poll/create/", std::move(body));
  if (!answer) co_return std::nullopt;
  // A non-object answer, or one without poll_id, counts as having no id.
  const auto* id = answer->is_object() ? answer->as_object().if_contains("poll_id") : nullptr;
  auto text = idText(id);
  // An answer that arrived but names no usable id raises RecordError, so nothing stays reserved
  // for the no-answer case. idText accepts only a non-negative integer or a text of at most 19
  // digits.
  if (!text) throw RecordError("the new poll has no id");
  co_return *text;
}

Task<std::optional<bool>> deletePoll(core::Context& ctx, std::string poll_id, const core::AbortSignal& signal,
                                     std::string version) {
  auto answer = co_await send(ctx, signal, Method::kDelete, pollPath(version, poll_id, "delete/"));
  if (!answer) co_return std::nullopt;
  // The body is not read: any answer counts as done.
  co_return true;
}

Task<std::optional<json::object>> pollResult(core::Context& ctx, std::string poll_id,
                                             const core::AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, pollPath(version, poll_id, "result/"));
  if (!answer) co_return std::nullopt;
  // A body that is not an object becomes an empty object, which is still distinct from nothing.
  co_return answer->is_object() ? answer->as_object() : json::object{};
}

Task<std::optional<bool>> votePoll(core::Context& ctx, std::string poll_id, std::string option_id,
                                   const core::AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kPost,
                              pollPath(version, poll_id, "vote/" + percentEncode(option_id) + "/"));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<json::object>> addPollOption(core::Context& ctx, std::string poll_id,
                                                std::string option_name, const core::AbortSignal& signal,
                                                std::string version) {
  // Named first: see CONVENTIONS on braced temporaries in a co_await expression.
  json::value body = json::object{{"option_name", option_name}};
  auto answer =
      co_await send(ctx, signal, Method::kPost, pollPath(version, poll_id, "option/add/"), std::move(body));
  if (!answer) co_return std::nullopt;
  co_return answer->is_object() ? answer->as_object() : json::object{};
}

Task<std::optional<bool>> deletePollOption(core::Context& ctx, std::string poll_id, std::string option_id,
                                           const core::AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kDelete,
                              pollPath(version, poll_id, "option/" + percentEncode(option_id) + "/delete/"));
  if (!answer) co_return std::nullopt;
  co_return true;
}

Task<std::optional<json::array>> myChatPolls(core::Context& ctx, std::string chat_id,
                                             const core::AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet,
                              "/polls/" + version + "/my/all/chat/" + percentEncode(chat_id) + "/");
  if (!answer) co_return std::nullopt;
  if (answer->is_array()) co_return answer->as_array();
  // Some answers wrap their list.
  if (answer->is_object()) {
    if (const auto* data = answer->as_object().if_contains("data"); data && data->is_array())
      co_return data->as_array();
  }
  // Any other shape, such as an object without a data list, gives an empty list.
  co_return json::array{};
}

}  // namespace velmora::messaging
