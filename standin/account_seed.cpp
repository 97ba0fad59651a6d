// Demo digital IDs and specialist cards: ann_lee, bob_stone and dmitri are verified, carla_diaz waits for
// review; bob and dmitri offer their work as approved specialists.
#include <string>
#include <vector>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// One demo user's digital ID; each field goes into the record member of the same name.
struct DemoIdentity {
  const char* username;
  const char* first_name;
  const char* last_name;
  const char* date_of_birth;
  const char* gender;
  const char* nationality;
  int status;
};

// constexpr works here because every field is a text literal or an int.
constexpr DemoIdentity kIdentities[] = {
    {"ann_lee", "Ann", "Lee", "1991-04-12", "female", "Spanish", 1},
    {"bob_stone", "Bob", "Stone", "1986-09-30", "male", "Irish", 1},
    {"carla_diaz", "Carla", "Diaz", "1995-01-07", "female", "Mexican", 0},
    {"dmitri", "Dmitri", "Orlov", "1979-12-01", "male", "Latvian", 1},
};

// The vector member keeps cards from being constexpr, so they are built inside seedDemoAccounts.
struct DemoCard {
  const char* username;
  std::vector<std::string> categories;
  const char* description;
  const char* country;
  const char* state;
  const char* city;
};

}  // namespace

// Running it again adds nothing: a user who is missing, or who already has a row, is skipped.
void seedDemoAccounts(Backend& backend) {
  for (const auto& identity : kIdentities) {
    const auto user = backend.userByUsername(identity.username);
    // An existing record, such as one the user sent through did/create, is left as it is.
    if (!user || backend.db().queryOne("SELECT 1 FROM digital_ids WHERE user_id = ?", {*user})) continue;
    // The same members as a did/create record, without files, so demo and real records read alike.
    const json::object record{{"first_name", identity.first_name},
                              {"last_name", identity.last_name},
                              {"third_name", ""},
                              {"date_of_birth", identity.date_of_birth},
                              {"gender", identity.gender},
                              {"nationality", identity.nationality},
                              {"place_of_birth", ""},
                              {"address", ""},
                              {"document_number", ""},
                              {"real_photo", ""},
                              {"status", identity.status},
                              {"username", identity.username},
                              {"created_at", isoTime(backend.now())}};
    // Inserted first, because the row id is needed in the record.
    backend.db().exec("INSERT INTO digital_ids(user_id, record) VALUES (?, ?)", {*user, json::serialize(record)});
    // Records carry their row id, as the server's do.
    const auto id = backend.db().lastInsertId();
    // record is const, so a copy takes the id.
    json::object with_id = record;
    with_id["id"] = id;
    backend.db().exec("UPDATE digital_ids SET record = ? WHERE id = ?", {json::serialize(with_id), id});
  }
  // An empty state is stored as empty text in the location.
  const DemoCard cards[] = {
      {"bob_stone", {"Design", "IT and Development"}, "Interfaces and small web shops, from sketch to launch.",
       "Ireland", "Leinster", "Dublin"},
      {"dmitri", {"Home Repair"}, "Plumbing, tiles and everything that leaks.", "Latvia", "", "Riga"},
  };
  for (const auto& card : cards) {
    const auto user = backend.userByUsername(card.username);
    // Cards are skipped the same way as IDs, so the seed is also safe to repeat for cards.
    if (!user || backend.db().queryOne("SELECT 1 FROM specialist_cards WHERE user_id = ?", {*user})) continue;
    // The names come from the account record, so a card shows the profile's current names. at()
    // throws when a member is missing.
    const auto account = backend.accountRecord(*user);
    json::array categories;
    for (const auto& name : card.categories) categories.push_back(json::string(name));
    // Categories stay an array of texts, the description is wrapped as {text}, and status 1 marks
    // the card as approved.
    const json::object record{
        {"user", card.username},
        {"first_name", account.at("first_name")},
        {"last_name", account.at("last_name")},
        {"real_photo", ""},
        {"categories", std::move(categories)},
        {"description", json::object{{"text", card.description}}},
        {"location", json::object{{"country", card.country}, {"state", card.state}, {"city", card.city}}},
        {"specialist_status", 1}};
    backend.db().exec("INSERT INTO specialist_cards(user_id, record) VALUES (?, ?)", {*user, json::serialize(record)});
  }
}

}  // namespace velmora::standin
