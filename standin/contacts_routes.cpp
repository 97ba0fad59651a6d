#include <algorithm>
#include <cctype>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// A contact list is the largest thing a user stores here: tens of thousands of people still fit one request
// body (the server takes larger bodies on "/contacts/").
constexpr std::size_t kMaxEnvelopeChars = 15u << 20;
// Values one detection may ask about: every number and address of a large address book.
constexpr std::size_t kMaxDetectValues = 100000;
constexpr std::size_t kMaxDeviceIdChars = 255;
// Device entries are only ever overwritten by the client, never removed one by one; a cap keeps one account
// from filling the disk with made-up device names.
constexpr std::int64_t kMaxDevicesPerUser = 100;

// The server cannot open these backups, but it can tell an envelope (32 hex digits of an IV, then Base64)
// from plain text sent by mistake, which would otherwise sit here readable by anyone with the database.
bool looksLikeEnvelope(std::string_view text) {
  constexpr std::size_t kPrefix = 32;
  if (text.size() <= kPrefix || (text.size() - kPrefix) % 4 != 0) return false;
  const auto prefix = text.substr(0, kPrefix);
  if (!std::all_of(prefix.begin(), prefix.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return false;
  const auto body = text.substr(kPrefix);
  const auto last = body.find_last_not_of('=');
  if (last == std::string_view::npos || body.size() - last - 1 > 2) return false;
  return std::all_of(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(last + 1),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '+' || c == '/'; });
}

std::vector<std::string> optionalList(Fields& fields, std::string_view name) {
  if (fields.raw(name) == nullptr) return {};
  return fields.requiredStringList(name);
}

// The user owning a phone or address: the main one, else a confirmed extra one.
std::optional<std::int64_t> ownerOf(Backend& backend, std::string_view kind, const std::string& value) {
  auto user = kind == "phone" ? backend.userByPhone(value) : backend.userByEmail(value);
  if (user) return user;
  auto row = backend.db().queryOne(
      "SELECT e.user_id FROM extra_contacts e JOIN users u ON u.id = e.user_id WHERE e.kind = ? AND e.value = ? "
      "AND e.is_verified = 1 AND u.is_active = 1",
      {std::string(kind), kind == "email" ? toLower(value) : value});
  return row ? std::optional(row->integer(0)) : std::nullopt;
}

std::string envelopeField(Fields& fields) {
  std::string data = fields.requiredString("data");
  if (data.size() > kMaxEnvelopeChars) {
    fields.fail("data",
                "Ensure this field has no more than " + std::to_string(kMaxEnvelopeChars) + " characters.");
  } else if (!data.empty() && !looksLikeEnvelope(data)) {
    fields.fail("data", "Not a valid encrypted envelope.");
  }
  return data;
}

}  // namespace

void addContactsRoutes(Router& router, Backend& backend) {
  // Every device entry of the caller, oldest device first; other accounts' entries are never reachable.
  router.api("GET", "/contacts/v1/devices-contacts/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array data;
    for (const auto& row : backend.db().query(
             "SELECT device_id, data FROM device_contacts WHERE user_id = ? ORDER BY id", {ctx.user().id})) {
      data.push_back(json::object{{"device_id", row.text(0)}, {"data", row.text(1)}});
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });

  // Saving under a known `device_id` overwrites that device's entry. Any device of the account may write any
  // of its entries: a key rotation re-encrypts the lists of every device from the one where it runs.
  router.api("POST", "/contacts/v1/device-contacts/save/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string device_id = fields.requiredString("device_id");
    if (device_id.size() > kMaxDeviceIdChars) {
      fields.fail("device_id",
                  "Ensure this field has no more than " + std::to_string(kMaxDeviceIdChars) + " characters.");
    }
    const std::string data = envelopeField(fields);
    fields.check();
    Database::Transaction tx(backend.db());
    const bool known = backend.db()
                           .queryOne("SELECT 1 FROM device_contacts WHERE user_id = ? AND device_id = ?",
                                     {ctx.user().id, device_id})
                           .has_value();
    if (!known && backend.db()
                          .queryOne("SELECT COUNT(*) FROM device_contacts WHERE user_id = ?", {ctx.user().id})
                          ->integer(0) >= kMaxDevicesPerUser) {
      throw fieldError("device_id", "Too many devices.");
    }
    backend.db().exec(
        "INSERT INTO device_contacts(user_id, device_id, data, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT(user_id, device_id) DO UPDATE SET data = excluded.data, updated_at = "
        "excluded.updated_at",
        {ctx.user().id, device_id, data, backend.now()});
    tx.commit();
    return Response::json(json::object{{"detail", "Contacts saved."}});
  });

  router.api("GET", "/contacts/v1/combined-contacts/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto row =
        backend.db().queryOne("SELECT data FROM combined_contacts WHERE user_id = ?", {ctx.user().id});
    if (!row) throw notFound();
    return Response::json(json::object{{"data", row->text(0)}});
  });

  // One combined list per account; each save replaces it.
  router.api("POST", "/contacts/v1/combined-contacts/save/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string data = envelopeField(fields);
    fields.check();
    backend.db().exec(
        "INSERT INTO combined_contacts(user_id, data, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at",
        {ctx.user().id, data, backend.now()});
    return Response::json(json::object{{"detail", "Contacts saved."}});
  });

  // Which users own these numbers and addresses: each maps to its owner's username, or null.
  router.api("POST", "/contacts/v1/detect-user/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const auto phones = optionalList(fields, "phones");
    const auto emails = optionalList(fields, "emails");
    if (phones.size() > kMaxDetectValues) fields.fail("phones", "Too many phone numbers.");
    if (emails.size() > kMaxDetectValues) fields.fail("emails", "Too many e-mail addresses.");
    fields.check();
    json::object found_phones, found_emails;
    Database::Transaction tx(backend.db());  // one read snapshot for every lookup
    for (const auto& phone : phones) {
      const auto user = ownerOf(backend, "phone", phone);
      found_phones[phone] = user ? json::value(json::string(backend.usernameOf(*user))) : json::value(nullptr);
    }
    for (const auto& email : emails) {
      const auto user = ownerOf(backend, "email", email);
      found_emails[email] = user ? json::value(json::string(backend.usernameOf(*user))) : json::value(nullptr);
    }
    tx.commit();
    return Response::json(json::object{{"phones", std::move(found_phones)}, {"emails", std::move(found_emails)}});
  });

  // Every backup of the caller: the device lists and the combined list.
  router.api("DELETE", "/contacts/v1/delete-all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Database::Transaction tx(backend.db());
    backend.db().exec("DELETE FROM device_contacts WHERE user_id = ?", {ctx.user().id});
    backend.db().exec("DELETE FROM combined_contacts WHERE user_id = ?", {ctx.user().id});
    tx.commit();
    return Response::json(json::object{{"detail", "Contacts deleted."}});
  });
}

}  // namespace velmora::standin
