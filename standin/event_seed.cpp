// Demo events: something in the calendar as soon as a demo user signs in. Times follow the server's clock
// (UTC), so that the weekly stand-up, the whole-day birthday and the coffee starting soon always fall
// around today.
#include "standin/chat_model.h"
#include "standin/event_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Seconds in one day of Unix time, which has no leap seconds, so every day here is exactly this
// long.
constexpr std::int64_t kDay = 86400;

// Dereferences the lookup without a check, so each name passed in must belong to an existing user;
// seedDemoEvents checks its four names before it calls anything that reaches this.
std::int64_t user(Backend& backend, const char* username) { return *backend.userByUsername(username); }

// Rounds down to the last UTC midnight, negative times included: 90000 gives 90000 - 3600 = 86400,
// and -10 gives -10 - 86390 = -86400, where a plain t % kDay would have given 0.
std::int64_t startOfDay(std::int64_t t) { return t - ((t % kDay) + kDay) % kDay; }

// The first name in `members` becomes the creator, so the list must hold at least one name; all
// listed users, creator included, are passed to createEvent as participants.
std::int64_t seed(Backend& backend, events::Event event, std::initializer_list<const char*> members) {
  std::vector<std::int64_t> ids;
  for (const char* name : members) ids.push_back(user(backend, name));
  event.creator_id = ids.front();
  return events::createEvent(backend, std::move(event), ids);
}

// Posts `text` into the event's chat, dated `minutes_ago` minutes before now, with an empty media
// list.
void say(Backend& backend, std::int64_t event_id, const char* author, const char* text, std::int64_t minutes_ago) {
  const auto event = events::findEvent(backend, event_id);
  // Does nothing for a missing event or one without a chat.
  if (!event || !event->chat_id) return;
  backend.db().exec("INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
                    {*event->chat_id, user(backend, author), backend.now() - minutes_ago * 60,
                     json::serialize(json::object{{"text", text}, {"media", json::array{}}})});
  // Reads the id of the message inserted just above, so it must follow that insert directly; it
  // marks that message read for its author, so their own message does not count as unread.
  chats::markRead(backend, *event->chat_id, user(backend, author), backend.db().lastInsertId());
}

}  // namespace

// Runs only when all four demo users exist and the events table is still empty, so a second call
// does nothing once any event is stored.
void seedDemoEvents(Backend& backend) {
  for (const char* name : {"ann_lee", "bob_stone", "carla_diaz", "dmitri"}) {
    if (!backend.userByUsername(name)) return;
  }
  // Any existing event, deleted or not, stops the seeding.
  if (backend.db().queryOne("SELECT 1 FROM events LIMIT 1")) return;
  const std::int64_t now = backend.now();
  // UTC midnight of the server's current day; every fixed time below is an offset from it.
  const std::int64_t today = startOfDay(now);

  // Event 1 is the public meetup whose chat the demo chats already hold.
  events::Event meetup{.name = "Spring meetup",
                       .description = "Talks, snacks and new faces",
                       .location = "Community hall",
                       .start = today + 9 * kDay + 18 * 3600,
                       .end = today + 9 * kDay + 20 * 3600,
                       .is_public = true,
                       .is_joinable = true,
                       .participants_limit = 50};
  // An event chat already tied to event id 1 is reused for the meetup and marked below as owned by
  // it; without one, the meetup is created with no chat_id set.
  const auto chat = backend.db().queryOne("SELECT id FROM chats WHERE is_event = 1 AND event_id = 1");
  if (chat) meetup.chat_id = chat->integer(0);
  // dmitri is the creator, because he is listed first.
  const auto meetup_id = seed(backend, meetup, {"dmitri", "ann_lee"});
  if (chat) backend.db().exec("UPDATE events SET owns_chat = 1 WHERE id = ?", {meetup_id});

  // Every Monday and Thursday at 09:30, for the last three weeks and on.
  const std::int64_t three_weeks_ago = today - 21 * kDay;
  const auto standup = seed(backend,
                            events::Event{.name = "Team stand-up",
                                          .description = "Fifteen minutes: done, next, blocked",
                                          .location = "Room 2",
                                          .start = three_weeks_ago + 9 * 3600 + 30 * 60,
                                          .end = three_weeks_ago + 9 * 3600 + 45 * 60,
                                          .frequency = json::object{{"event_type", "weekly"},
                                                                    {"repeat_every", 1},
                                                                    {"day_of_week_repeat", json::array{0, 3}},
                                                                    {"day_of_month_repeat", nullptr},
                                                                    {"day_of_year_repeat", nullptr},
                                                                    {"number_of_repeats", nullptr},
                                                                    {"end_date", nullptr}}},
                            {"ann_lee", "bob_stone", "carla_diaz"});
  // Two messages, 240 and 200 minutes old, so the stand-up chat shows a short exchange in order.
  say(backend, standup, "bob_stone", "Can we move Thursday's to 10?", 240);
  say(backend, standup, "ann_lee", "Fine by me.", 200);

  // Carla's birthday: the whole of tomorrow, every year.
  seed(backend,
       events::Event{.name = "Carla's birthday",
                     .description = "Cake in the kitchen",
                     .start = today + kDay + 60,
                     .end = today + 2 * kDay - 1,
                     .frequency = json::object{{"event_type", "yearly"}},
                     .is_whole_day = true},
       {"carla_diaz", "ann_lee", "bob_stone"});

  // Coffee with Bob, half an hour from now: urgent, and its reminder goes out at once.
  const auto coffee = seed(backend,
                           events::Event{.name = "Coffee with Bob",
                                         .description = "Quick catch-up",
                                         .location = "Corner cafe",
                                         .start = now + 30 * 60,
                                         .end = now + 90 * 60,
                                         .is_urgent = true,
                                         .participants_limit = 2},
                           {"bob_stone", "ann_lee"});
  // A single message 15 minutes old, after the coffee's own creation.
  say(backend, coffee, "bob_stone", "See you at the corner cafe!", 15);

  // Counters and notifications are refreshed once, after all events and messages exist, for each
  // of the four demo users.
  for (const char* name : {"ann_lee", "bob_stone", "carla_diaz", "dmitri"}) {
    chats::refreshCounters(backend, user(backend, name));
    backend.notificationsChanged(user(backend, name));
  }
}

}  // namespace velmora::standin
