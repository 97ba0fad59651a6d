// "/specialists/": the category list, specialist cards (one per user, reviewed before they are listed), the
// directory by category, the search and each user's hidden specialists.
#include <algorithm>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// One statement each: the tables of these routes, made when the routes are added.
constexpr const char* kSchema[] = {
    R"sql(CREATE TABLE IF NOT EXISTS specialist_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE
))sql",
    R"sql(CREATE TABLE IF NOT EXISTS hidden_specialists (
  user_id INTEGER NOT NULL,
  hidden_user_id INTEGER NOT NULL,
  UNIQUE(user_id, hidden_user_id)
))sql"};

// Names keep the address rule of the client: a two-letter word in capitals, "and" in lower case.
constexpr const char* kCategories[] = {"Accounting",   "Design",         "Health and Fitness", "Home Repair",
                                       "IT and Development", "Legal Advice", "Marketing and Sales",
                                       "Photography",  "Translation",    "Tutoring"};

// Sizes are string sizes, which means bytes of the UTF-8 text; the error messages repeat these
// numbers.
constexpr std::size_t kMaxDescription = 2000;
constexpr std::size_t kMaxLocationPart = 100;

// A parse failure or a non-object record gives an empty object, so a damaged card reads as
// unapproved with no categories.
json::object parsed(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  return !ec && value.is_object() ? value.as_object() : json::object{};
}

