// Demo chats: something to read and answer as soon as a demo user signs in.
#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// One seeded message: the author's username, its text, and how many minutes before the current
// time it is dated.
struct DemoMessage {
  const char* author;
  const char* text;
  std::int64_t minutes_ago;
};

// The lookup is dereferenced without a check. Every caller runs only after seedDemoChats has
// confirmed that the four demo usernames exist.
std::int64_t user(Backend& backend, const char* username) { return *backend.userByUsername(username); }

// Messages go in with their own times so that the lists show a plausible history.
void addMessages(Backend& backend, std::int64_t chat_id, std::initializer_list<DemoMessage> messages) {
  // List messages from oldest to newest, largest minutes_ago first, so that ids and created_at
  // rise together: 600, 590 and 580 minutes ago give three ids in time order.
  for (const auto& m : messages) {
    // The content is stored as serialized JSON text: an object with the text and an empty media
    // array.
    backend.db().exec(
        "INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
        {chat_id, user(backend, m.author), backend.now() - m.minutes_ago * 60,
         json::serialize(json::object{{"text", m.text}, {"media", json::array{}}})});
    const auto id = backend.db().lastInsertId();
    // The author has read their own message. markRead moves the read position to this id and never
    // back, so each later message by the same author moves it further.
    chats::markRead(backend, chat_id, user(backend, m.author), id);
  }
}

// Creates the chat with the named members. The first name becomes the creator, so the list must
// not be empty. The chat is dated thirty days back (30 * 24 * 3600 seconds).
std::int64_t chatOf(Backend& backend, chats::Chat chat, std::initializer_list<const char*> members) {
  std::vector<std::int64_t> ids;
  for (const char* name : members) ids.push_back(user(backend, name));
  chat.creator_id = ids.front();
  chat.created_at = backend.now() - 30 * 24 * 3600;
  return chats::createChat(backend, chat, ids);
}

// Ann's poll in the hike chat, with Bob's vote already in.
void addDemoPoll(Backend& backend, std::int64_t chat_id) {
  auto& db = backend.db();
  const auto ann = user(backend, "ann_lee");
  // The poll is neither anonymous nor multiple-choice. It is dated 200 minutes ago, earlier than
  // every other message of the hike chat.
  db.exec(
      "INSERT INTO polls(chat_id, creator_id, name, description, is_anonymous, is_multiple, created_at) VALUES "
      "(?, ?, ?, ?, 0, 0, ?)",
      {chat_id, ann, "Where shall we have lunch?", "Pick one, we book on Friday", backend.now() - 200 * 60});
  const auto poll = db.lastInsertId();
  std::vector<std::int64_t> options;
  // Option ids are kept in insertion order so that the vote below can name the first option.
  for (const char* name : {"At the summit", "Back in town", "Packed lunch on the way"}) {
    db.exec("INSERT INTO poll_options(poll_id, name) VALUES (?, ?)", {poll, name});
    options.push_back(db.lastInsertId());
  }
  // The poll message carries the poll id as a string under "poll", the key the statistics route
  // counts polls by. No markRead is done here: the creator's read position passes this message
  // when addMessages later marks her 180-minute message read.
  db.exec("INSERT INTO chat_messages(chat_id, author_id, created_at, content) VALUES (?, ?, ?, ?)",
          {chat_id, ann, backend.now() - 200 * 60,
           json::serialize(json::object{{"text", "Please take the poll:"}, {"poll", std::to_string(poll)}})});
  // lastInsertId here is the message just inserted, which links the poll back to the message that
  // shows it.
  db.exec("UPDATE polls SET message_id = ? WHERE id = ?", {db.lastInsertId(), poll});
  // The vote is dated ten minutes after the poll.
  db.exec("INSERT INTO poll_votes(poll_id, option_id, user_id, voted_at) VALUES (?, ?, ?, ?)",
          {poll, options.front(), user(backend, "bob_stone"), backend.now() - 190 * 60});
}

}  // namespace

