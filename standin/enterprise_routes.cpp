// "/enterprise/": enterprises (an organisation with its own back end), their participants and
// administrators, the public search and join requests. The creator is a participant and an administrator;
// only the creator changes or deletes the enterprise and takes administrator rights away.
#include <regex>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// One statement each: the tables of these routes, made when the routes are added.
constexpr const char* kSchema[] = {
    R"sql(CREATE TABLE IF NOT EXISTS enterprises (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  creator_id INTEGER NOT NULL,
  host TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  is_notifications_full INTEGER NOT NULL DEFAULT 0,
  contact_email TEXT NOT NULL DEFAULT '',
  help_with_deploy INTEGER NOT NULL DEFAULT 0,
  access_point TEXT NOT NULL DEFAULT '',
  root_user TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS enterprise_members (
  enterprise_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  is_admin INTEGER NOT NULL DEFAULT 0,
  UNIQUE(enterprise_id, user_id)
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS enterprise_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  enterprise_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE(enterprise_id, user_id)
))sql"};

// One enterprises row as find reads it. It carries only the columns the routes show;
// help_with_deploy, access_point and root_user are written on create but never read back into this
// struct.
struct Enterprise {
  std::int64_t id = 0;
  std::int64_t creator_id = 0;
  std::string host, name, description, avatar, contact_email;
  bool is_notifications_full = false;
  std::int64_t created_at = 0;
};

// Result of membershipOf: member is true when an enterprise_members row exists for the pair, and
// admin mirrors that row's is_admin; both stay false for a non-member.
struct Membership {
  bool member = false;
  bool admin = false;
};

// Reads one enterprise by id and maps columns by their position in the SELECT list, so that list
// and the field order of Enterprise must stay in step; yields nullopt when no row matches.
std::optional<Enterprise> find(Backend& backend, std::int64_t id) {
  auto row = backend.db().queryOne(
      "SELECT id, creator_id, host, name, description, avatar, contact_email, is_notifications_full, created_at "
      "FROM enterprises WHERE id = ?",
      {id});
  if (!row) return std::nullopt;
  // Positional aggregate init: columns 2 to 6 fill host, name, description, avatar and
  // contact_email in struct order, column 7 becomes the bool through != 0, and column 8 is
  // created_at.
  return Enterprise{row->integer(0), row->integer(1), row->text(2),          row->text(3),    row->text(4),
                    row->text(5),    row->text(6),    row->integer(7) != 0, row->integer(8)};
}

// Loads the enterprise named by the route's enterprise_id parameter and turns a missing one into
// not-found, so the handlers below run their permission checks only on an enterprise that exists.
Enterprise existing(Backend& backend, const RouteContext& ctx) {
  auto found = find(backend, ctx.intParam("enterprise_id"));
  if (!found) throw notFound();
  return *found;
}

// At most one row can match because of UNIQUE(enterprise_id, user_id); no row gives the default
// {false, false}.
Membership membershipOf(Backend& backend, std::int64_t enterprise_id, std::int64_t user_id) {
  auto row = backend.db().queryOne("SELECT is_admin FROM enterprise_members WHERE enterprise_id = ? AND user_id = ?",
                                   {enterprise_id, user_id});
  return row ? Membership{true, row->integer(0) != 0} : Membership{};
}

// Builds the JSON of an enterprise as seen by viewer: is_user_admin comes from the viewer's own
// member row and is_requested_join from a pending request, so the same enterprise renders
// differently per caller.
json::object recordOf(Backend& backend, const Enterprise& e, std::int64_t viewer) {
  const auto membership = membershipOf(backend, e.id, viewer);
  const bool requested =
      backend.db()
          .queryOne("SELECT 1 FROM enterprise_requests WHERE enterprise_id = ? AND user_id = ?", {e.id, viewer})
          .has_value();
  return json::object{{"enterprise_id", e.id},
                      {"enterprise_host", e.host},
                      {"enterprise_name", e.name},
                      {"enterprise_description", e.description},
                      {"enterprise_avatar", e.avatar},
                      {"is_notifications_full", e.is_notifications_full},
                      {"contact_email", e.contact_email},
                      {"creator", backend.usernameOf(e.creator_id)},
                      {"is_user_admin", membership.admin},
                      {"is_requested_join", requested},
                      {"created_at", isoTime(e.created_at)}};
}

