/*
 * Wraps the chat-message REST endpoints as coroutines: each builds a path under
 * "/messages/<version>/", percent-encodes the chat, message and tag ids it places there, sends
 * through core::send and maps the JSON answer into records, flags, arrays or tag names. A failed
 * send, seen as an empty answer, always becomes std::nullopt, so callers can tell failure apart
 * from an empty result. Three helpers in the anonymous namespace share the send-then-map step for
 * the simpler calls. Whole-chat loads whose "data" array holds 200 or more messages are converted
 * on ctx.workers, and the result is dropped as nullopt if the signal aborted meanwhile.
 */
#include "messaging/messages_api.h"

#include <malloc.h>

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::percentEncode;
using core::Method;
using core::send;

namespace {

// The version is inserted as given, not percent-encoded; the trailing slash lets callers append
// the next segment directly.
std::string base(const std::string& version) { return "/messages/" + version + "/"; }

// Up to this many messages are made into records where the answer arrives.
constexpr std::size_t kRecordsOnLoop = 200;

// "/messages/v1/<chat_id>/message/<message_id>/<rest>"
std::string messagePath(const std::string& version, const std::string& chat_id, const std::string& message_id,
                        std::string_view rest) {
  // For version "v1", chat "12", message "7" and rest "update/" this gives
  // "/messages/v1/12/message/7/update/"; an empty rest leaves the path ending in "/7/".
  return base(version) + percentEncode(chat_id) + "/message/" + percentEncode(message_id) + "/" +
         std::string(rest);
}

// Any answer that arrives is handed to MessageRecord::fromJson as a whole; the body defaults to
// JSON null for calls that send none.
Task<std::optional<MessageRecord>> record(Context& ctx, const AbortSignal& signal, Method method,
                                          std::string path, json::value body = nullptr) {
  auto answer = co_await send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  co_return MessageRecord::fromJson(*answer);
}

// The answer's content is never read: any answer counts as success, so the result is either
// nullopt or true, never false.
Task<std::optional<bool>> success(Context& ctx, const AbortSignal& signal, Method method, std::string path,
                                  json::value body = nullptr) {
  auto answer = co_await send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  co_return true;
}

// A missing or non-array "reactions" member gives an empty array, which stays distinct from the
// nullopt of a failed send.
Task<std::optional<json::array>> reactions(Context& ctx, const AbortSignal& signal, Method method,
                                           std::string path, json::value body = nullptr) {
  auto answer = co_await send(ctx, signal, method, std::move(path), std::move(body));
  if (!answer) co_return std::nullopt;
  const json::value* list = answer->is_object() ? answer->as_object().if_contains("reactions") : nullptr;
  co_return list && list->is_array() ? list->as_array() : json::array{};
}

}  // namespace

// "unread" is taken only when it is an int64; otherwise the field keeps its default.
Task<std::optional<ChatMessages>> allMessages(Context& ctx, std::string chat_id, const AbortSignal& signal,
                                              std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, base(version) + percentEncode(chat_id) + "/all/");
  if (!answer) co_return std::nullopt;
  ChatMessages messages;
  if (answer->is_object()) {
    if (const auto* unread = answer->as_object().if_contains("unread"); unread && unread->is_int64()) {
      messages.unread = unread->as_int64();
    }
  }
  // A chat comes whole; a long one's records are made on a worker so that it never stalls the loop.
  const json::value* data = answer->is_object() ? answer->as_object().if_contains("data") : nullptr;
  // With 199 messages the records are made right here; with 200 they go to a worker. An answer
  // without a "data" array also stays on the loop.
  if (!data || !data->is_array() || data->as_array().size() < kRecordsOnLoop) {
    messages.data = messageRecordsFrom(*answer, &ctx.log);
    co_return messages;
  }
  // The watch is taken before the hand-off so that an abort arriving while the worker runs still
  // discards the result.
  const auto watch = signal.watch();
  core::DiagnosticLog* log = &ctx.log;
  // The answer is moved into the job, so it must not be touched after this line; the log travels
  // as a pointer to ctx.log.
  auto make = [all = std::move(*answer), log] { return messageRecordsFrom(all, log); };
  messages.data = co_await ctx.workers.run(std::move(make));
  if (watch.aborted()) co_return std::nullopt;
  co_return messages;
}

