#include <regex>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Every plain success answer here is {"detail": text} with the default status.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

bool validDate(const std::string& text) {
  // Only the shape and the month and day ranges are checked, not the days in a given month:
  // "2023-02-31" matches.
  static const std::regex kDate(R"(^\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])$)");
  return std::regex_match(text, kDate);
}

bool validTimezone(const std::string& text) {
  static const std::regex kZone(R"(^UTC [+-](0\d|1[0-2]):00$)");
  // Accepts whole-hour offsets from "UTC -12:00" to "UTC +12:00". The extra test leaves "UTC
  // +00:00" as the only form of a zero offset.
  return std::regex_match(text, kZone) && text != "UTC -00:00";
}

// Any main or extra contact point of another account makes the address unavailable.
bool contactTaken(Backend& backend, const std::string& kind, const std::string& value, std::int64_t user_id) {
  // A main contact of the same account does not count. Passing user_id 0, as the extra-contact
  // route does, makes the caller's own main contact count too.
  const auto owner = kind == "email" ? backend.userByEmail(value) : backend.userByPhone(value);
  if (owner && *owner != user_id) return true;
  // Among extra contacts, only verified rows of other users block the value; an unverified one
  // does not.
  return backend.db()
      .queryOne(
          "SELECT 1 FROM extra_contacts WHERE kind = ? AND value = ? AND user_id != ? AND is_verified = 1",
          {kind, value, user_id})
      .has_value();
}

// A code confirmed by someone else's session must not change this account.
Verified consumeOwn(Backend& backend, const RouteContext& ctx, std::string_view purpose) {
  Fields fields(ctx.body());
  const std::string verify_id = fields.requiredString("verify_id");
  const std::string code = fields.requiredString("verify_token");
  fields.check();
  Verified verified = backend.consumeVerification(verify_id, code, {purpose});
  // A code confirmed by another user gets the same message as a wrong code, so the answer does not
  // show whose it was.
  if (verified.user_id != ctx.user().id) throw nonFieldError("Incorrect validation code.");
  return verified;
}

// Each entry is {email|phone: value, id, is_verified} in insertion order, with is_verified turned
// from the stored integer into a boolean.
json::array extraList(Backend& backend, std::int64_t user_id, const std::string& kind) {
  json::array list;
  for (const auto& row : backend.db().query(
           "SELECT id, value, is_verified FROM extra_contacts WHERE user_id = ? AND kind = ? ORDER BY id",
           {user_id, kind})) {
    list.push_back(
        json::object{{kind, row.text(1)}, {"id", row.integer(0)}, {"is_verified", row.integer(2) != 0}});
  }
  return list;
}

void addMainContactRoutes(Router& router, Backend& backend, const std::string& kind) {
  const bool email = kind == "email";
  // The request field is "main_email" for emails but plain "phone" for phones, and the add answer
  // echoes it under the same name.
  const std::string field = email ? "main_email" : "phone";
  router.api("POST", "/account/v1/add-" + kind + "/", Access::kPrivate,
             [&backend, kind, field, email](RouteContext& ctx) {
               Fields fields(ctx.body());
               std::string value = fields.requiredString(field);
               fields.check();
               // Emails are lowercased before the check, the storage and the verification; phones
               // are kept as typed.
               if (email) value = toLower(value);
               if (email ? !looksLikeEmail(value) : !looksLikePhone(value)) {
                 throw fieldError(field,
                                  email ? "Enter a valid email address." : "Enter a valid phone number.");
               }
               // Re-adding the caller's own current address passes, because contactTaken skips the
               // owner's id.
               if (contactTaken(backend, kind, value, ctx.user().id)) {
                 throw fieldError(field, email ? "Email already taken." : "Phone number already taken.");
               }
               // Purposes are "main-email" and "main-phone"; the value given here comes back as
               // verified.target at confirm.
               const auto verify_id = backend.startVerification("main-" + kind, ctx.user().id, value);
               return Response::json(json::object{{"verify_id", verify_id}, {field, value}});
             });
  router.api("POST", "/account/v1/add-" + kind + "/confirm/", Access::kPrivate,
             [&backend, kind](RouteContext& ctx) {
               const Verified verified = consumeOwn(backend, ctx, "main-" + kind);
               // Checked again because another account may have claimed the address between the
               // add and the confirm steps.
               if (contactTaken(backend, kind, verified.target, ctx.user().id)) {
                 throw nonFieldError("This address was taken meanwhile.");
               }
               // The phone goes to column main_phone, although the request field is "phone".
               backend.db().exec(kind == "email" ? "UPDATE users SET main_email = ? WHERE id = ?"
                                                 : "UPDATE users SET main_phone = ? WHERE id = ?",
                                 {verified.target, ctx.user().id});
               return ok("Confirmed.");
             });
  router.api("DELETE", "/account/v1/main-" + kind + "/delete/", Access::kPrivate,
             [&backend, kind](RouteContext& ctx) {
               // Clearing writes empty text, with no verification step.
               backend.db().exec(kind == "email" ? "UPDATE users SET main_email = '' WHERE id = ?"
                                                 : "UPDATE users SET main_phone = '' WHERE id = ?",
                                 {ctx.user().id});
               return ok("Deleted.");
             });
}

