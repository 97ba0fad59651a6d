#pragma once

// The rules of the event editor: the defaults of a new event, "Whole day", how the start and end move and
// where they stop, the online-meeting link, when an event may be created and what is sent; and, for an
// existing event, which fields changed and which action message the change posts. Times are wall-clock
// readings of the user's zone (the custom offset or the device's zone); the screens turn them into instants.

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/recurrence.h"
#include "i18n/dates.h"

namespace velmora::events {

using i18n::WallClock;

inline constexpr int kDefaultParticipantsLimit = 7;
inline constexpr std::size_t kMaxName = 50;
inline constexpr std::size_t kMaxDescription = 300;
inline constexpr std::size_t kMaxLocation = 50;
// The latest start the editor accepts.
WallClock latestStart();

struct EventForm {
  std::string name;
  std::string description;
  std::string location;
  std::string avatar;  // the uploaded picture's address, "" for the default one
  WallClock start{};
  WallClock end{};
  bool is_public = false;
  bool is_urgent = false;
  bool is_joinable = false;
  bool is_whole_day = false;
  bool online = false;  // "This is online meeting": the location is a meeting link
  int participants_limit = kDefaultParticipantsLimit;
  std::vector<std::string> participants;  // usernames added, in the order chosen
  RecurrenceForm recurrence;
  // A call scheduled from a chat: the chat, whose participants are fixed and cannot be removed.
  std::optional<std::string> event_chat;
  std::vector<std::string> fixed_participants;

  bool isScheduleCall() const { return event_chat.has_value(); }
};

// A new event's form: public when the route says "public", else personal; from now to an hour later; seven
// participants; no recurrence and no end date.
EventForm newEventForm(std::string_view event_type, WallClock now);
// A call scheduled in a chat: personal and not joinable; the chat's participants (other than the user) are
// its participants and the limit is their number with the user, or 7 when there are none.
void scheduleCall(EventForm& form, std::string chat_id, std::vector<std::string> chat_participants,
                  std::string_view own_username);

// "Whole day" on: 00:01 to 23:59:59 of the start's day. Off: the times stay.
void setWholeDay(EventForm& form, bool on);
// A new start, kept between now and the latest start. With "Whole day" on, the day's bounds follow it; a
// start on a later day than the end moves the end to the start's day, keeping its time.
void setStart(EventForm& form, WallClock start, WallClock now);
// A new end; never before the start's minute.
void setEnd(EventForm& form, WallClock end);
// "Is public" switches "Urgent" off (only personal events are urgent), off it switches "Joinable" off. A
// scheduled call stays personal.
void setPublic(EventForm& form, bool on);

// The online-meeting link: the web host's calls route with "from=<creator>&to=&crn=<room>".
std::string meetingLink(std::string_view web_host, std::string_view creator, std::int64_t now_ms,
                        double random_fraction);
// Where a location that is a meeting link leads inside the client: the call screen as a callee
// ("/calls/call?from=<creator>&crn=<room>") for anyone but its creator, who rejoins his own room with the
// other participants ("/calls/call?crn=<room>&users=..."). Nothing for a location that is no meeting link.
std::optional<std::string> meetingRoute(std::string_view location, std::string_view viewer,
                                        const std::vector<std::string>& participants);
// A secure web address in the location (a meeting link) makes it read-only in the editor.
bool locationLocked(std::string_view location);

// The create button: a name and a description that are not blank.
bool canCreate(const EventForm& form);

// Text kept within a number of characters (not bytes).
std::string clipped(std::string_view text, std::size_t characters);

// The create body. `start`/`end` are the Unix seconds of the form's times; `default_avatar` stands in when
// no picture was chosen.
boost::json::object createBody(const EventForm& form, std::int64_t start, std::int64_t end,
                               std::string_view default_avatar);

// The editor of an existing event: what was loaded and what is shown now.
struct EditValues {
  std::string name;
  std::string description;
  std::string location;
  std::string avatar;
  std::int64_t start = 0;
  std::int64_t end = 0;
  friend bool operator==(const EditValues&, const EditValues&) = default;
};
enum class EditField { kName, kDescription, kLocation, kAvatar, kStart, kEnd };
bool changed(const EditValues& baseline, const EditValues& shown, EditField field);
// The action message of the first changed item, in this order: name, description, location, start or end;
// nothing when none of them changed (a new avatar posts none).
std::optional<std::string> editAction(const EditValues& baseline, const EditValues& shown);
// The update body: all six fields.
boost::json::object updateBody(const EditValues& shown);
// A single occurrence may last from nothing to just under 24 hours and 30 seconds.
bool occurrenceLengthAllowed(std::int64_t start, std::int64_t end);

// "yyyy-MM-ddTHH:mm" (an HTML date-time field) and back.
std::string formatLocalInput(WallClock wall);
std::optional<WallClock> parseLocalInput(std::string_view text);

}  // namespace velmora::events
