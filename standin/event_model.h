#pragma once

// Events of the stand-in: the tables, who may see or change an event, the records the REST answers carry,
// the chat created with an event, invitations, reminders before an event starts and the events counters.
// Shared by the events routes and the demo seed.

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/backend.h"
#include "standin/event_recurrence.h"

namespace velmora::standin::events {

// How long before an occurrence its participants are reminded.
inline constexpr std::int64_t kReminderLead = 45 * 60;

struct Event {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string avatar;
  std::string location;
  std::int64_t start = 0, end = 0;
  boost::json::value frequency;  // the recurrence object as sent, or null
  bool is_public = false;
  bool is_urgent = false;
  bool is_whole_day = false;
  bool is_joinable = false;
  std::int64_t participants_limit = 7;
  std::optional<std::int64_t> chat_id;
  bool owns_chat = false;  // the chat was made with the event (not a chat it was scheduled in)
  std::int64_t creator_id = 0;
  std::int64_t created_at = 0;
  Zone zone;  // the creator's when the event was made: its recurrence is read there
};

void ensureSchema(Database& db);

std::optional<Event> findEvent(Backend& backend, std::int64_t event_id);
// The events of one kind (personal or public) the user takes part in, by id.
std::vector<Event> joinedEvents(Backend& backend, std::int64_t user_id, bool is_public);
bool isParticipant(Backend& backend, std::int64_t event_id, std::int64_t user_id);
bool isInvited(Backend& backend, std::int64_t event_id, std::int64_t user_id);
std::vector<std::int64_t> participantIds(Backend& backend, std::int64_t event_id);
// Anyone sees a public event; a private one its participants, its creator and who is invited. 404 otherwise
// (a private event's existence is not revealed).
Event requireReadable(Backend& backend, std::int64_t event_id, std::int64_t user_id);
// The creator only: 403 for anyone else who may see it.
Event requireCreator(Backend& backend, std::int64_t event_id, std::int64_t user_id);

// The series the event's recurrence and its changed occurrences make.
Series seriesOf(Backend& backend, const Event& event);

// Stores a new event (with its chat unless `chat_id` names the chat it is scheduled in) and its
// participants. Returns its id.
std::int64_t createEvent(Backend& backend, Event event, const std::vector<std::int64_t>& participants);
// Adds or removes a participant, and the event's own chat follows.
void addParticipant(Backend& backend, const Event& event, std::int64_t user_id);
void removeParticipant(Backend& backend, const Event& event, std::int64_t user_id);
// "future", "past" or "repeatable": the group of the event's chat in the chat lists.
std::string chatGroup(Backend& backend, const Event& event);
void updateChatOf(Backend& backend, const Event& event);
// Marks the event deleted; its occurrences, invitations and notifications go, its chat stays with what was said.
void deleteEvent(Backend& backend, const Event& event);

// The event as `viewer` sees it, standing for the given occurrence (the first one when absent).
boost::json::object eventRecord(Backend& backend, const Event& event, std::int64_t viewer,
                                std::optional<Occurrence> occurrence = std::nullopt);
boost::json::object participantRecord(Backend& backend, std::int64_t user_id);

// Pending invitations for the users not yet in the event: (user, invite id) of each new one; their
// notifications and pushes go out.
std::vector<std::pair<std::int64_t, std::int64_t>> invite(Backend& backend, const Event& event,
                                                          std::int64_t sender_id,
                                                          const std::vector<std::int64_t>& users);

// Reminds the participants of occurrences that start within the next kReminderLead seconds (once per
// occurrence) and moves ended events' chats to "past". Cheap when there is nothing to do.
void remindParticipants(Backend& backend);
// The same for one event (just made or moved).
void remindParticipants(Backend& backend, const Event& event);

// The events counters of a user from the event notifications still in the centre: `events_personal`,
// `events_public` and their sum `events`.
boost::json::object eventCounters(Backend& backend, std::int64_t user_id);

}  // namespace velmora::standin::events