void addExtraContactRoutes(Router& router, Backend& backend, const std::string& kind) {
  const bool email = kind == "email";
  const std::string purpose = "extra-" + kind;
  // Paths take a plural, e.g. "/account/v1/extra-emails/".
  router.api("GET", "/account/v1/extra-" + kind + "s/", Access::kPrivate,
             [&backend, kind](RouteContext& ctx) {
               return Response::json(extraList(backend, ctx.user().id, kind));
             });
  router.api("POST", "/account/v1/add-extra-" + kind + "/", Access::kPrivate,
             [&backend, kind, email, purpose](RouteContext& ctx) {
               Fields fields(ctx.body());
               std::string value = fields.requiredString(kind);
               fields.check();
               if (email) value = toLower(value);
               if (email ? !looksLikeEmail(value) : !looksLikePhone(value)) {
                 throw fieldError(kind,
                                  email ? "Enter a valid email address." : "Enter a valid phone number.");
               }
               // Any row with this value counts, for any user, verified or not, so one account
               // cannot list the same extra contact twice.
               const bool own =
                   backend.db()
                       .queryOne("SELECT 1 FROM extra_contacts WHERE kind = ? AND value = ?", {kind, value})
                       .has_value();
               // User id 0 makes even the caller's own main contact refused as an extra one.
               if (own || contactTaken(backend, kind, value, 0)) {
                 throw fieldError(kind, email ? "Email already taken." : "Phone number already taken.");
               }
               // The row is stored unverified before the verification starts. Its id is read right
               // after the insert, before another statement can change lastInsertId.
               backend.db().exec("INSERT INTO extra_contacts(user_id, kind, value) VALUES (?, ?, ?)",
                                 {ctx.user().id, kind, value});
               const auto id = backend.db().lastInsertId();
               const auto verify_id = backend.startVerification(purpose, ctx.user().id, value);
               return Response::json(
                   json::object{{kind, value}, {"id", id}, {"is_verified", false}, {"verify_id", verify_id}});
             });
  router.api(
      "POST", "/account/v1/add-extra-" + kind + "/confirm/", Access::kPrivate,
      [&backend, kind, purpose](RouteContext& ctx) {
        const Verified verified = consumeOwn(backend, ctx, purpose);
        // A row is marked by user, kind and verified value. Zero rows touched, e.g. the contact
        // was deleted meanwhile, gets the same message as a wrong code.
        if (backend.db().exec(
                "UPDATE extra_contacts SET is_verified = 1 WHERE user_id = ? AND kind = ? AND value = ?",
                {ctx.user().id, kind, verified.target}) == 0) {
          throw nonFieldError("Incorrect validation code.");
        }
        return ok("Confirmed.");
      });
  // Only phones get a resend route.
  if (!email) {
    router.api(
        "POST", "/account/v1/add-extra-phone/resend/", Access::kPrivate, [&backend](RouteContext& ctx) {
          Fields fields(ctx.body());
          const std::string phone = fields.requiredString("phone");
          fields.check();
          // The number is not normalized here, so it must match the stored text exactly.
          if (!backend.db()
                   .queryOne(
                       "SELECT 1 FROM extra_contacts WHERE user_id = ? AND kind = 'phone' AND value = ?",
                       {ctx.user().id, phone})
                   .has_value()) {
            throw fieldError("phone", "This phone number is not among your numbers.");
          }
          // Pending extra-phone verifications for this number are removed before a new one is
          // started.
          backend.db().exec(
              "DELETE FROM verifications WHERE purpose = 'extra-phone' AND user_id = ? AND target = ?",
              {ctx.user().id, phone});
          return Response::json(
              json::object{{"verify_id", backend.startVerification("extra-phone", ctx.user().id, phone)}});
        });
  }
  router.api(
      "POST", "/account/v1/extra-" + kind + "/delete/", Access::kPrivate,
      [&backend, kind](RouteContext& ctx) {
        Fields fields(ctx.body());
        std::string value = fields.requiredString(kind);
        fields.check();
        // Emails are lowercased to match how they were stored; phones must match as stored.
        if (kind == "email") value = toLower(value);
        if (backend.db().exec("DELETE FROM extra_contacts WHERE user_id = ? AND kind = ? AND value = ?",
                              {ctx.user().id, kind, value}) == 0) {
          // No row deleted means the value is not among the caller's contacts.
          throw notFound();
        }
        return ok("Deleted.");
      });
}

}  // namespace

