#include "realtime/counters/counters.h"

#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "core/rest/api_client.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

using Member = std::int64_t CountersState::*;

constexpr std::array<std::pair<const char*, Member>, 14> kMembers = {{
    {"notifications", &CountersState::notifications},
    {"timeline", &CountersState::timeline},
    {"chats", &CountersState::chats},
    {"chats_personal", &CountersState::chats_personal},
    {"chats_public", &CountersState::chats_public},
    {"chats_events", &CountersState::chats_events},
    {"chats_favorite", &CountersState::chats_favorite},
    {"events", &CountersState::events},
    {"events_personal", &CountersState::events_personal},
    {"events_public", &CountersState::events_public},
    {"blogs", &CountersState::blogs},
    {"blogs_feed", &CountersState::blogs_feed},
    {"blogs_moments", &CountersState::blogs_moments},
    {"calls", &CountersState::calls},
}};

// Counts arrive as numbers; a text of digits is read too, anything else counts as 0.
std::int64_t countOf(const json::value& v) {
  if (v.is_int64()) return v.as_int64();
  if (v.is_uint64()) return static_cast<std::int64_t>(v.as_uint64());
  if (v.is_double() && std::isfinite(v.as_double())) return static_cast<std::int64_t>(v.as_double());
  if (v.is_string()) {
    const auto& s = v.as_string();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size()) return n;
  }
  return 0;
}

const json::object* eachChatOf(const json::object& record) {
  const auto* each = record.if_contains("each_chat");
  return each && each->is_object() ? &each->as_object() : nullptr;
}

std::string countersPath(const std::string& version) { return "/counters/" + version + "/get/all/"; }

}  // namespace

bool CountersState::merge(const json::object& record) {
  bool changed = false;
  for (const auto& [name, member] : kMembers) {
    if (const auto* v = record.if_contains(name); v && countOf(*v) != this->*member) changed = true;
  }
  const auto* each = eachChatOf(record);
  if (each && json::serialize(*each) != json::serialize(each_chat)) changed = true;
  if (!changed) return false;

  for (const auto& [name, member] : kMembers) {
    if (const auto* v = record.if_contains(name)) this->*member = countOf(*v);
  }
  if (each) {
    for (const auto& [chat_id, entry] : *each) each_chat[chat_id] = entry;
  }

  // A listener may add or remove listeners; run the ones present now.
  std::vector<std::size_t> ids;
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  for (auto id : ids) {
    if (auto found = listeners_.find(id); found != listeners_.end()) {
      auto fn = found->second;
      fn();
    }
  }
  return true;
}

std::optional<ChatCounter> CountersState::chat(const std::string& chat_id) const {
  const auto* entry = each_chat.if_contains(chat_id);
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  ChatCounter counter;
  if (const auto* messages = entry->as_object().if_contains("messages"))
    counter.messages = countOf(*messages);
  if (const auto* last = entry->as_object().if_contains("last_message")) counter.last_message = *last;
  return counter;
}

std::size_t CountersState::listen(std::function<void()> fn) {
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(fn));
  return id;
}

void CountersState::unlisten(std::size_t id) { listeners_.erase(id); }

json::object CountersState::toJson() const {
  json::object out;
  for (const auto& [name, member] : kMembers) out[name] = this->*member;
  out["each_chat"] = each_chat;
  return out;
}

Task<bool> updateCounters(core::Context& ctx, CountersState& counters, json::object record) {
  if (!counters.merge(record)) co_return false;
  const bool waiting = counters.notifications > 0;
  co_await ctx.store.write(kStoredHasInappNotifications, waiting);
  co_return true;
}

Task<std::optional<json::object>> refreshCounters(core::Context& ctx, CountersState& counters,
                                                  const core::AbortSignal& signal, std::string version) {
  // The signal's owner (and `ctx`, `counters`) may be gone when a wait ends; the watch tells.
  const auto alive = signal.watch();
  auto api = co_await core::generalAPI(ctx, &signal);
  if (alive.aborted() || !api) co_return std::nullopt;
  auto answer = co_await api->get(countersPath(version));
  if (alive.aborted() || !answer) co_return std::nullopt;
  json::object data;
  if (answer->body.is_object()) {
    if (const auto* d = answer->body.as_object().if_contains("data"); d && d->is_object())
      data = d->as_object();
  }
  co_await ctx.store.write(kStoredCounters, data);
  if (alive.aborted()) co_return std::nullopt;
  co_await updateCounters(ctx, counters, data);
  co_return data;
}

}  // namespace velmora::realtime
