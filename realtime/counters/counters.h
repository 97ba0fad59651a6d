#pragma once

// The unread counters the menus and chat lists show, for the whole signed-in run, and the refresh that
// replaces them from the server. Loop thread only.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::realtime {

using core::Task;

inline constexpr const char* kStoredCounters = "stored_account_counters";
inline constexpr const char* kStoredHasInappNotifications = "stored_account_has_inapp_notifications";

// One entry of `each_chat`.
struct ChatCounter {
  std::int64_t messages = 0;
  boost::json::value last_message;  // the chat's last message with its `content`, as sent
};

class CountersState {
 public:
  std::int64_t notifications = 0;
  std::int64_t timeline = 0;
  std::int64_t chats = 0;
  std::int64_t chats_personal = 0;
  std::int64_t chats_public = 0;
  std::int64_t chats_events = 0;
  std::int64_t chats_favorite = 0;
  // Chat id -> {messages, last_message}, kept as the server sent it (in its order, so that comparing the
  // texts of an unchanged record finds no change).
  boost::json::object each_chat;
  std::int64_t events = 0;
  std::int64_t events_personal = 0;
  std::int64_t events_public = 0;
  std::int64_t blogs = 0;
  std::int64_t blogs_feed = 0;
  std::int64_t blogs_moments = 0;
  std::int64_t calls = 0;

  CountersState() = default;
  CountersState(const CountersState&) = delete;
  CountersState& operator=(const CountersState&) = delete;

  // Merges a counters record: members it carries replace ours, its `each_chat` entries replace those of
  // the same chat id and other entries stay. Returns false (and changes nothing) when the record says
  // nothing new. Listeners run after a change.
  bool merge(const boost::json::object& record);

  std::optional<ChatCounter> chat(const std::string& chat_id) const;

  // Listeners run on the loop after every change; remove them with the returned id.
  std::size_t listen(std::function<void()> fn);
  void unlisten(std::size_t id);

  // The state as one record, every member present.
  boost::json::object toJson() const;

 private:
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t next_listener_ = 1;
};

// Merges `record` into `counters`; when something changed, stores whether in-app notifications wait.
// Returns whether the record changed the counters.
Task<bool> updateCounters(core::Context& ctx, CountersState& counters, boost::json::object record);

// GET "/counters/v1/get/all/": stores the answer's `data` as the last counters record, then merges it.
// Nothing when there is no token or the request was cancelled; error answers raise.
Task<std::optional<boost::json::object>> refreshCounters(core::Context& ctx, CountersState& counters,
                                                         const core::AbortSignal& signal,
                                                         std::string version = "v1");

}  // namespace velmora::realtime