void addAccountRoutes(Router& router, Backend& backend) {
  router.api("GET", "/account/v1/info/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(json::object{{"data", backend.accountRecord(ctx.user().id)}});
  });

  // Only the members present change. Each bad one is recorded by fail, the loop goes on, and check
  // reports them all together before updateProfile is reached.
  router.api("PATCH", "/account/v1/info/edit/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    json::object changes;
    for (const char* name : {"first_name", "last_name", "third_name"}) {
      if (auto value = fields.optionalString(name)) {
        // size() counts bytes, so multi-byte names reach the 150 limit with fewer characters.
        if (value->size() > 150) fields.fail(name, "Ensure this field has no more than 150 characters.");
        changes[name] = *value;
      }
    }
    if (const auto* avatar = fields.raw("avatar")) {
      // Null clears the avatar; a text of up to 2048 bytes is kept with no URL syntax check; any
      // other type fails.
      if (avatar->is_null() || (avatar->is_string() && avatar->as_string().size() <= 2048)) {
        changes["avatar"] = *avatar;
      } else {
        fields.fail("avatar", "Enter a valid URL.");
      }
    }
    if (auto zone = fields.optionalString("timezone")) {
      if (!validTimezone(*zone)) fields.fail("timezone", "\"" + *zone + "\" is not a valid choice.");
      changes["timezone"] = *zone;
    }
    // Only 1 to 7 passes, e.g. 0 or 8 records an error.
    if (auto week = fields.optionalInt("week_start")) {
      if (*week < 1 || *week > 7) fields.fail("week_start", "Ensure this value is between 1 and 7.");
      changes["week_start"] = *week;
    }
    for (const char* name :
         {"showed_onboarding", "is_public_account", "is_allowed_direct_chats", "presubscribe_shown"}) {
      if (auto value = fields.optionalBool(name)) changes[name] = *value;
    }
    fields.check();
    backend.updateProfile(ctx.user().id, changes);
    // The answer re-reads the record, so it shows what was stored, not the request.
    return Response::json(json::object{{"data", backend.accountRecord(ctx.user().id)}});
  });

  // Four calls: main and extra routes, once for email and once for phone.
  addMainContactRoutes(router, backend, "email");
  addMainContactRoutes(router, backend, "phone");
  addExtraContactRoutes(router, backend, "email");
  addExtraContactRoutes(router, backend, "phone");

  router.api("GET", "/account/v1/deactivate/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The transaction makes the deactivation and the removal of every token of the user commit
    // together.
    Database::Transaction tx(backend.db());
    backend.db().exec("UPDATE users SET is_active = 0 WHERE id = ?", {ctx.user().id});
    backend.db().exec("DELETE FROM tokens WHERE user_id = ?", {ctx.user().id});
    tx.commit();
    return ok("Account deactivated.");
  });

  router.api("POST", "/account/v1/track/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string type = fields.requiredString("type");
    json::object record{{"type", type}};
    // type_id is copied as any JSON value, while call_user is taken only as text.
    if (const auto* id = fields.raw("type_id")) record["type_id"] = *id;
    if (auto user = fields.optionalString("call_user")) record["call_user"] = *user;
    fields.check();
    // The record is stored as serialized JSON with the backend clock's time.
    backend.db().exec("INSERT INTO activity(user_id, record, created_at) VALUES (?, ?, ?)",
                      {ctx.user().id, json::serialize(record), backend.now()});
    return ok("Tracked.");
  });

  router.api("GET", "/account/v1/did/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    // Newest first, since ids grow with each insert.
    for (const auto& row : backend.db().query(
             "SELECT record FROM digital_ids WHERE user_id = ? ORDER BY id DESC", {ctx.user().id})) {
      list.push_back(json::parse(row.text(0)));
    }
    return Response::json(list);
  });

  // A new request replaces the previous record; it waits for review (status 0).
  router.api("POST", "/account/v1/did/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    json::object record;
    // These three are required; the optional ones below default to empty text, so every record
    // carries all ten members.
    for (const char* name : {"first_name", "last_name", "date_of_birth"})
      record[name] = fields.requiredString(name);
    for (const char* name : {"gender", "place_of_birth", "nationality", "address", "real_photo",
                             "document_number", "third_name"}) {
      record[name] = fields.optionalString(name).value_or("");
    }
    // {imgs: [{type, url}]}: the attachments, each a link to an uploaded file.
    if (const auto* files = fields.raw("files")) {
      const auto* imgs = files->is_object() ? files->as_object().if_contains("imgs") : nullptr;
      // The files value must be an object whose imgs member is an array of at most 20 entries.
      bool valid = imgs != nullptr && imgs->is_array() && imgs->as_array().size() <= 20;
      // When imgs is already invalid the loop runs over an empty array, so valid stays false.
      for (const auto& entry : valid ? imgs->as_array() : json::array{}) {
        const auto* type = entry.is_object() ? entry.as_object().if_contains("type") : nullptr;
        const auto* url = entry.is_object() ? entry.as_object().if_contains("url") : nullptr;
        static const std::regex kTypes("image|video|audio|file");
        // regex_match needs the whole text to match, so "images" or "file2" fail. Each url must be
        // text of at most 2048 bytes.
        valid = valid && type && type->is_string() && std::regex_match(std::string(type->as_string()), kTypes) &&
                url && url->is_string() && url->as_string().size() <= 2048;
      }
      if (valid) {
        record["files"] = *files;
      } else {
        fields.fail("files", "Expected {imgs: [{type, url}]} with at most 20 files.");
      }
    }
    fields.check();
    // The format is tested only after check passes on the other fields.
    if (!validDate(std::string(record["date_of_birth"].as_string()))) {
      throw fieldError("date_of_birth", "Date has wrong format. Use one of these formats instead: YYYY-MM-DD.");
    }
    record["status"] = 0;
    // Status, username and creation time are set here, so values the request sends under these
    // names are overwritten.
    record["username"] = ctx.user().username;
    record["created_at"] = isoTime(backend.now());
    // Removing and inserting in one transaction keeps one record per user even if a step fails.
    Database::Transaction tx(backend.db());
    backend.db().exec("DELETE FROM digital_ids WHERE user_id = ?", {ctx.user().id});
    backend.db().exec("INSERT INTO digital_ids(user_id, record) VALUES (?, ?)",
                      {ctx.user().id, json::serialize(record)});
    // The row id is known only after the insert, so the record is written a second time with its
    // own id. Example: new row 17 is stored with "id": 17.
    const auto id = backend.db().lastInsertId();
    record["id"] = id;
    backend.db().exec("UPDATE digital_ids SET record = ? WHERE id = ?", {json::serialize(record), id});
    tx.commit();
    // The answer is 201 and does not return the record.
    return Response::json(201, json::object{{"detail", "Request received."}});
  });
}

}  // namespace velmora::standin