bool validHost(const std::string& host) {
  static const std::regex kHost(R"(^https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~/-]*)?$)");
  return host.size() <= 2048 && std::regex_match(host, kHost);
}

// The members of create and update, checked; members not given are left out unless required.
json::object enterpriseChanges(Fields& fields, bool create) {
  // Holds the checked members under their request names; create and update both read their values
  // back from here.
  json::object changes;
  // Reads one string member, required only when the flag says so; a missing optional member adds
  // nothing. Length is measured with size(), that is in bytes, so multi-byte characters use up the
  // limit sooner.
  const auto text = [&](const char* name, std::size_t max, bool required) {
    auto value = required ? std::optional<std::string>(fields.requiredString(name)) : fields.optionalString(name);
    if (!value) return;
    if (value->size() > max) fields.fail(name, "Ensure this field has no more than " + std::to_string(max) + " characters.");
    changes[name] = *value;
  };
  // On update neither name nor host is required, so a PATCH may change any subset of the members.
  text("enterprise_name", 100, create);
  text("enterprise_host", 2048, create);
  text("enterprise_description", 2000, false);
  text("enterprise_avatar", 2048, false);
  // Host and name are validated only when present in changes, so an update that leaves them out
  // skips these checks.
  if (const auto* host = changes.if_contains("enterprise_host"); host && !validHost(std::string(host->as_string()))) {
    fields.fail("enterprise_host", "Enter a valid URL.");
  }
  // A name made only of spaces and tabs counts as blank: '  \t' fails, while ' a ' passes and is
  // kept with its spaces.
  if (const auto* name = changes.if_contains("enterprise_name");
      name && std::string_view(name->as_string()).find_first_not_of(" \t") == std::string_view::npos) {
    fields.fail("enterprise_name", "This field may not be blank.");
  }
  // Read on both create and update: on update an absent flag leaves the column as it is; on create
  // it becomes false through the insert's flag lambda.
  if (auto flag = fields.optionalBool("is_notifications_full")) changes["is_notifications_full"] = *flag;
  // Contact email, deploy help, access point and root user are read only on create; update never
  // looks at them, so they cannot be changed later.
  if (create) {
    // The value is lower-cased before checking and storing; an empty string skips the format
    // check.
    const std::string email = toLower(fields.requiredString("contact_email"));
    if (!email.empty() && !looksLikeEmail(email)) fields.fail("contact_email", "Enter a valid email address.");
    changes["contact_email"] = email;
    // An absent member defaults to false.
    changes["help_with_deploy"] = fields.optionalBool("help_with_deploy").value_or(false);
    text("access_point", 2048, false);
    text("root_user", 150, false);
    // The root password is for the deployment team; the stand-in has none, so it keeps nothing of it.
    (void)fields.optionalString("root_user_password");
  }
  return changes;
}

// The creator passes even without an admin row; anyone else needs is_admin set on their
// membership. Non-admin members and outsiders alike get forbidden.
void requireAdmin(Backend& backend, const Enterprise& e, std::int64_t user_id) {
  if (e.creator_id != user_id && !membershipOf(backend, e.id, user_id).admin) throw forbidden();
}

// Resolves a username to a user id and requires that user to belong to this enterprise; an unknown
// name and a non-member both become not-found, so callers cannot tell them apart.
std::int64_t memberByName(Backend& backend, const Enterprise& e, const std::string& username) {
  const auto user = backend.userByUsername(username);
  if (!user || !membershipOf(backend, e.id, *user).member) throw notFound();
  return *user;
}

}  // namespace

