/*
 * Fills a backend with demo data: it creates the four users in kUsers whose usernames are not yet
 * taken, and gives the first user one notification when that user has none. It then runs the
 * seedDemo* helpers in a fixed order, adds the WELCOME invitation code and prints sign-in hints to
 * standard output. The user and notification steps check for existing rows first, so running them
 * again against the same database adds neither twice.
 */
#include <iostream>

#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// One demo account: login fields plus the profile members passed as the initial account record,
// where is_public becomes is_public_account.
struct DemoUser {
  const char* username;
  const char* email;
  const char* phone;
  const char* first_name;
  const char* last_name;
  bool is_public;
};

// Phone numbers are Spanish mobile numbers: SMS to them is allowed by the client.
constexpr DemoUser kUsers[] = {
    {"ann_lee", "ann@velmora.test", "+34612345001", "Ann", "Lee", true},
    {"bob_stone", "bob@velmora.test", "+34612345002", "Bob", "Stone", true},
    {"carla_diaz", "carla@velmora.test", "+34612345003", "Carla", "Diaz", false},
    {"dmitri", "dmitri@velmora.test", "+34612345004", "Dmitri", "Orlov", true},
};

}  // namespace

// port is used only by the enterprise seeder and in the printed mailbox address.
void seedDemo(Backend& backend, std::uint16_t port) {
  for (const auto& user : kUsers) {
    // A username that already exists is skipped, and the returned id is not needed.
    if (backend.userByUsername(user.username)) continue;
    const auto id = backend.createUser(user.username, user.email, user.phone,
                                       json::object{{"first_name", user.first_name},
                                                    {"last_name", user.last_name},
                                                    {"is_public_account", user.is_public},
                                                    {"showed_onboarding", true}});
    (void)id;
  }
  // A second run finds a count of 1 here and adds no further notification.
  const auto ann = backend.userByUsername("ann_lee");
  if (ann &&
      backend.db().queryOne("SELECT COUNT(*) FROM notifications WHERE user_id = ?", {*ann})->integer(0) ==
          0) {
    backend.addNotification(
        *ann, json::object{{"event", json::object{{"event_id", 1}, {"event_avatar", nullptr}}}});
  }
  // These run after the demo users above exist.
  seedDemoChats(backend);
  seedDemoAccounts(backend);
  seedDemoEnterprise(backend, port);
  seedDemoPeople(backend);
  seedDemoEvents(backend);
  seedDemoCalls(backend);
  backend.db().exec("INSERT OR IGNORE INTO access_codes(code, uses_left) VALUES ('WELCOME', 100)");
  std::cout
      << "velmora-standin demo: sign in with ann@velmora.test (or bob@velmora.test, carla@velmora.test, "
         "dmitri@velmora.test, +34612345001); one-time codes are printed here and listed at http://127.0.0.1:"
      << port << "/__standin/mailbox; invitation code for short usernames: WELCOME" << std::endl;
}

}  // namespace velmora::standin
