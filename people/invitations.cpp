#include "people/invitations.h"

#include <boost/json.hpp>

#include "e2ee/encrypted_content.h"

namespace velmora::people {

namespace json = boost::json;

bool invitationsCarryKeys(InviteKind kind, const json::value& record) {
  if (kind == InviteKind::kEvent || !record.is_object()) return false;
  const auto& o = record.as_object();
  const auto flag = [&](std::string_view name) {
    const auto* v = o.if_contains(name);
    return v != nullptr && v->is_bool() && v->as_bool();
  };
  const auto* key = o.if_contains("specific_key");
  const bool has_key = key != nullptr && !key->is_null() && !(key->is_string() && key->as_string().empty());
  if (kind == InviteKind::kChat) return flag("is_secure") || has_key;
  return has_key || (o.contains("is_public") && !flag("is_public"));
}

core::Task<bool> inviteUsers(core::Context& ctx, InviteKind kind, std::string id, json::value record,
                             std::vector<std::string> usernames, const core::AbortSignal& signal) {
  json::value keys = nullptr;
  if (invitationsCarryKeys(kind, record)) {
    // Fails closed: without the key here, an invitee could never read the item, and nothing is sent.
    auto item_key = co_await e2ee::chatKeyOf(ctx, record);
    if (!item_key) throw e2ee::ChatKeyUnavailable();
    auto wrapped = co_await e2ee::buildParticipantsKeys(ctx, usernames, *item_key, signal);
    item_key->fill(0);
    if (!wrapped || signal.aborted()) co_return false;
    for (const auto& name : usernames) {
      if (!wrapped->contains(name)) {
        ctx.log(json::object{{"user", name}}, "an invitee has no key in the directory yet");
      }
    }
    keys = std::move(*wrapped);
  }
  co_return co_await sendInvites(ctx, kind, std::move(id), std::move(usernames), std::move(keys), signal);
}

}  // namespace velmora::people