// Creates the three tables first (IF NOT EXISTS keeps existing data across start-ups), then
// registers the routes; each handler captures backend by reference, so backend must outlive the
// router.
void addEnterpriseRoutes(Router& router, Backend& backend) {
  for (const char* statement : kSchema) backend.db().exec(statement);

  // Lists the caller's enterprises in id order, starting from their membership rows; a membership
  // whose enterprise row is missing is skipped because find returns nullopt.
  router.api("GET", "/enterprise/v1/list/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT enterprise_id FROM enterprise_members WHERE user_id = ? ORDER BY enterprise_id", {ctx.user().id})) {
      if (auto e = find(backend, row.integer(0))) list.push_back(recordOf(backend, *e, ctx.user().id));
    }
    return Response::json(list);
  });

  // No membership check is made, so any caller may read any enterprise's record by id.
  router.api("GET", "/enterprise/v1/get/<int:enterprise_id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(recordOf(backend, existing(backend, ctx), ctx.user().id));
  });

  // Participants are shown to participants only; others see how many there are.
  router.api("GET", "/enterprise/v1/get/<int:enterprise_id>/info/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               const bool member = membershipOf(backend, e.id, ctx.user().id).member;
               json::array participants;
               std::int64_t count = 0;
               // Every row is counted even for non-members, so participants_count is always the
               // full number while participants stays empty for outsiders.
               for (const auto& row : backend.db().query(
                        "SELECT user_id, is_admin FROM enterprise_members WHERE enterprise_id = ? ORDER BY rowid",
                        {e.id})) {
                 ++count;
                 if (!member) continue;
                 const auto profile = backend.publicProfile(row.integer(0));
                 // is_creator compares the member's user id with creator_id; create inserts the
                 // creator's row with is_admin 1, so the creator normally also shows is_admin
                 // true.
                 participants.push_back(json::object{{"username", profile.at("username")},
                                                     {"first_name", profile.at("first_name")},
                                                     {"last_name", profile.at("last_name")},
                                                     {"avatar", profile.at("avatar")},
                                                     {"is_admin", row.integer(1) != 0},
                                                     {"is_creator", row.integer(0) == e.creator_id}});
               }
               // The fallback to 0 applies only when queryOne returns no row.
               const auto requests =
                   backend.db().queryOne("SELECT COUNT(*) FROM enterprise_requests WHERE enterprise_id = ?", {e.id});
               // created_at is sent here as the raw stored integer, whereas recordOf formats it
               // with isoTime.
               return Response::json(json::object{{"participants", std::move(participants)},
                                                  {"participants_count", count},
                                                  {"requests_count", requests ? requests->integer(0) : 0},
                                                  {"created_at", e.created_at}});
             });

  // Validates the whole body before touching the database. The insert reads values back out of the
  // changes object through the text and flag lambdas, which turn an absent or wrongly typed member
  // into an empty string or false.
  router.api("POST", "/enterprise/v1/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const json::object c = enterpriseChanges(fields, true);
    fields.check();
    const auto text = [&](const char* name) {
      const auto* v = c.if_contains(name);
      return v && v->is_string() ? std::string(v->as_string()) : std::string();
    };
    const auto flag = [&](const char* name) {
      const auto* v = c.if_contains(name);
      return v && v->is_bool() && v->as_bool();
    };
    // The enterprise row and the creator's admin membership are written in one transaction and
    // committed together, with lastInsertId read right after the enterprise insert so it is that
    // row's id.
    Database::Transaction tx(backend.db());
    backend.db().exec(
        "INSERT INTO enterprises(creator_id, host, name, description, avatar, is_notifications_full, contact_email, "
        "help_with_deploy, access_point, root_user, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {ctx.user().id, text("enterprise_host"), text("enterprise_name"), text("enterprise_description"),
         text("enterprise_avatar"), flag("is_notifications_full"), text("contact_email"), flag("help_with_deploy"),
         text("access_point"), text("root_user"), backend.now()});
    const auto id = backend.db().lastInsertId();
    backend.db().exec("INSERT INTO enterprise_members(enterprise_id, user_id, is_admin) VALUES (?, ?, 1)",
                      {id, ctx.user().id});
    tx.commit();
    // Answers 201 with only the new id.
    return Response::json(201, json::object{{"enterprise_id", id}});
  });

  // Only the creator may update, and this is checked before the body is parsed. Each supplied
  // member becomes its own UPDATE statement, and the response is the record read again afterwards.
  router.api("PATCH", "/enterprise/v1/update/<int:enterprise_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               if (e.creator_id != ctx.user().id) throw forbidden();
               Fields fields(ctx.body());
               const json::object c = enterpriseChanges(fields, false);
               fields.check();
               // Maps request member names to column names; only these four text members and the
               // flag below are updatable. The column name put into the SQL comes from this fixed
               // table, never from the request.
               static const std::pair<const char*, const char*> kColumns[] = {
                   {"enterprise_name", "name"},
                   {"enterprise_host", "host"},
                   {"enterprise_description", "description"},
                   {"enterprise_avatar", "avatar"}};
               for (const auto& [member, column] : kColumns) {
                 if (const auto* v = c.if_contains(member)) {
                   backend.db().exec(std::string("UPDATE enterprises SET ") + column + " = ? WHERE id = ?",
                                     {std::string(v->as_string()), e.id});
                 }
               }
               if (const auto* v = c.if_contains("is_notifications_full")) {
                 backend.db().exec("UPDATE enterprises SET is_notifications_full = ? WHERE id = ?",
                                   {v->as_bool(), e.id});
               }
               // Reads the row again so the response shows the stored values after the updates.
               return Response::json(recordOf(backend, *find(backend, e.id), ctx.user().id));
             });

  // Creator only. Requests and memberships are deleted before the enterprise row, and all three
  // deletes are committed together in one transaction.
  router.api("DELETE", "/enterprise/v1/delete/<int:enterprise_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               if (e.creator_id != ctx.user().id) throw forbidden();
               Database::Transaction tx(backend.db());
               backend.db().exec("DELETE FROM enterprise_requests WHERE enterprise_id = ?", {e.id});
               backend.db().exec("DELETE FROM enterprise_members WHERE enterprise_id = ?", {e.id});
               backend.db().exec("DELETE FROM enterprises WHERE id = ?", {e.id});
               tx.commit();
               return Response::json(json::object{{"detail", "Enterprise deleted."}});
             });

  // Any admin may add users. All names are resolved before the transaction, so one unknown name
  // rejects the whole list and nothing is inserted. INSERT OR IGNORE leaves existing members, and
  // their admin flag, as they are, and any pending join request of an added user is removed.
  // Repeated names in the list do no harm.
  router.api("POST", "/enterprise/v1/add-users/<int:enterprise_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               requireAdmin(backend, e, ctx.user().id);
               Fields fields(ctx.body());
               const auto users = fields.requiredStringList("users_to_add");
               fields.check();
               // Lists longer than 500 names are refused before any user lookup.
               if (users.size() > 500) throw fieldError("users_to_add", "Too many users.");
               std::vector<std::int64_t> ids;
               for (const auto& username : users) {
                 const auto user = backend.userByUsername(username);
                 if (!user) throw fieldError("users_to_add", "User " + username + " does not exist.");
                 ids.push_back(*user);
               }
               Database::Transaction tx(backend.db());
               for (const auto id : ids) {
                 backend.db().exec(
                     "INSERT OR IGNORE INTO enterprise_members(enterprise_id, user_id, is_admin) VALUES (?, ?, 0)",
                     {e.id, id});
                 backend.db().exec("DELETE FROM enterprise_requests WHERE enterprise_id = ? AND user_id = ?", {e.id, id});
               }
               tx.commit();
               return Response::json(json::object{{"detail", "Users added."}});
             });

  // Any admin, not only the creator, may promote a member; promoting an existing admin writes the
  // same value again.
  router.api("GET", "/enterprise/v1/set-user-admin/<int:enterprise_id>/<username>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               requireAdmin(backend, e, ctx.user().id);
               const auto user = memberByName(backend, e, ctx.param("username"));
               backend.db().exec("UPDATE enterprise_members SET is_admin = 1 WHERE enterprise_id = ? AND user_id = ?",
                                 {e.id, user});
               return Response::json(json::object{{"detail", "Administrator added."}});
             });

  // Only the creator may demote, and the creator cannot be demoted, so the creator's own row keeps
  // is_admin 1.
  router.api("GET", "/enterprise/v1/remove-user-admin/<int:enterprise_id>/<username>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               if (e.creator_id != ctx.user().id) throw forbidden();
               const auto user = memberByName(backend, e, ctx.param("username"));
               if (user == e.creator_id) throw nonFieldError("The creator stays an administrator.");
               backend.db().exec("UPDATE enterprise_members SET is_admin = 0 WHERE enterprise_id = ? AND user_id = ?",
                                 {e.id, user});
               return Response::json(json::object{{"detail", "Administrator removed."}});
             });

  // Admins may remove plain members; removing another admin needs the creator, and the creator can
  // never be removed.
  router.api("GET", "/enterprise/v1/remove-user/<int:enterprise_id>/<username>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               requireAdmin(backend, e, ctx.user().id);
               const auto user = memberByName(backend, e, ctx.param("username"));
               if (user == e.creator_id) throw nonFieldError("The creator cannot be removed.");
               // Only the creator removes an administrator.
               if (membershipOf(backend, e.id, user).admin && e.creator_id != ctx.user().id) throw forbidden();
               backend.db().exec("DELETE FROM enterprise_members WHERE enterprise_id = ? AND user_id = ?", {e.id, user});
               return Response::json(json::object{{"detail", "User removed."}});
             });

  // Case-insensitive substring match on the name, done in C++ over at most the first 500
  // enterprises in name order and stopped after 50 hits. An empty or missing term returns an empty
  // list. E.g. the term 'Stu' becomes 'stu' and matches a name containing 'Studio'.
  router.api("GET", "/enterprise/v1/public/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
    json::array data;
    if (!term.empty()) {
      for (const auto& row : backend.db().query("SELECT id, name FROM enterprises ORDER BY name LIMIT 500")) {
        if (toLower(row.text(1)).find(term) == std::string::npos) continue;
        // Each hit is read again by id to build the full viewer-specific record.
        if (auto e = find(backend, row.integer(0))) data.push_back(recordOf(backend, *e, ctx.user().id));
        if (data.size() >= 50) break;
      }
    }
    return Response::json(json::object{{"data", std::move(data)}});
  });

  // Members are refused. A repeated request from the same user is absorbed by INSERT OR IGNORE and
  // the UNIQUE pair, which keeps the first request's id and time, and still answers 'Request
  // sent.'
  router.api("GET", "/enterprise/v1/request/join/<int:enterprise_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               if (membershipOf(backend, e.id, ctx.user().id).member) throw nonFieldError("You already belong to it.");
               backend.db().exec(
                   "INSERT OR IGNORE INTO enterprise_requests(enterprise_id, user_id, created_at) VALUES (?, ?, ?)",
                   {e.id, ctx.user().id, backend.now()});
               return Response::json(json::object{{"detail", "Request sent."}});
             });

  router.api("DELETE", "/enterprise/v1/request/join/<int:enterprise_id>/cancel/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               // exec returns the number of deleted rows; 0 means the caller had no pending
               // request, which becomes not-found.
               if (backend.db().exec("DELETE FROM enterprise_requests WHERE enterprise_id = ? AND user_id = ?",
                                     {e.id, ctx.user().id}) == 0) {
                 throw notFound();
               }
               return Response::json(json::object{{"detail", "Request withdrawn."}});
             });

  // Admins only. Rows come in id order, oldest request first, and each carries the request id that
  // the accept and deny routes take.
  router.api("GET", "/enterprise/v1/request/<int:enterprise_id>/list/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto e = existing(backend, ctx);
               requireAdmin(backend, e, ctx.user().id);
               json::array list;
               for (const auto& row : backend.db().query(
                        "SELECT id, user_id, created_at FROM enterprise_requests WHERE enterprise_id = ? ORDER BY id",
                        {e.id})) {
                 const auto profile = backend.publicProfile(row.integer(1));
                 list.push_back(json::object{{"id", row.integer(0)},
                                             {"username", profile.at("username")},
                                             {"first_name", profile.at("first_name")},
                                             {"last_name", profile.at("last_name")},
                                             {"avatar", profile.at("avatar")},
                                             {"created_at", isoTime(row.integer(2))}});
               }
               return Response::json(list);
             });

  // Shared by accept and deny. The request must belong to the enterprise in the path, so a request
  // id from another enterprise gives not-found. Accepting adds a plain membership (ignored if the
  // user already belongs); both outcomes delete the request, inside one transaction.
  const auto answer = [&backend](RouteContext& ctx, bool accept) {
    const auto e = existing(backend, ctx);
    requireAdmin(backend, e, ctx.user().id);
    auto row = backend.db().queryOne("SELECT user_id FROM enterprise_requests WHERE id = ? AND enterprise_id = ?",
                                     {ctx.intParam("request_id"), e.id});
    if (!row) throw notFound();
    Database::Transaction tx(backend.db());
    if (accept) {
      backend.db().exec("INSERT OR IGNORE INTO enterprise_members(enterprise_id, user_id, is_admin) VALUES (?, ?, 0)",
                        {e.id, row->integer(0)});
    }
    backend.db().exec("DELETE FROM enterprise_requests WHERE id = ?", {ctx.intParam("request_id")});
    tx.commit();
    return Response::json(json::object{{"detail", accept ? "Request accepted." : "Request declined."}});
  };
  // Accept is a GET and deny a DELETE; both lambdas hold their own copy of answer, which in turn
  // holds backend by reference.
  router.api("GET", "/enterprise/v1/request/<int:enterprise_id>/accept/<int:request_id>/", Access::kPrivate,
             [answer](RouteContext& ctx) { return answer(ctx, true); });
  router.api("DELETE", "/enterprise/v1/request/<int:enterprise_id>/deny/<int:request_id>/", Access::kPrivate,
             [answer](RouteContext& ctx) { return answer(ctx, false); });
}

