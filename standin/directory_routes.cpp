/*
 * Registers the public utility routes (health, version, daily card key, user search, profiles,
 * approved digital IDs), the report and feedback routes, and the key-directory routes. Reports of
 * every kind go through one store helper into a single reports table, told apart by a kind string.
 * Key routes work on device_keys rows and the wrapped_keys rows hung off them; ownKey resolves the
 * key_id path parameter against the caller, so each route taking a key id stops with 404 before
 * touching anything that is not the caller's. Stored JSON is read back through parseStored, and
 * rows that do not parse to objects are skipped.
 */
#include <map>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Card keys are handed out per day and stay valid until the day ends.
constexpr std::int64_t kCardKeyPeriod = 24 * 3600;

// Every report, the feedback and the key save answer 201 with a detail text.
Response created(std::string_view detail) { return Response::json(201, json::object{{"detail", detail}}); }

// Stored text that fails to parse becomes JSON null instead of throwing, so callers that need an
// object skip that row.
json::value parseStored(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return ec ? json::value(nullptr) : value;
}

// An unknown username ends the request with 404 instead of returning an empty value.
std::int64_t existingUser(Backend& backend, const std::string& username) {
  const auto user = backend.userByUsername(username);
  if (!user) throw notFound();
  return *user;
}

// Columns must come as key_id, public_key, private_key, last_updated; private_key is left out of
// data when the column is NULL, as after delete-private-key.
json::object keyEntry(const Row& row) {
  json::object data{{"public_key", row.text(1)}};
  if (!row.isNull(2)) data["private_key"] = row.text(2);
  return json::object{
      {"key_id", row.integer(0)}, {"last_updated", row.integer(3)}, {"data", std::move(data)}};
}

// The caller's key directory entry with this id, or 404: nobody reads or changes another user's keys.
Row ownKey(Backend& backend, const RouteContext& ctx) {
  // Matching key_id and the caller's user_id together makes another user's key id look the same as
  // a missing one.
  auto row = backend.db().queryOne(
      "SELECT key_id, public_key, private_key, last_updated FROM device_keys WHERE key_id = ? AND user_id = "
      "?",
      {ctx.intParam("key_id"), ctx.user().id});
  if (!row) throw notFound();
  return std::move(*row);
}

void addReportRoutes(Router& router, Backend& backend) {
  // store captures backend by reference and is copied into each handler; the record is saved
  // serialized, with the caller's id and the current clock.
  auto store = [&backend](const RouteContext& ctx, const std::string& kind, const json::object& record) {
    backend.db().exec("INSERT INTO reports(user_id, kind, record, created_at) VALUES (?, ?, ?, ?)",
                      {ctx.user().id, kind, json::serialize(record), backend.now()});
  };
  router.api("POST", "/utils/v1/report-content/", Access::kPrivate, [store](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string type = fields.requiredString("type");
    json::object record{{"type", type},
                        {"instance", fields.requiredString("instance")},
                        {"comment", fields.optionalString("comment").value_or("")}};
    // id is copied as any JSON value, unchecked, and left out when absent.
    if (const auto* id = fields.raw("id")) record["id"] = *id;
    static const std::vector<std::string> kTypes{"message", "comment", "post", "event", "blog", "chat"};
    if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end())
      fields.fail("type", "Not a valid choice.");
    fields.check();
    // The stored kind is complaint_ plus the type, so type post is stored as complaint_post.
    store(ctx, "complaint_" + type, record);
    return created("Report received.");
  });
  router.api("POST", "/utils/v1/report-tag/", Access::kPrivate, [store](RouteContext& ctx) {
    Fields fields(ctx.body());
    json::object record{{"type", fields.requiredString("type")},
                        {"instance", fields.requiredString("instance")},
                        {"tag", fields.requiredString("tag")},
                        {"comment", fields.optionalString("comment").value_or("")}};
    if (const auto* id = fields.raw("id")) record["id"] = *id;
    fields.check();
    // Unlike report-content, type is not checked against a list, and every tag report lands under
    // the one kind complaint_tag.
    store(ctx, "complaint_tag", record);
    return created("Report received.");
  });
  // The reporter is the caller, whatever `by` says.
  router.api("POST", "/utils/v1/report-user/", Access::kPrivate, [&backend, store](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string subject = fields.requiredString("subject");
    const std::string reason = fields.optionalString("reason").value_or("");
    fields.check();
    // The subject must be an existing username; this is checked only after the field errors.
    if (!backend.userByUsername(subject)) throw fieldError("subject", "No such user.");
    store(ctx, "complaint_user",
          json::object{{"by", ctx.user().username}, {"subject", subject}, {"reason", reason}});
    return created("Report received.");
  });
  router.api("POST", "/utils/v1/send-feedback/", Access::kPrivate, [store](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string text = fields.requiredString("data");
    fields.check();
    store(ctx, "feedback", json::object{{"data", text}});
    return created("Feedback received.");
  });
  router.api("GET", "/utils/v1/achievements-info/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(achievementsRecord(backend, ctx.user().id));
  });
}