// Seeding happens only when all four demo users exist and no chat exists at all. A restart over an
// already seeded database therefore adds nothing a second time.
void seedDemoChats(Backend& backend) {
  for (const char* name : {"ann_lee", "bob_stone", "carla_diaz", "dmitri"}) {
    if (!backend.userByUsername(name)) return;
  }
  if (backend.db().queryOne("SELECT 1 FROM chats LIMIT 1")) return;

  // Chat 1 is the network's own public chat.
  const auto lobby = chatOf(
      backend,
      chats::Chat{
          .name = "velmora lobby", .description = "Say hello to everyone on velmora", .is_public = true},
      {"ann_lee", "bob_stone", "dmitri"});
  addMessages(backend, lobby,
              {{"dmitri", "Hello everyone! Anyone around?", 600},
               {"bob_stone", "Hi <b>Dmitri</b>, welcome to the lobby.", 590},
               {"dmitri", "Thanks, glad to be here.", 580}});
  const auto books = chatOf(backend,
                            chats::Chat{.name = "Book club",
                                        .description = "One book a month, talked through on Sundays",
                                        .is_public = true},
                            {"carla_diaz"});
  addMessages(backend, books, {{"carla_diaz", "This month: The Left Hand of Darkness.", 2000}});

  const auto hike =
      chatOf(backend, chats::Chat{.name = "Weekend hike", .description = "Planning Saturday's walk"},
             {"ann_lee", "bob_stone", "carla_diaz"});
  // The poll goes in before the other hike messages, so its message id is the lowest in the chat,
  // matching its earlier time.
  addDemoPoll(backend, hike);
  addMessages(backend, hike,
              {{"ann_lee", "Shall we start at 8 from the station?", 180},
               {"carla_diaz", "8 is fine for me.", 170},
               {"bob_stone", "I'll bring the map and some sandwiches.", 20},
               {"carla_diaz", "Great, see you there!", 5}});

  // The chat is marked direct with both users subscribed, so the direct-chat route finds it for
  // this pair instead of creating another.
  const auto direct = chatOf(backend, chats::Chat{.name = "@ann_lee, @bob_stone", .is_direct = true},
                             {"ann_lee", "bob_stone"});
  addMessages(backend, direct,
              {{"bob_stone", "Did you get the tickets?", 90},
               {"ann_lee", "Yes, two seats in row 5.", 80},
               {"bob_stone", "Perfect, thank you!", 10}});

  const auto event = chatOf(backend,
                            chats::Chat{.name = "Spring meetup",
                                        .description = "Chat of the spring meetup",
                                        .is_public = true,
                                        .is_event = true,
                                        .event_id = 1,
                                        .event_type = "future"},
                            {"dmitri", "ann_lee"});
  addMessages(backend, event, {{"dmitri", "The venue is confirmed.", 300}});

  // savedChatOf creates the saved-messages chat here, since this is its first use for that user.
  const auto saved = chats::savedChatOf(backend, user(backend, "ann_lee"));
  addMessages(backend, saved, {{"ann_lee", "Passport renewal: bring two photos.", 4000}});

  // The secure chat is seeded in the middle of the sequence. It returns on its own, creating
  // nothing, when a user named in its fixture does not exist.
  seedDemoSecureChat(backend);

  // Dmitri asked Ann into a private chat she has not answered yet.
  const auto plans = chatOf(backend, chats::Chat{.name = "Trip plans", .description = "Summer trip"},
                            {"dmitri", "carla_diaz"});
  // The invitee is not a member. The invitation row is inserted directly, so no notification or
  // push goes out. The chat lists show it only as an invitation placeholder.
  backend.db().exec("INSERT INTO chat_invites(chat_id, user_id, sender_id, created_at) VALUES (?, ?, ?, ?)",
                    {plans, user(backend, "ann_lee"), user(backend, "dmitri"), backend.now()});

  // Counters are computed last, after every message and invitation, so each user's totals include
  // the messages of others that only their authors have marked read.
  for (const char* name : {"ann_lee", "bob_stone", "carla_diaz", "dmitri"}) {
    chats::refreshCounters(backend, user(backend, name));
  }
}

}  // namespace velmora::standin