// Returns the unread count, the last keep_newest raw items of "data", and a MessageList built from
// the same answer.
Task<std::optional<ChatMessageList>> allMessageList(Context& ctx, std::string chat_id, MessageListOptions options,
                                                    std::size_t keep_newest, const AbortSignal& signal,
                                                    std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet, base(version) + percentEncode(chat_id) + "/all/");
  if (!answer) co_return std::nullopt;
  // Without a log of its own the list reports to the context's log.
  if (!options.log) options.log = &ctx.log;
  auto take = [keep_newest](json::value all, MessageListOptions options) {
    ChatMessageList taken;
    if (all.is_object()) {
      if (const auto* unread = all.as_object().if_contains("unread"); unread && unread->is_int64())
        taken.unread = unread->as_int64();
    }
    const json::value* data = all.is_object() ? all.as_object().if_contains("data") : nullptr;
    if (data && data->is_array()) {
      const auto& items = data->as_array();
      // With 10 items and keep_newest 3 the loop starts at 7 and copies items 7, 8 and 9;
      // keep_newest 0 starts at 10 and copies none; keep_newest 20 starts at 0 and copies all.
      for (std::size_t i = items.size() > keep_newest ? items.size() - keep_newest : 0; i < items.size(); ++i)
        taken.newest.push_back(items[i]);
    }
    // The newest items are copied out before the answer and options are handed to
    // MessageList::fromAnswer.
    taken.list = MessageList::fromAnswer(all, std::move(options));
    return taken;
  };
  const json::value* data = answer->is_object() ? answer->as_object().if_contains("data") : nullptr;
  if (!data || !data->is_array() || data->as_array().size() < kRecordsOnLoop) {
    // Short chats are taken on the loop, with the answer moved in rather than copied.
    co_return take(std::move(*answer), std::move(options));
  }
  // A long chat: taken on a worker, where the answer is let go of too; the heap it held goes back to the
  // system rather than staying with the process for the rest of the run.
  const auto watch = signal.watch();
  // The lambda is mutable so that the captured answer and options can be moved into take.
  auto work = [all = std::move(*answer), options = std::move(options), take]() mutable {
    auto taken = take(std::move(all), std::move(options));
    // Nulling the capture frees whatever the moved-from value still holds, so that malloc_trim(0)
    // can give the freed heap back to the system.
    all = nullptr;
    ::malloc_trim(0);
    return taken;
  };
  auto taken = co_await ctx.workers.run(std::move(work));
  // As in allMessages, the taken list is discarded when the signal aborted during the worker run.
  if (watch.aborted()) co_return std::nullopt;
  co_return taken;
}

Task<std::optional<bool>> setReadPosition(Context& ctx, std::string chat_id, std::string message_id,
                                          const AbortSignal& signal, std::string version) {
  // Ids travel as numbers where they are numbers.
  json::value id = json::string(message_id);
  // When idNumber yields a value the id is sent as that number; otherwise it stays the string it
  // came as.
  if (auto number = idNumber(message_id)) id = *number;
  return success(ctx, signal, Method::kPatch, base(version) + percentEncode(chat_id) + "/last-read/",
                 json::object{{"last_message_read", std::move(id)}});
}

// This path puts the chat id after "message/", not in front of it as messagePath does.
Task<std::optional<MessageRecord>> createMessage(Context& ctx, std::string chat_id, json::value content,
                                                 const AbortSignal& signal, std::string version) {
  return record(ctx, signal, Method::kPost, base(version) + "message/" + percentEncode(chat_id) + "/create/",
                json::object{{"content", std::move(content)}});
}

Task<std::optional<MessageRecord>> getMessage(Context& ctx, std::string chat_id, std::string message_id,
                                              const AbortSignal& signal, std::string version) {
  return record(ctx, signal, Method::kGet, messagePath(version, chat_id, message_id, ""));
}

Task<std::optional<MessageRecord>> updateMessage(Context& ctx, std::string chat_id, std::string message_id,
                                                 MessageUpdate update, const AbortSignal& signal,
                                                 std::string version) {
  // "content" is always sent; "not_update" is added only when set, and "gallery_list" only when
  // one is given.
  json::object body{{"content", std::move(update.content)}};
  if (update.not_update) body["not_update"] = true;
  if (update.gallery_list) body["gallery_list"] = std::move(*update.gallery_list);
  return record(ctx, signal, Method::kPatch, messagePath(version, chat_id, message_id, "update/"),
                std::move(body));
}