// A demo enterprise run by ann_lee whose back end is this stand-in itself, so that switching to it works.
void seedDemoEnterprise(Backend& backend, std::uint16_t port) {
  // Runs only when both demo users exist, and only once: an enterprise already carrying the demo
  // name stops it. The host points at this server's own port, so choosing this enterprise leads
  // back to the same server. created_at is set 400 days (400 × 86400 seconds) in the past.
  const auto ann = backend.userByUsername("ann_lee");
  const auto bob = backend.userByUsername("bob_stone");
  if (!ann || !bob) return;
  if (backend.db().queryOne("SELECT 1 FROM enterprises WHERE name = 'Lee Studio'")) return;
  backend.db().exec(
      "INSERT INTO enterprises(creator_id, host, name, description, contact_email, created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {*ann, "http://127.0.0.1:" + std::to_string(port), std::string("Lee Studio"),
       std::string("Ann's design studio and its own back end"), std::string("studio@velmora.test"),
       backend.now() - 400 * 86400});
  const auto id = backend.db().lastInsertId();
  // The creating demo user gets an admin row, as create gives any creator; the second demo user
  // joins as a plain member.
  backend.db().exec("INSERT INTO enterprise_members(enterprise_id, user_id, is_admin) VALUES (?, ?, 1)", {id, *ann});
  backend.db().exec("INSERT INTO enterprise_members(enterprise_id, user_id, is_admin) VALUES (?, ?, 0)", {id, *bob});
}

}  // namespace velmora::standin