void addKeyRoutes(Router& router, Backend& backend) {
  router.api("POST", "/key/v1/save/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const auto* data = fields.raw("data");
    if (data == nullptr || !data->is_object()) fields.fail("data", "This field is required.");
    fields.check();
    // The inner object gets its own Fields, so public_key is required only once the outer check
    // has passed.
    Fields keys(data->as_object());
    const std::string public_key = keys.requiredString("public_key");
    const auto private_key = keys.optionalString("private_key");
    keys.check();
    // One entry per account: saving again replaces the pair but keeps the entry (and its wrapped keys).
    if (backend.db().exec(
            "UPDATE device_keys SET public_key = ?, private_key = ?, last_updated = ? WHERE user_id = ?",
            {public_key, private_key, backend.now(), ctx.user().id}) == 0) {
      // Reached only when the UPDATE changed no row, that is when the caller had no entry yet.
      backend.db().exec(
          "INSERT INTO device_keys(user_id, public_key, private_key, last_updated) VALUES (?, ?, ?, ?)",
          {ctx.user().id, public_key, private_key, backend.now()});
    }
    return created("Keys saved.");
  });
  router.api("GET", "/key/v1/get/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    // Newest key first, by key_id.
    for (const auto& row : backend.db().query(
             "SELECT key_id, public_key, private_key, last_updated FROM device_keys WHERE user_id = ? "
             "ORDER BY key_id DESC",
             {ctx.user().id})) {
      list.push_back(keyEntry(row));
    }
    return Response::json(list);
  });
  router.api("POST", "/key/v1/public/list/users/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const auto users = fields.requiredStringList("users_list");
    fields.check();
    // The cap is checked after the list is read: at most 500 usernames, each costing one query.
    if (users.size() > 500) throw fieldError("users_list", "Too many users.");
    json::object answer;
    for (const auto& username : users) {
      json::array keys;
      // Only active users count; a user with no keys, inactive or unknown, is left out of the
      // answer instead of mapped to an empty list. Keys come oldest first.
      for (const auto& row :
           backend.db().query("SELECT k.public_key FROM device_keys k JOIN users u ON u.id = k.user_id "
                              "WHERE u.username = ? AND u.is_active = 1 ORDER BY k.key_id",
                              {username})) {
        keys.push_back(json::string(row.text(0)));
      }
      if (!keys.empty()) answer[username] = std::move(keys);
    }
    return Response::json(answer);
  });
  router.api(
      "GET", "/key/v1/delete-private-key/<int:key_id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
        // Clearing only the private half keeps the public key and the wrapped keys; later reads
        // simply omit private_key.
        const Row key = ownKey(backend, ctx);
        backend.db().exec("UPDATE device_keys SET private_key = NULL, last_updated = ? WHERE key_id = ?",
                          {backend.now(), key.integer(0)});
        return Response::json(json::object{{"detail", "Private key deleted."}});
      });
  router.api(
      "GET", "/key/v1/get-symmetric-keys/<int:key_id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const Row key = ownKey(backend, ctx);
        json::array keys;
        for (const auto& row : backend.db().query(
                 "SELECT id, record FROM wrapped_keys WHERE key_id = ? ORDER BY id", {key.integer(0)})) {
          json::value entry = parseStored(row.text(1));
          if (!entry.is_object()) continue;
          // Each record goes out with its row id added, the id that update-symmetric-keys expects
          // back.
          entry.as_object()["id"] = row.integer(0);
          keys.push_back(std::move(entry));
        }
        return Response::json(json::object{{"keys", std::move(keys)}});
      });
  // Key rotation: the new pair replaces the old one and every wrapped key is replaced by its re-wrapped form.
  // Only entries that belong to this key are touched.
  router.api(
      "PATCH", "/key/v1/update-symmetric-keys/<int:key_id>/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Row key = ownKey(backend, ctx);
        Fields fields(ctx.body());
        const std::string public_key = fields.requiredString("new_public_key");
        const auto private_key = fields.optionalString("new_private_key");
        const auto* keys = fields.raw("keys");
        if (keys == nullptr || !keys->is_array()) fields.fail("keys", "Expected a list of items.");
        fields.check();
        Database::Transaction tx(backend.db());
        // Malformed entries, non-integer ids and ids of wrapped keys that belong to another key
        // are skipped silently; only symmetric_key is replaced, other fields of the record stay.
        for (const auto& entry : keys->as_array()) {
          if (!entry.is_object()) continue;
          const auto* id = entry.as_object().if_contains("id");
          const auto* wrapped = entry.as_object().if_contains("symmetric_key");
          if (id == nullptr || !id->is_int64() || wrapped == nullptr || !wrapped->is_string()) continue;
          auto row = backend.db().queryOne("SELECT record FROM wrapped_keys WHERE id = ? AND key_id = ?",
                                           {id->as_int64(), key.integer(0)});
          if (!row) continue;
          json::value record = parseStored(row->text(0));
          if (!record.is_object()) continue;
          record.as_object()["symmetric_key"] = *wrapped;
          backend.db().exec("UPDATE wrapped_keys SET record = ? WHERE id = ?",
                            {json::serialize(record), id->as_int64()});
        }
        // The pair is replaced even when no entry was applied; it shares the transaction with the
        // entries, so they land together.
        backend.db().exec(
            "UPDATE device_keys SET public_key = ?, private_key = ?, last_updated = ? WHERE key_id = ?",
            {public_key, private_key, backend.now(), key.integer(0)});
        tx.commit();
        return Response::json(json::object{{"detail", "Keys updated."}});
      });
}

}  // namespace