Task<std::optional<bool>> deleteMessage(Context& ctx, std::string chat_id, std::string message_id,
                                        const AbortSignal& signal, std::string version) {
  return success(ctx, signal, Method::kDelete, messagePath(version, chat_id, message_id, "delete/"));
}

Task<std::optional<json::array>> messageHistory(Context& ctx, std::string chat_id, std::string message_id,
                                                const AbortSignal& signal, std::string version) {
  auto answer =
      co_await send(ctx, signal, Method::kGet, messagePath(version, chat_id, message_id, "history/"));
  if (!answer) co_return std::nullopt;
  // A non-array answer reads as an empty history, not as a failure.
  co_return answer->is_array() ? answer->as_array() : json::array{};
}

Task<std::optional<bool>> addHistoryEntry(Context& ctx, std::string chat_id, std::string message_id,
                                          json::value previous_content, const AbortSignal& signal,
                                          std::string version) {
  return success(ctx, signal, Method::kPost, messagePath(version, chat_id, message_id, "history/add/"),
                 json::object{{"previous_content", std::move(previous_content)}});
}

Task<std::optional<json::array>> addReaction(Context& ctx, std::string chat_id, std::string message_id,
                                             std::string reaction_id, const AbortSignal& signal,
                                             std::string version) {
  // The reaction id is sent as a string, with no conversion to a number.
  return reactions(ctx, signal, Method::kPost, messagePath(version, chat_id, message_id, "reaction/add/"),
                   json::object{{"reaction", reaction_id}});
}

Task<std::optional<json::array>> deleteOwnReaction(Context& ctx, std::string chat_id, std::string message_id,
                                                   const AbortSignal& signal, std::string version) {
  // This one path names the chat after "message/".
  return reactions(ctx, signal, Method::kDelete,
                   base(version) + "message/" + percentEncode(chat_id) + "/reaction/" +
                       percentEncode(message_id) + "/delete/");
}

Task<std::optional<std::vector<MessageRecord>>> searchInChat(Context& ctx, std::string chat_id,
                                                             std::string search_term,
                                                             std::optional<bool> oldest_first,
                                                             const AbortSignal& signal, std::string version) {
  core::RequestOptions options;
  options.query["search_term"] = search_term;
  // "oldest_first" goes out as 1 or 0 only when the caller chose an order; otherwise it is left
  // out of the query.
  if (oldest_first) options.query["oldest_first"] = *oldest_first ? 1 : 0;
  auto answer =
      co_await send(ctx, signal, Method::kGet, base(version) + "chat/" + percentEncode(chat_id) + "/search/",
                    nullptr, std::move(options));
  if (!answer) co_return std::nullopt;
  // Records are made on the loop whatever the number of results.
  co_return messageRecordsFrom(*answer, &ctx.log);
}

Task<std::optional<bool>> addMessageTag(Context& ctx, std::string message_id, std::string tag,
                                        const AbortSignal& signal, std::string version) {
  // The tag paths name only the message, never the chat.
  return success(
      ctx, signal, Method::kGet,
      base(version) + "message/" + percentEncode(message_id) + "/tag/" + percentEncode(tag) + "/add/");
}

Task<std::optional<bool>> removeMessageTag(Context& ctx, std::string message_id, std::string tag,
                                           const AbortSignal& signal, std::string version) {
  return success(
      ctx, signal, Method::kDelete,
      base(version) + "message/" + percentEncode(message_id) + "/tag/" + percentEncode(tag) + "/remove/");
}

Task<std::optional<std::vector<std::string>>> messageTags(Context& ctx, std::string message_id,
                                                          const AbortSignal& signal, std::string version) {
  auto answer = co_await send(ctx, signal, Method::kGet,
                              base(version) + "message/" + percentEncode(message_id) + "/tags/all/");
  if (!answer) co_return std::nullopt;
  std::vector<std::string> tags;
  if (answer->is_array()) {
    for (const auto& entry : answer->as_array()) {
      // Entries that are not objects or lack a string "tag_name" are skipped without a note in the
      // log.
      const auto* name = entry.is_object() ? entry.as_object().if_contains("tag_name") : nullptr;
      if (name && name->is_string()) tags.emplace_back(name->as_string());
    }
  }
  co_return tags;
}

}  // namespace velmora::messaging
