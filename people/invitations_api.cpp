/*
 * Builds the REST calls of the invitations API under /invites/v1/<kind>/ and turns their answers
 * into booleans or pending-invite entries. Each request goes through core::send with the caller's
 * abort signal, and an answer without a value becomes false or nullopt. Ids placed in a path are
 * percent-encoded first.
 */
#include "people/invitations_api.h"

#include <boost/json.hpp>

#include "core/rest/percent_encode.h"
#include "core/rest/request.h"

namespace velmora::people {

namespace json = boost::json;

namespace {

// Ids may arrive as text or as signed or unsigned integers; any other JSON type gives an empty
// string, which fromJson treats as missing.
std::string idText(const json::value& v) {
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_int64()) return std::to_string(v.as_int64());
  if (v.is_uint64()) return std::to_string(v.as_uint64());
  return {};
}

std::string member(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v ? idText(*v) : std::string();
}

// For example kBlog and id "42" give "/invites/v1/blog/42/send/batch/" in sendInvites.
std::string base(InviteKind kind) { return "/invites/v1/" + std::string(inviteKindName(kind)) + "/"; }

}  // namespace

std::string_view inviteKindName(InviteKind kind) {
  switch (kind) {
    case InviteKind::kChat:
      return "chat";
    case InviteKind::kBlog:
      return "blog";
    case InviteKind::kEvent:
      return "event";
  }
  // Reached only for a value outside the three enumerators; it falls back to the chat segment.
  return "chat";
}

std::optional<InviteKind> inviteKindFrom(std::string_view name) {
  for (auto kind : {InviteKind::kChat, InviteKind::kBlog, InviteKind::kEvent}) {
    if (inviteKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

std::optional<PendingInvite> PendingInvite::fromJson(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto& o = value.as_object();
  // An entry lacking invite_id or user is rejected; avatar and fullname stay empty when user_data
  // is absent or not an object.
  PendingInvite invite{member(o, "invite_id"), member(o, "user"), {}, {}};
  if (invite.invite_id.empty() || invite.user.empty()) return std::nullopt;
  if (const auto* data = o.if_contains("user_data"); data && data->is_object()) {
    invite.avatar = member(data->as_object(), "avatar");
    invite.fullname = member(data->as_object(), "fullname");
  }
  return invite;
}

core::Task<bool> sendInvites(core::Context& ctx, InviteKind kind, std::string id,
                             std::vector<std::string> usernames, json::value participants_keys,
                             const core::AbortSignal& signal) {
  json::array names;
  for (auto& name : usernames) names.emplace_back(json::string(name));
  json::object body{{"participants", std::move(names)}};
  // Keys go only with chats and blogs, and only as an object; the null that inviteUsers passes
  // when no keys are needed leaves the member out.
  if (kind != InviteKind::kEvent && participants_keys.is_object()) body["participants_keys"] = participants_keys;
  auto answer = co_await core::send(ctx, signal, core::Method::kPost,
                                    base(kind) + core::percentEncode(id) + "/send/batch/", std::move(body));
  co_return answer.has_value();
}

core::Task<std::optional<std::vector<PendingInvite>>> pendingInvites(core::Context& ctx, InviteKind kind,
                                                                     std::string id,
                                                                     const core::AbortSignal& signal) {
  auto answer =
      co_await core::send(ctx, signal, core::Method::kGet, base(kind) + core::percentEncode(id) + "/sent/");
  // Nullopt means the request yielded nothing; an empty vector means it answered but listed
  // nothing readable.
  if (!answer) co_return std::nullopt;
  std::vector<PendingInvite> out;
  // A plain list, or one under `data` as other list answers come.
  const json::value* list = &*answer;
  // An object without data leaves list on the object itself, which is not an array, so the result
  // is an empty list.
  if (answer->is_object()) {
    if (const auto* data = answer->as_object().if_contains("data")) list = data;
  }
  if (list->is_array()) {
    for (const auto& entry : list->as_array()) {
      if (auto invite = PendingInvite::fromJson(entry)) out.push_back(std::move(*invite));
    }
  }
  co_return out;
}

core::Task<bool> withdrawInvite(core::Context& ctx, InviteKind kind, std::string id, std::string invite_id,
                                const core::AbortSignal& signal) {
  auto answer = co_await core::send(
      ctx, signal, core::Method::kDelete,
      base(kind) + core::percentEncode(id) + "/cancel/" + core::percentEncode(invite_id) + "/");
  co_return answer.has_value();
}

core::Task<bool> acceptInvite(core::Context& ctx, InviteKind kind, std::string invite_id,
                              const core::AbortSignal& signal) {
  // Accept and reject are GET requests keyed by the invite id alone, with no item id in the path.
  auto answer = co_await core::send(ctx, signal, core::Method::kGet,
                                    base(kind) + core::percentEncode(invite_id) + "/accept/");
  co_return answer.has_value();
}

core::Task<bool> rejectInvite(core::Context& ctx, InviteKind kind, std::string invite_id,
                              const core::AbortSignal& signal) {
  auto answer = co_await core::send(ctx, signal, core::Method::kGet,
                                    base(kind) + core::percentEncode(invite_id) + "/reject/");
  co_return answer.has_value();
}

}  // namespace velmora::people
