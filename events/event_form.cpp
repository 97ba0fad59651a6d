/*
 * Keeps the rules of the event form: the defaults of a new form, a call scheduled from a chat, the
 * whole-day switch, the clamping of start and end, and the public switch. It builds a meeting link
 * and reads a location back into an in-app call route. It clips text by characters and builds the
 * create and update bodies. For edits, it compares a baseline with the shown values to pick the
 * one chat action to post. formatLocalInput and parseLocalInput convert local wall-clock times to
 * and from datetime-input text.
 */
#include "events/event_form.h"

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>

namespace velmora::events {

namespace json = boost::json;
namespace chr = std::chrono;

namespace {

// Whole-day events run from 00:01 to 23:59:59 of their day.
constexpr auto kWholeDayStart = chr::minutes{1};
constexpr auto kWholeDayEnd = chr::hours{23} + chr::minutes{59} + chr::seconds{59};

chr::local_days dayOf(WallClock wall) { return chr::floor<chr::days>(wall); }

// Only spaces, tabs, CR and LF count, and an empty text is blank.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The members of a query text, in order.
std::vector<std::pair<std::string, std::string>> queryMembers(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // "from=a&to=&crn=r" gives (from, a), (to, empty) and (crn, r). A part without '=' gets an empty
  // value, and a trailing '&' leaves an empty query that ends the loop.
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    const auto eq = part.find('=');
    out.emplace_back(std::string(part.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(part.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The first member with that name wins; a missing one gives an empty string, which queryValue
// rejects.
std::string member(const std::vector<std::pair<std::string, std::string>>& members, std::string_view name) {
  for (const auto& [key, value] : members) {
    if (key == name) return value;
  }
  return {};
}

// A room name or username as it may stand in a query: letters, digits and "_.-".
bool queryValue(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

// The room name's random tail: the base-36 digits of a fraction from the eighth character of its text on.
std::string randomTail(double fraction) {
  // Writes up to 16 base-36 digits of the fractional part, stopping once it reaches zero, then
  // keeps the text from index 7 on. For example, 0.5 gives "0.i", three characters, so the tail is
  // empty.
  std::string digits = "0.";
  double f = fraction - static_cast<double>(static_cast<std::int64_t>(fraction));
  for (int i = 0; i < 16 && f > 0; ++i) {
    f *= 36;
    const int d = static_cast<int>(f);
    digits += "0123456789abcdefghijklmnopqrstuvwxyz"[d];
    f -= d;
  }
  return digits.size() > 7 ? digits.substr(7) : std::string();
}

}  // namespace

WallClock latestStart() {
  return WallClock{chr::local_days{chr::year{2999} / chr::month{12} / chr::day{28}} + chr::hours{23} +
                   chr::minutes{59} + chr::seconds{59}};
}

// Start is now, floored to the minute, and end is one hour later. Only the type "public" makes the
// form public.
EventForm newEventForm(std::string_view event_type, WallClock now) {
  EventForm form;
  form.is_public = event_type == "public";
  form.start = chr::floor<chr::minutes>(now);
  form.end = form.start + chr::hours{1};
  return form;
}

void scheduleCall(EventForm& form, std::string chat_id, std::vector<std::string> chat_participants,
                  std::string_view own_username) {
  form.is_public = false;
  form.is_joinable = false;
  form.event_chat = std::move(chat_id);
  std::vector<std::string> others;
  // Empty names, the own username and repeats are skipped: [me, a, a, b] leaves [a, b] and a limit
  // of 3, which counts the creator.
  for (auto& name : chat_participants) {
    if (name.empty() || name == own_username || std::find(others.begin(), others.end(), name) != others.end())
      continue;
    others.push_back(std::move(name));
  }
  form.participants = others;
  form.fixed_participants = others;
  form.participants_limit = others.empty() ? kDefaultParticipantsLimit : static_cast<int>(others.size()) + 1;
}

// Turning it off keeps the current times.
void setWholeDay(EventForm& form, bool on) {
  form.is_whole_day = on;
  if (!on) return;
  const auto day = dayOf(form.start);
  form.start = WallClock{day} + kWholeDayStart;
  form.end = WallClock{day} + kWholeDayEnd;
}

void setStart(EventForm& form, WallClock start, WallClock now) {
  // Clamped between now (floored to the minute) and latestStart before the recurrence and the day
  // are taken from it.
  start = std::clamp(WallClock{chr::floor<chr::minutes>(start)}, WallClock{chr::floor<chr::minutes>(now)}, latestStart());
  form.recurrence.followStart(chr::year_month_day{dayOf(start)});
  if (form.is_whole_day) {
    const auto day = dayOf(start);
    form.start = WallClock{day} + kWholeDayStart;
    form.end = WallClock{day} + kWholeDayEnd;
    return;
  }
  form.start = start;
  // When the new start's day passes the end's, the end moves to that day and keeps its time of
  // day. An end on day 3 at 10:00 with a start on day 5 at 09:00 gives an end on day 5 at 10:00.
  if (dayOf(start) > dayOf(form.end)) form.end = WallClock{dayOf(start)} + (form.end - WallClock{dayOf(form.end)});
}

void setEnd(EventForm& form, WallClock end) {
  // The end never falls before the start.
  form.end = std::max(end, WallClock{chr::floor<chr::minutes>(form.start)});
}

void setPublic(EventForm& form, bool on) {
  // A scheduled call keeps its private, not-joinable setting.
  if (form.isScheduleCall()) return;
  form.is_public = on;
  // Urgent stays private-only and joinable public-only, as createBody also enforces.
  if (on) form.is_urgent = false;
  if (!on) form.is_joinable = false;
}

std::string meetingLink(std::string_view web_host, std::string_view creator, std::int64_t now_ms,
                        double random_fraction) {
  // now_ms 5 and creator ann give the room "call_5_ann_" followed by the random tail.
  const std::string room = "call_" + std::to_string(now_ms) + "_" + std::string(creator) + "_" + randomTail(random_fraction);
  return std::string(web_host) + "/calls/call?from=" + std::string(creator) + "&to=&crn=" + room;
}

std::optional<std::string> meetingRoute(std::string_view location, std::string_view viewer,
                                        const std::vector<std::string>& participants) {
  const auto at = location.find("/calls/call?");
  if (!locationLocked(location) || at == std::string_view::npos) return std::nullopt;
  // The offset 12 skips the length of "/calls/call?".
  const auto members = queryMembers(location.substr(at + 12));
  const std::string from = member(members, "from");
  const std::string room = member(members, "crn");
  if (!queryValue(from) || !queryValue(room)) return std::nullopt;
  // Anyone but the creator joins the creator's room.
  if (from != viewer) return "/calls/call?from=" + from + "&crn=" + room;
  std::string users;
  // The creator calls the other participants whose names may stand in a query. Viewer ann with
  // [ann, bob, "c d"] gives users=bob; with no one left, the creator's own name is used.
  for (const auto& name : participants) {
    if (name == viewer || !queryValue(name)) continue;
    users += (users.empty() ? "" : ",") + name;
  }
  if (users.empty()) users = from;
  return "/calls/call?crn=" + room + "&users=" + users;
}

bool locationLocked(std::string_view location) { return location.find("https://") != std::string_view::npos; }

bool canCreate(const EventForm& form) { return !blank(form.name) && !blank(form.description); }

std::string clipped(std::string_view text, std::size_t characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls before a lead byte: "grüße"
    // clipped to 3 gives "grü", which is four bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == characters) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

json::object createBody(const EventForm& form, std::int64_t start, std::int64_t end,
                        std::string_view default_avatar) {
  json::array users;
  for (const auto& name : form.participants) users.emplace_back(json::string(name));
  // Urgent is sent only for private events and joinable only for public ones; an empty avatar
  // takes the default.
  json::object body{{"event_name", clipped(form.name, kMaxName)},
                    {"event_description", clipped(form.description, kMaxDescription)},
                    {"event_avatar", form.avatar.empty() ? std::string(default_avatar) : form.avatar},
                    {"event_start_datetime", start},
                    {"event_end_datetime", end},
                    {"participants_limit", form.participants_limit},
                    {"users_to_add", std::move(users)},
                    {"is_public", form.is_public},
                    {"is_urgent", !form.is_public && form.is_urgent},
                    {"is_whole_day", form.is_whole_day},
                    {"is_joinable", form.is_public && form.is_joinable},
                    {"is_deleted", false}};
  if (!form.location.empty()) {
    // An online link is sent whole; a place name is clipped.
    body["event_location"] = form.online ? form.location : clipped(form.location, kMaxLocation);
  }
  // The frequency is built from the recurrence and the start's day, and is left out when it comes
  // back null.
  const auto frequency = frequencyJson(form.recurrence, chr::year_month_day{dayOf(form.start)});
  if (!frequency.is_null()) body["event_frequency"] = frequency;
  if (form.event_chat) body["event_chat"] = *form.event_chat;
  return body;
}

bool changed(const EditValues& baseline, const EditValues& shown, EditField field) {
  // Avatar is compared here but never checked by editAction, so an avatar-only change posts no
  // message.
  switch (field) {
    case EditField::kName:
      return baseline.name != shown.name;
    case EditField::kDescription:
      return baseline.description != shown.description;
    case EditField::kLocation:
      return baseline.location != shown.location;
    case EditField::kAvatar:
      return baseline.avatar != shown.avatar;
    case EditField::kStart:
      return baseline.start != shown.start;
    case EditField::kEnd:
      return baseline.end != shown.end;
  }
  return false;
}

std::optional<std::string> editAction(const EditValues& baseline, const EditValues& shown) {
  // Only one action is posted per save, in this order: a name and time change together post only
  // "event_name".
  if (changed(baseline, shown, EditField::kName)) return "event_name";
  if (changed(baseline, shown, EditField::kDescription)) return "event_description";
  if (changed(baseline, shown, EditField::kLocation)) return "event_location";
  if (changed(baseline, shown, EditField::kStart) || changed(baseline, shown, EditField::kEnd)) return "event_time";
  return std::nullopt;
}

json::object updateBody(const EditValues& shown) {
  return json::object{{"event_name", clipped(shown.name, kMaxName)},
                      {"event_description", clipped(shown.description, kMaxDescription)},
                      {"event_avatar", shown.avatar},
                      {"event_location", locationLocked(shown.location) ? shown.location
                                                                        : clipped(shown.location, kMaxLocation)},
                      {"event_start_datetime", shown.start},
                      {"event_end_datetime", shown.end}};
}

// Example: 86,429 seconds give 86,429,000 and pass, while 86,430 seconds give exactly 86,430,000
// and fail. An end before the start also fails.
bool occurrenceLengthAllowed(std::int64_t start, std::int64_t end) {
  // 24 hours and 30 seconds, as milliseconds compare it: 86,430,000.
  return end >= start && (end - start) * 1000 < 86'430'000;
}

std::string formatLocalInput(WallClock wall) {
  const auto day = dayOf(wall);
  const chr::year_month_day ymd{day};
  // Seconds and milliseconds are dropped from the text: 9 h 5 min 40 s gives "T09:05".
  const chr::hh_mm_ss<chr::milliseconds> time{wall - WallClock{day}};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return buffer;
}

std::optional<WallClock> parseLocalInput(std::string_view text) {
  // Accepts "yyyy-MM-ddTHH:mm" with an optional ":ss"; parseDay checks the date part.
  if (text.size() < 16 || text[10] != 'T' || text[13] != ':') return std::nullopt;
  const auto day = parseDay(text.substr(0, 10));
  if (!day) return std::nullopt;
  auto two = [&](std::size_t at) -> int {
    // Non-digits give -1, which the range checks below reject.
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  const int hours = two(11);
  const int minutes = two(14);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  int seconds = 0;
  if (text.size() >= 19 && text[16] == ':') {
    seconds = two(17);
    if (seconds < 0 || seconds > 59) return std::nullopt;
  } else if (text.size() != 16) {
    return std::nullopt;
  }
  return WallClock{chr::local_days{*day}} + chr::hours{hours} + chr::minutes{minutes} + chr::seconds{seconds};
}

}  // namespace velmora::events