void addDirectoryRoutes(Router& router, Backend& backend) {
  router.api("GET", "/utils/v1/health-check/", Access::kPublic, [](RouteContext&) {
    return Response::json(json::object{{"status", "ok"}});
  });
  router.api("GET", "/utils/v1/version/", Access::kPublic, [&backend](RouteContext&) {
    return Response::json(json::object{{"version", backend.config().server_version}});
  });
  router.api(
      "GET", "/utils/v1/public-key/", Access::kPublic,
      [&backend, keys = std::make_shared<std::map<std::int64_t, std::string>>()](RouteContext&) {
        // Keys are made lazily per day number and kept in the shared map, so every call in the
        // same period gets the same key. With now 90000, period is 1 and timestamp_end is 172800.
        const std::int64_t period = backend.now() / kCardKeyPeriod;
        auto& key = (*keys)[period];
        if (key.empty()) key = randomHex(32);
        return Response::json(json::object{{"key", key}, {"timestamp_end", (period + 1) * kCardKeyPeriod}});
      });
  addReportRoutes(router, backend);
  addKeyRoutes(router, backend);

  router.api("GET", "/user/v1/global-search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const std::string term = ctx.request.queryParam("search_term").value_or("");
    json::array data;
    if (!term.empty()) {
      std::string like;
      for (char c : toLower(term)) {
        // LIKE wildcards and the escape character are backslash-escaped so the term matches
        // literally: a_b becomes the pattern %a\_b%.
        if (c == '%' || c == '_' || c == '\\') like.push_back('\\');
        like.push_back(c);
      }
      // The username is matched as a substring, the e-mail exactly after lowercasing and the phone
      // exactly as typed; at most 50 users, ordered by username.
      for (const auto& row : backend.db().query("SELECT id FROM users WHERE is_active = 1 AND (username LIKE "
                                                "? ESCAPE '\\' OR main_email = ? OR "
                                                "main_phone = ?) ORDER BY username LIMIT 50",
                                                {"%" + like + "%", toLower(term), term})) {
        const auto profile = backend.publicProfile(row.integer(0));
        json::array phones, emails;
        data.push_back(json::object{{"username", profile.at("username")},
                                    {"first_name", profile.at("first_name")},
                                    {"last_name", profile.at("last_name")},
                                    {"main_phone", profile.at("main_phone")},
                                    {"main_email", profile.at("main_email")},
                                    {"phones", phones},
                                    {"emails", emails}});
      }
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });
  router.api("GET", "/user/v1/<username>/profile/", Access::kPublic, [&backend](RouteContext& ctx) {
    // Public, so no login is needed; an unknown username gives 404.
    return Response::json(backend.publicProfile(existingUser(backend, ctx.param("username"))));
  });
  // Another user's digital ID: only an approved record is shown to others.
  router.api("GET", "/user/v1/<username>/digital-id/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto user = existingUser(backend, ctx.param("username"));
    json::array list;
    for (const auto& row :
         backend.db().query("SELECT record FROM digital_ids WHERE user_id = ? ORDER BY id DESC", {user})) {
      json::value record = parseStored(row.text(0));
      const auto* status = record.is_object() ? record.as_object().if_contains("status") : nullptr;
      // Newest first; records that do not parse, lack an integer status or carry any status other
      // than 1 are left out.
      if (status && status->is_int64() && status->as_int64() == 1) list.push_back(std::move(record));
    }
    return Response::json(list);
  });
}

}  // namespace velmora::standin
