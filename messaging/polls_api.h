#pragma once

// The polls REST API ("/polls/"), through the general REST client, with the conventions of the chats and
// messages APIs: own arguments, then the abort signal, then the version; empty when the request could not
// start or was cancelled; error answers raise core::ApiError.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::messaging {

struct NewPoll {
  std::vector<std::string> options;  // sent as `options_add`
  bool is_anonymous = false;
  bool is_multiple_choices = false;
  std::string chat;         // sent when not empty
  std::string name;         // `poll_name`, sent when not empty
  std::string description;  // `poll_description`, sent when not empty
};

// The new poll's id.
core::Task<std::optional<std::string>> createPoll(core::Context& ctx, NewPoll poll,
                                                  const core::AbortSignal& signal,
                                                  std::string version = "v1");
core::Task<std::optional<bool>> deletePoll(core::Context& ctx, std::string poll_id,
                                           const core::AbortSignal& signal, std::string version = "v1");
// {poll_name, poll_description, is_anonymous, options, votes?} as sent.
core::Task<std::optional<boost::json::object>> pollResult(core::Context& ctx, std::string poll_id,
                                                          const core::AbortSignal& signal,
                                                          std::string version = "v1");
// True once the server took the vote; nothing when the request yielded no answer.
core::Task<std::optional<bool>> votePoll(core::Context& ctx, std::string poll_id, std::string option_id,
                                         const core::AbortSignal& signal, std::string version = "v1");
// The new option as sent.
core::Task<std::optional<boost::json::object>> addPollOption(core::Context& ctx, std::string poll_id,
                                                             std::string option_name,
                                                             const core::AbortSignal& signal,
                                                             std::string version = "v1");
core::Task<std::optional<bool>> deletePollOption(core::Context& ctx, std::string poll_id,
                                                 std::string option_id, const core::AbortSignal& signal,
                                                 std::string version = "v1");
// The user's polls of a chat (poll records).
core::Task<std::optional<boost::json::array>> myChatPolls(core::Context& ctx, std::string chat_id,
                                                          const core::AbortSignal& signal,
                                                          std::string version = "v1");

}  // namespace velmora::messaging