std::string textIn(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Returns the stored card whatever its status; each caller decides whether an unapproved card may
// be shown.
std::optional<json::object> cardOf(Backend& backend, std::int64_t user_id) {
  auto row = backend.db().queryOne("SELECT record FROM specialist_cards WHERE user_id = ?", {user_id});
  if (!row) return std::nullopt;
  return parsed(row->text(0));
}

// Only an integer status of exactly 1 counts as approved; the create and edit routes here always
// store 0.
bool approved(const json::object& card) {
  const auto* status = card.if_contains("specialist_status");
  return status && status->is_int64() && status->as_int64() == 1;
}

// An exact, case-sensitive match against the strings in the card's categories array.
bool hasCategory(const json::object& card, std::string_view name) {
  const auto* list = card.if_contains("categories");
  if (list == nullptr || !list->is_array()) return false;
  return std::any_of(list->as_array().begin(), list->as_array().end(),
                     [&](const json::value& v) { return v.is_string() && v.as_string() == name; });
}

// An exact match against the stored category names.
bool knownCategory(Backend& backend, const std::string& name) {
  return backend.db().queryOne("SELECT 1 FROM specialist_categories WHERE name = ?", {name}).has_value();
}

// The newest digital-ID record when it is approved: a card needs a verified identity.
std::optional<json::object> approvedDigitalId(Backend& backend, std::int64_t user_id) {
  // Only the newest record is considered, so an older approved ID does not count once a newer
  // record has any status other than 1.
  auto row = backend.db().queryOne("SELECT record FROM digital_ids WHERE user_id = ? ORDER BY id DESC LIMIT 1",
                                   {user_id});
  if (!row) return std::nullopt;
  auto record = parsed(row->text(0));
  const auto* status = record.if_contains("status");
  if (status == nullptr || !status->is_int64() || status->as_int64() != 1) return std::nullopt;
  return record;
}

// The card members a request may change, checked; a member not given is left out.
json::object cardChanges(Backend& backend, Fields& fields, bool require_all) {
  json::object changes;
  const auto* categories = fields.raw("categories_list");
  if (categories != nullptr || require_all) {
    json::array names;
    // An empty list fails in the same way as a missing one.
    if (categories == nullptr || !categories->is_array() || categories->as_array().empty()) {
      fields.fail("categories_list", "Choose at least one category.");
    } else {
      for (const auto& name : categories->as_array()) {
        // The first unknown or non-string name stops the loop with one error; duplicate names are
        // dropped, so ["Design","Design"] stores ["Design"].
        if (!name.is_string() || !knownCategory(backend, std::string(name.as_string()))) {
          fields.fail("categories_list", "Not a known category.");
          break;
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    changes["categories"] = std::move(names);
  }
  const auto* description = fields.raw("description");
  if (description != nullptr || require_all) {
    const auto* text = description && description->is_object() ? description->as_object().if_contains("text")
                                                                : nullptr;
    // A text made only of spaces, tabs or line breaks counts as missing.
    if (text == nullptr || !text->is_string() ||
        std::string_view(text->as_string()).find_first_not_of(" \t\r\n") == std::string_view::npos) {
      fields.fail("description", "A short description is required.");
    } else if (text->as_string().size() > kMaxDescription) {
      fields.fail("description", "Ensure this field has no more than 2000 characters.");
    } else {
      changes["description"] = json::object{{"text", *text}};
    }
  }
  const auto* location = fields.raw("location");
  if (location != nullptr || require_all) {
    json::object out;
    if (location == nullptr || !location->is_object()) {
      fields.fail("location", "A location is required.");
    } else {
      // All three parts are always stored, each as an empty string when absent or not a string;
      // only city must be non-blank.
      for (const char* part : {"country", "state", "city"}) {
        const auto* v = location->as_object().if_contains(part);
        const std::string value = v && v->is_string() ? std::string(v->as_string()) : std::string();
        if (value.size() > kMaxLocationPart) fields.fail("location", "Location parts are at most 100 characters.");
        out[part] = value;
      }
      if (textIn(out, "city").find_first_not_of(" \t") == std::string::npos) fields.fail("location", "A city is required.");
    }
    changes["location"] = std::move(out);
  }
  return changes;
}

// One query per card in the directory and search loops.
bool hiddenBy(Backend& backend, std::int64_t user_id, std::int64_t other) {
  return backend.db()
      .queryOne("SELECT 1 FROM hidden_specialists WHERE user_id = ? AND hidden_user_id = ?", {user_id, other})
      .has_value();
}

std::string lower(std::string text) { return toLower(text); }

// An empty needle matches everything, so an unset search criterion filters nothing.
bool containsFolded(const std::string& haystack, const std::string& needle) {
  return needle.empty() || lower(haystack).find(lower(needle)) != std::string::npos;
}

}  // namespace

void addSpecialistRoutes(Router& router, Backend& backend) {
  // Runs each time the routes are added: IF NOT EXISTS, together with INSERT OR IGNORE on the
  // unique name, keeps the tables and categories from doubling, and the category ids stay those of
  // the first insert.
  for (const char* statement : kSchema) backend.db().exec(statement);
  for (const char* name : kCategories) {
    backend.db().exec("INSERT OR IGNORE INTO specialist_categories(name) VALUES (?)", {std::string(name)});
  }

  router.api("GET", "/specialists/v1/category/list/", Access::kPrivate, [&backend](RouteContext&) {
    json::array list;
    for (const auto& row : backend.db().query("SELECT id, name FROM specialist_categories ORDER BY name")) {
      list.push_back(json::object{{"id", row.integer(0)}, {"category_name", row.text(1)}});
    }
    return Response::json(list);
  });

  // Approved cards of a category, without the ones the caller hid.
  router.api("GET", "/specialists/v1/category/<name>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const std::string name = ctx.param("name");
    // An unknown category is a 404 rather than an empty list.
    if (!knownCategory(backend, name)) throw notFound();
    json::array list;
    // Every card is parsed and filtered in memory, in user id order; the caller's hidden list
    // applies here but not to the single-card route.
    for (const auto& row : backend.db().query("SELECT user_id, record FROM specialist_cards ORDER BY user_id")) {
      auto card = parsed(row.text(1));
      if (!approved(card) || !hasCategory(card, name) || hiddenBy(backend, ctx.user().id, row.integer(0))) continue;
      list.push_back(std::move(card));
    }
    return Response::json(list);
  });

  // Users without a card get an empty card with no status rather than an error, so that reading the account
  // at sign-in does not fail for everyone who never applied. Others see a card only once it is approved.
  router.api(
      "GET", "/specialists/v1/specialist/<username>/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const auto user = backend.userByUsername(ctx.param("username"));
        if (!user) throw notFound();
        // The owner sees their own card at any status. Others see only an approved card and
        // otherwise get the same empty card as a user without one.
        if (auto card = cardOf(backend, *user); card && (*user == ctx.user().id || approved(*card))) {
          return Response::json(*card);
        }
        const auto account = backend.accountRecord(*user);
        // Names come from the account record; the null status sets this apart from a stored card,
        // whose status is an integer.
        return Response::json(
            json::object{{"user", account.at("username")},
                         {"first_name", account.at("first_name")},
                         {"last_name", account.at("last_name")},
                         {"real_photo", nullptr},
                         {"categories", json::array{}},
                         {"description", json::object{{"text", ""}}},
                         {"location", json::object{{"country", ""}, {"state", ""}, {"city", ""}}},
                         {"specialist_status", nullptr}});
      });

  router.api("POST", "/specialists/v1/card/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // A missing approved ID gives a 403 before an existing card or any field error is reported.
    const auto did = approvedDigitalId(backend, ctx.user().id);
    if (!did) throw detailError(403, "A Digital ID is required before you can become a specialist.");
    if (cardOf(backend, ctx.user().id)) throw nonFieldError("You already have a specialist card.");
    Fields fields(ctx.body());
    json::object card = cardChanges(backend, fields, true);
    fields.check();
    // The identity members come from the approved digital ID rather than the request, and the new
    // card starts at status 0.
    card["user"] = ctx.user().username;
    card["first_name"] = textIn(*did, "first_name");
    card["last_name"] = textIn(*did, "last_name");
    card["real_photo"] = textIn(*did, "real_photo");
    card["specialist_status"] = 0;
    backend.db().exec("INSERT INTO specialist_cards(user_id, record) VALUES (?, ?)",
                      {ctx.user().id, json::serialize(card)});
    return Response::json(201, json::object{{"detail", "Card sent for review."}});
  });

  // A changed card goes back to review.
  router.api("PATCH", "/specialists/v1/card/edit/", Access::kPrivate, [&backend](RouteContext& ctx) {
    auto card = cardOf(backend, ctx.user().id);
    if (!card) throw notFound();
    Fields fields(ctx.body());
    const json::object changes = cardChanges(backend, fields, false);
    fields.check();
    // Members missing from the body keep their stored values, yet any edit, even one with no card
    // members, resets the status to 0.
    for (const auto& [name, value] : changes) (*card)[name] = value;
    (*card)["specialist_status"] = 0;
    backend.db().exec("UPDATE specialist_cards SET record = ? WHERE user_id = ?",
                      {json::serialize(*card), ctx.user().id});
    return Response::json(json::object{{"detail", "Card sent for review."}});
  });

  router.api("DELETE", "/specialists/v1/card/delete/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // A count of 0 rows means the caller had no card.
    if (backend.db().exec("DELETE FROM specialist_cards WHERE user_id = ?", {ctx.user().id}) == 0) throw notFound();
    return Response::json(json::object{{"detail", "Card deleted."}});
  });

  router.api("POST", "/specialists/v1/search-user/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    // Every criterion is optional, so an empty body returns every approved card the caller has not
    // hidden.
    const std::string name = fields.optionalString("specialist_name").value_or("");
    const std::string category = fields.optionalString("category_name").value_or("");
    json::object location;
    if (const auto* given = fields.raw("location"); given && given->is_object()) location = given->as_object();
    fields.check();
    json::array list;
    for (const auto& row : backend.db().query("SELECT user_id, record FROM specialist_cards ORDER BY user_id")) {
      auto card = parsed(row.text(1));
      if (!approved(card) || hiddenBy(backend, ctx.user().id, row.integer(0))) continue;
      if (!category.empty() && !hasCategory(card, category)) continue;
      // The name is matched as a case-insensitive substring of first name, last name and username
      // joined by spaces, so a query can span the boundary between first and last name.
      const std::string names = textIn(card, "first_name") + " " + textIn(card, "last_name") + " " + textIn(card, "user");
      if (!containsFolded(names, name)) continue;
      const auto* where = card.if_contains("location");
      bool matches = true;
      // Each given part must be a case-insensitive substring of the card's part; a card without a
      // location matches only when no part is given.
      for (const char* part : {"country", "state", "city"}) {
        const std::string wanted = textIn(location, part);
        const std::string have = where && where->is_object() ? textIn(where->as_object(), part) : std::string();
        if (!containsFolded(have, wanted)) matches = false;
      }
      if (matches) list.push_back(std::move(card));
    }
    return Response::json(list);
  });

  router.api("GET", "/specialists/v1/hidden/list/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT hidden_user_id FROM hidden_specialists WHERE user_id = ? ORDER BY rowid", {ctx.user().id})) {
      const auto account = backend.accountRecord(row.integer(0));
      auto card = cardOf(backend, row.integer(0));
      // A hidden user without a card is still listed, with the account's names and a null photo.
      list.push_back(json::object{{"user", account.at("username")},
                                  {"first_name", card ? (*card)["first_name"] : account.at("first_name")},
                                  {"last_name", card ? (*card)["last_name"] : account.at("last_name")},
                                  {"real_photo", card ? (*card)["real_photo"] : json::value(nullptr)}});
    }
    return Response::json(list);
  });

  router.api("POST", "/specialists/v1/hidden/add/<username>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto other = backend.userByUsername(ctx.param("username"));
    if (!other) throw notFound();
    // Hiding a user who is already hidden answers 201 again and adds no second row.
    if (*other == ctx.user().id) throw nonFieldError("You cannot hide yourself.");
    backend.db().exec("INSERT OR IGNORE INTO hidden_specialists(user_id, hidden_user_id) VALUES (?, ?)",
                      {ctx.user().id, *other});
    return Response::json(201, json::object{{"detail", "Hidden."}});
  });

  router.api("DELETE", "/specialists/v1/hidden/remove/<username>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto other = backend.userByUsername(ctx.param("username"));
               if (!other) throw notFound();
               // Unhiding a user who is not hidden is a 404.
               if (backend.db().exec("DELETE FROM hidden_specialists WHERE user_id = ? AND hidden_user_id = ?",
                                     {ctx.user().id, *other}) == 0) {
                 throw notFound();
               }
               return Response::json(json::object{{"detail", "Shown again."}});
             });
}

}  // namespace velmora::standin
