#include "people/invitations.h"

#include <boost/json.hpp>

#include "e2ee/encrypted_content.h"

namespace velmora::people {

namespace json = boost::json;

bool invitationsCarryKeys(InviteKind kind, const json::value& record) {
  if (kind == InviteKind::kEvent || !record.is_object()) return false;
  if (e2ee::needsKey(record)) return true;
  // A private blog is read with its key even when the record at hand does not carry it.
  const auto* is_public = record.as_object().if_contains("is_public");
  return kind == InviteKind::kBlog && is_public != nullptr && is_public->is_bool() && !is_public->as_bool();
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
