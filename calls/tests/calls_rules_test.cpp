// The calls rules as tables: the call screen's address forms, the type of a record, durations, grouping the
// history by day, and the meeting's configuration.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "calls/call_address.h"
#include "calls/calls_api.h"
#include "calls/contact_picker.h"
#include "calls/meeting.h"
#include "calls/records.h"
#include "calls/screens/list_publisher.h"

namespace velmora::calls {
namespace {

namespace json = boost::json;

// Builds a query object from literal pairs; a key given twice keeps the later value, since each
// pair is assigned in turn.
json::object query(std::initializer_list<std::pair<const char*, const char*>> members) {
  json::object q;
  for (const auto& [k, v] : members) q[k] = v;
  return q;
}

// Each case pairs a query with the form parseCallAddress must find. Outgoing needs "to" and "crn",
// incoming needs "from" and "crn", and rejoin needs "crn" and "users". Two forms given at once
// with non-empty values give kNone. So does a list that holds no name once it is split and
// trimmed, as " , " does.
TEST(CallAddress, FormsTable) {
  struct Case {
    json::object query;
    CallForm form;
  };
  const Case cases[] = {
      {query({{"to", "anna,ben"}, {"crn", "x"}}), CallForm::kOutgoing},
      {query({{"to", "anna"}, {"crn", "call_1_anna_k3x9q"}}), CallForm::kOutgoing},
      {query({{"from", "anna"}, {"crn", "call_1_anna_k3x9q"}}), CallForm::kIncoming},
      {query({{"crn", "call_1_anna_k3x9q"}, {"users", "anna,ben"}}), CallForm::kRejoin},
      // Missing room, empty values, and mixed forms are no address at all.
      {query({{"from", "anna"}}), CallForm::kNone},
      {query({{"to", "anna"}}), CallForm::kNone},
      {query({{"crn", "x"}}), CallForm::kNone},
      {query({}), CallForm::kNone},
      {query({{"to", ""}, {"crn", "x"}}), CallForm::kNone},
      {query({{"from", "anna"}, {"crn", ""}}), CallForm::kNone},
      {query({{"to", "ben"}, {"from", "anna"}, {"crn", "x"}}), CallForm::kNone},
      {query({{"from", "anna"}, {"crn", "x"}, {"users", "ben"}}), CallForm::kNone},
      {query({{"to", "ben"}, {"crn", "x"}, {"users", "ben"}}), CallForm::kNone},
      // An empty value counts as absent, so it does not spoil another form.
      {query({{"to", ""}, {"from", "anna"}, {"crn", "x"}}), CallForm::kIncoming},
      {query({{"to", " , "}, {"crn", "x"}}), CallForm::kNone},
  };
  for (const auto& c : cases) {
    // The serialized query goes into the failure message so a failing row can be told apart from
    // the others.
    EXPECT_EQ(parseCallAddress(c.query).form, c.form) << json::serialize(c.query);
  }
}

// Lists are split at commas, each piece is trimmed, and empty pieces are dropped: " anna , ben,,"
// gives {"anna", "ben"}. A single "from" is trimmed the same way.
TEST(CallAddress, ListsAreSplitAndTrimmed) {
  const auto outgoing = parseCallAddress(query({{"to", " anna , ben,,"}, {"crn", "x"}}));
  EXPECT_EQ(outgoing.to, (std::vector<std::string>{"anna", "ben"}));
  const auto rejoin = parseCallAddress(query({{"crn", "r"}, {"users", "ann_lee,bob"}}));
  EXPECT_EQ(rejoin.crn, "r");
  EXPECT_EQ(rejoin.users, (std::vector<std::string>{"ann_lee", "bob"}));
  EXPECT_EQ(parseCallAddress(query({{"from", " anna "}, {"crn", "r"}})).from, "anna");
}

// Paths keep a fixed parameter order (to, then crn; crn, then users) and join the names with a
// literal comma.
TEST(CallAddress, PathsRoundTrip) {
  EXPECT_EQ(outgoingCallPath({"anna", "ben"}, "call_1_me_ab"), "/calls/call?to=anna,ben&crn=call_1_me_ab");
  EXPECT_EQ(rejoinCallPath("call_1_me_ab", {"me", "anna"}), "/calls/call?crn=call_1_me_ab&users=me,anna");
  // Names cannot smuggle another parameter in.
  EXPECT_EQ(outgoingCallPath({"a&from=x"}, "r"), "/calls/call?to=a%26from%3Dx&crn=r");
}

// newRoomName(user, milliseconds, random) gives "call_<milliseconds>_<user>_<suffix>", where the
// suffix has at least four characters, each a digit or a lower-case letter.
TEST(CallAddress, RoomNames) {
  const auto room = newRoomName("anna", 1718000000000, 0.123456789);
  EXPECT_TRUE(room.starts_with("call_1718000000000_anna_")) << room;
  const auto suffix = room.substr(std::string("call_1718000000000_anna_").size());
  EXPECT_GE(suffix.size(), 4u);
  for (char c : suffix) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << room;
  // callerOfRoom returns the text between the second and third underscore, or "" when there is no
  // such part.
  EXPECT_EQ(callerOfRoom(room), "anna");
  // A username holding "_" is cut at it, as every reader of room names does.
  EXPECT_EQ(callerOfRoom("call_1_ann_lee_xyz"), "ann");
  EXPECT_EQ(callerOfRoom("call_1"), "");
  const auto fresh = freshRoomName("bob");
  EXPECT_TRUE(fresh.starts_with("call_")) << fresh;
  EXPECT_EQ(callerOfRoom(fresh), "bob");
  // Two fresh names for the same user must differ, so the suffix cannot depend on the user alone.
  EXPECT_NE(fresh, freshRoomName("bob"));
}

// Builds a record with only the flags and the active count set; every other member keeps its
// default.
CallRecord record(bool incoming, bool accepted, bool dropped, std::int64_t active = 0) {
  CallRecord r;
  r.is_incoming = incoming;
  r.is_accepted = accepted;
  r.is_dropped = dropped;
  r.active = active;
  return r;
}

// Running (active > 0) wins over every flag. An incoming call that was accepted is incoming, and
// one that was not is missed, whatever its dropped flag. An outgoing call is dropped when flagged
// so, and outgoing otherwise. Every type except active and missed shows a duration.
TEST(CallType, Table) {
  struct Case {
    CallRecord record;
    CallType type;
    const char* key;
    bool duration;
  };
  const Case cases[] = {
      // Running wins over every flag.
      {record(true, false, true, 2), CallType::kActive, "calls.status.active", false},
      {record(false, false, true, 1), CallType::kActive, "calls.status.active", false},
      {record(true, true, false), CallType::kIncoming, "calls.status.incoming", true},
      {record(true, true, true), CallType::kIncoming, "calls.status.incoming", true},
      {record(true, false, false), CallType::kMissed, "calls.status.missed", false},
      {record(true, false, true), CallType::kMissed, "calls.status.missed", false},
      {record(false, false, false), CallType::kOutgoing, "calls.status.outgoing", true},
      {record(false, true, false), CallType::kOutgoing, "calls.status.outgoing", true},
      {record(false, false, true), CallType::kDropped, "calls.status.dropped", true},
      {record(false, true, true, 0), CallType::kDropped, "calls.status.dropped", true},
  };
  for (const auto& c : cases) {
    const auto type = callTypeOf(c.record);
    EXPECT_EQ(type, c.type) << c.key;
    EXPECT_EQ(callTypeKey(type), c.key);
    EXPECT_EQ(showsDuration(type), c.duration) << c.key;
    // The search screen's key is "callssearch.status." followed by the type's name, so the name
    // must also round-trip through callTypeFromName.
    EXPECT_EQ(callTypeKey(type, true), "callssearch.status." + std::string(callTypeName(type)));
    EXPECT_EQ(callTypeFromName(callTypeName(type)), type);
  }
  // "all" is a filter value, not a type, so it maps to nothing.
  EXPECT_EQ(callTypeFromName("all"), std::nullopt);
}

// The format is hours:minutes:seconds with two-digit minutes and seconds. Hours are not wrapped at
// 24 and may grow past two digits: 90000 gives "25:00:00" and 360000 gives "100:00:00". For 3725
// s, 3725 = 1·3600 + 2·60 + 5, giving "01:02:05". Negative input is clamped to zero.
TEST(CallDuration, Table) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00:00:00"},      {59, "00:00:59"},     {60, "00:01:00"},       {90, "00:01:30"},
      {3599, "00:59:59"},   {3725, "01:02:05"},   {86399, "23:59:59"},    {90000, "25:00:00"},
      {360000, "100:00:00"}, {-5, "00:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatCallDuration(seconds), text) << seconds;
}

// Of five entries only two survive. call_id may be a number or a numeric string, and "8" is kept.
// An entry without an id, one whose id is "x9", and a bare string are dropped. A numeric-string
// datetime and the float duration 12.0 are both read as integers.
TEST(CallRecords, ReadDefensively) {
  const auto list = json::parse(R"({"data": [
    {"call_id": 7, "call_record_name": "call_1_ann_x", "call_datetime": 1700000000, "is_incoming": true,
     "is_accepted": true, "active": 0, "duration": 90,
     "participants_users_data": [{"username": "ann", "user_avatar": "a.png", "fullname": "Ann Lee"},
                                 {"username": "deleted_account", "user_avatar": "", "fullname": ""}]},
    {"call_id": "8", "call_datetime": "1700000100", "duration": 12.0},
    {"call_record_name": "no id"},
    {"call_id": "x9"},
    "not a record"
  ]})");
  const auto records = callRecordsFrom(list, nullptr);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].call_id, "7");
  EXPECT_EQ(records[0].participants.size(), 2u);
  EXPECT_EQ(records[0].participants[0].fullname, "Ann Lee");
  EXPECT_EQ(records[0].duration, 90);
  EXPECT_EQ(records[1].call_id, "8");
  EXPECT_EQ(records[1].call_datetime, 1700000100);
  EXPECT_EQ(records[1].duration, 12);
  // Only "ann" comes back. Neither the own username "me" nor the "deleted_account" participant is
  // returned.
  EXPECT_EQ(othersOf(records[0].participants, "me"), std::vector<std::string>{"ann"});
  // A bare list reads the same; anything else is no list.
  EXPECT_EQ(callRecordsFrom(list.at("data"), nullptr).size(), 2u);
  // An object without "data", such as an error body, reads as no records rather than failing.
  EXPECT_TRUE(callRecordsFrom(json::parse(R"({"detail": "x"})"), nullptr).empty());
}

// Builds a record with an id and a time only. Its json holds just the id, so groupsToJson output
// stays short enough to compare as text.
CallRecord at(const char* id, std::int64_t seconds) {
  CallRecord r;
  r.call_id = id;
  r.call_datetime = seconds;
  r.json = json::object{{"call_id", id}};
  return r;
}

// Each case lists the records in server order and the expected groups, newest date first, with ids
// in their expected order inside each group.
TEST(CallHistory, GroupingTable) {
  // Days of 100 000 seconds keep the table readable: the day is the time divided by it.
  const auto dayOf = [](std::int64_t s) { return "day" + std::to_string(s / 100000); };
  struct Case {
    std::vector<CallRecord> records;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  };
  const Case cases[] = {
      {{}, {}},
      {{at("1", 10)}, {{"day0", {"1"}}}},
      // Sorted newest first across and inside days, whatever order the server sent.
      {{at("1", 10), at("2", 200010), at("3", 100), at("4", 100020)},
       {{"day2", {"2"}}, {"day1", {"4"}}, {"day0", {"3", "1"}}}},
      // Equal times keep the server's order.
      {{at("a", 50), at("b", 50), at("c", 50)}, {{"day0", {"a", "b", "c"}}}},
  };
  for (const auto& c : cases) {
    const auto groups = groupByDay(c.records, dayOf);
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].date, c.groups[i].first);
      std::vector<std::string> ids;
      for (const auto& r : groups[i].records) ids.push_back(r.call_id);
      EXPECT_EQ(ids, c.groups[i].second) << groups[i].date;
    }
  }
  // A zone that makes a later time fall on an earlier date (a jump back across midnight) still gives each
  // date one group.
  const auto jumpy = [](std::int64_t s) { return s == 30 ? std::string("d1") : s >= 20 ? "d2" : "d1"; };
  const auto groups = groupByDay({at("1", 10), at("2", 20), at("3", 30)}, jumpy);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].date, "d1");
  EXPECT_EQ(groups[0].records.size(), 2u);
  const auto cached = groupsToJson(groups);
  // The cached form is an object keyed by date whose arrays hold each record's json in group
  // order.
  EXPECT_EQ(json::serialize(cached), R"({"d1":[{"call_id":"3"},{"call_id":"1"}],"d2":[{"call_id":"2"}]})");
}

// A frame ends the call only when the text parses as a JSON array whose first element is an object
// with room_name equal to the room and is_ended set to the boolean true. Plain text, an empty
// array, a non-object element or the string "true" do not count.
TEST(CallChannel, EndedFramesTable) {
  const std::pair<const char*, bool> cases[] = {
      {R"([{"room_name": "r1", "is_ended": true}])", true},
      {R"([{"room_name": "r1", "is_ended": true}, {"room_name": "r2", "is_ended": false}])", true},
      {R"([{"room_name": "r2", "is_ended": true}])", false},  // another room's end leaves this one alone
      {R"([{"room_name": "r1", "is_ended": false}])", false},
      {R"([{"room_name": "r1", "is_ended": "true"}])", false},
      {R"([{"room_name": "r1"}])", false},
      {R"([{"room_name": "r2"}, {"room_name": "r1", "is_ended": true}])", false},  // only the first counts
      {R"({"room_name": "r1", "is_ended": true})", false},
      {"Authentication successful.", false},
      {"Token is invalid or expired.", false},
      {"[]", false},
      {"[1]", false},
      {"", false},
  };
  for (const auto& [text, ended] : cases) EXPECT_EQ(callEndedFrame(text, "r1"), ended) << text;
  // An empty room name never matches, even when the frame names an empty room too.
  EXPECT_FALSE(callEndedFrame(R"([{"room_name": "", "is_ended": true}])", ""));
}

// Only members given a value are written, in the order is_accepted, is_dropped, is_ended,
// duration. A false value is still written, because it was given.
TEST(CallUpdates, OnlyGivenMembersAreSent) {
  EXPECT_EQ(json::serialize(CallUpdate{.is_accepted = true}.toJson()), R"({"is_accepted":true})");
  EXPECT_EQ(json::serialize(CallUpdate{.is_accepted = false, .is_dropped = true, .is_ended = true}.toJson()),
            R"({"is_accepted":false,"is_dropped":true,"is_ended":true})");
  EXPECT_EQ(json::serialize(CallUpdate{.is_ended = true, .duration = 90}.toJson()),
            R"({"is_ended":true,"duration":90})");
}

// The configuration carries the room name, the display name and email, and a fixed set of
// overrides; the counts check that no toolbar button or disabled notification is lost.
TEST(Meeting, ConfigurationAndAddress) {
  const auto config = meetingConfig("call_1_ann_x", {"Ann Lee", "ann@example.com"});
  EXPECT_EQ(config.at("roomName"), "call_1_ann_x");
  EXPECT_EQ(config.at("lang"), "en");
  EXPECT_EQ(config.at("width"), "100%");
  EXPECT_EQ(config.at("userInfo").at("displayName"), "Ann Lee");
  EXPECT_EQ(config.at("userInfo").at("email"), "ann@example.com");
  const auto& overwrite = config.at("configOverwrite").as_object();
  EXPECT_EQ(overwrite.at("startWithVideoMuted"), true);
  EXPECT_EQ(overwrite.at("startWithAudioMuted"), false);
  EXPECT_EQ(overwrite.at("channelLastN"), -1);
  EXPECT_EQ(overwrite.at("maxFullResolutionParticipants"), 7);
  EXPECT_EQ(overwrite.at("constraints").at("video").at("height").at("min"), 720);
  EXPECT_EQ(overwrite.at("toolbarButtons").as_array().size(), 19u);
  EXPECT_EQ(overwrite.at("toolbarButtons").as_array().front(), "camera");
  EXPECT_EQ(overwrite.at("disabledNotifications").as_array().size(), 77u);
  EXPECT_EQ(overwrite.at("videoQuality").at("vp9").at("maxBitratesVideo").at("ultra"), 15000000);
  EXPECT_EQ(overwrite.at("videoQuality").at("vp8").at("scalabilityModeEnabled"), false);

  // The origin keeps scheme, host and port and drops any path.
  EXPECT_EQ(meetingOrigin("http://meet.localhost:8731/__standin/meet"), "http://meet.localhost:8731");
  EXPECT_EQ(meetingOrigin("https://meet.velmora.app"), "https://meet.velmora.app");
  // A trailing slash on the base is not doubled. The config object is serialized and
  // percent-encoded into the fragment after "#config=": the space becomes %20, and braces, quotes
  // and the colon are encoded too.
  const auto url = meetingUrl("https://meet.velmora.app/", "call_1_ann_x", json::object{{"a", "b c"}});
  EXPECT_EQ(url, "https://meet.velmora.app/call_1_ann_x#config=%7B%22a%22%3A%22b%20c%22%7D");
  // A handoff key is appended to the fragment as "&handoff=<key>".
  EXPECT_EQ(meetingUrl("http://m.localhost:1/meet", "r", {}, "k1"), "http://m.localhost:1/meet/r#config=%7B%7D&handoff=k1");
  // The handoff address swaps http for ws and https for wss, keeps any path, and appends
  // "/handoff".
  EXPECT_EQ(handoffUrl("http://m.localhost:1/meet"), "ws://m.localhost:1/meet/handoff");
  EXPECT_EQ(handoffUrl("https://meet.velmora.app"), "wss://meet.velmora.app/handoff");
}

// The duration is rounded to the nearest whole second, with halves rounded up: 90.4 s gives 90 and
// 90.5 s gives 91.
TEST(Meeting, DurationTable) {
  using std::chrono::milliseconds;
  // An arbitrary fixed point on the steady clock; only differences from it matter.
  const std::chrono::steady_clock::time_point joined{std::chrono::seconds(1000)};
  const std::pair<std::optional<std::chrono::steady_clock::time_point>, std::int64_t> cases[] = {
      {joined + milliseconds(90400), 90},   // hanging up 90.4 s after joining
      {joined + milliseconds(90500), 91},   // halves round up
      {joined + milliseconds(499), 0},
      {joined + milliseconds(3725000), 3725},
      {std::nullopt, 0},                    // hung up before the meeting said it joined
  };
  for (const auto& [closed, seconds] : cases) {
    // A missing join time yields 0 whatever the close time, which here is simply `joined`.
    if (closed) EXPECT_EQ(meetingDuration(joined, *closed), seconds);
    else EXPECT_EQ(meetingDuration(std::nullopt, joined), seconds);
  }
  // A clock that went backwards gives no negative duration.
  EXPECT_EQ(meetingDuration(joined, joined - milliseconds(5000)), 0);
}

// Entries with no username, and anything that is not an object, are dropped. Six entries give four
// rows: anna, ben, me and carla.
TEST(ContactPicker, FiltersAndOffers) {
  const auto contacts = json::parse(R"([
    {"username": "anna", "name": "anna", "phones": [{"phone": "+3461"}], "emails": [{"email": "a@x.org"}],
     "image": {"base64String": "data:image/png;base64,AA"}},
    {"username": "ben", "name": "Ben Ode", "phones": [], "emails": []},
    {"username": "me", "name": "me"},
    {"username": "carla", "name": ""},
    {"name": "no username"},
    "junk"
  ])");
  PickerInput input{.own_username = "me", .default_avatar = "default.webp"};
  input.in_call = {"me", "ben"};
  // Rows come out in the stored order, so index 0 is anna, 1 ben, 2 me and 3 carla.
  auto rows = pickerRows(contacts, input);
  ASSERT_EQ(rows.size(), 4u);
  // The user and someone already in the call cannot be added; the others can.
  EXPECT_EQ(rows[0].at("can_add"), true);
  EXPECT_EQ(rows[0].at("avatar"), "data:image/png;base64,AA");
  EXPECT_EQ(rows[0].at("phones").as_array().front(), "+3461");
  EXPECT_EQ(rows[1].at("can_add"), false);
  // Ben has no image, so the default avatar stands in for it.
  EXPECT_EQ(rows[1].at("avatar"), "default.webp");
  EXPECT_EQ(rows[2].at("can_add"), false);
  // Carla's name is empty, and her row is not flagged to show the username.
  EXPECT_EQ(rows[3].at("show_username"), false);

  // The term is compared in lower case on both sides: ANN finds anna.
  input.filter = "ANN";
  rows = pickerRows(contacts, input);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("username"), "anna");
  // The filter also matches the name, not only the username: "ode" finds "Ben Ode".
  input.filter = "ode";
  rows = pickerRows(contacts, input);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("username"), "ben");

  // A selected contact offers removal instead.
  input.filter.clear();
  input.selected = {"anna"};
  rows = pickerRows(contacts, input);
  EXPECT_EQ(rows[0].at("selected"), true);
  EXPECT_EQ(rows[0].at("can_add"), false);
  EXPECT_EQ(rows[0].at("can_remove"), true);
  // Nothing stored yet, or something that is not a list: no rows.
  EXPECT_TRUE(pickerRows(nullptr, input).empty());
  // An object is not a list, so it gives no rows just as null does.
  EXPECT_TRUE(pickerRows(json::object{}, input).empty());
}

// Rows are matched by their "key" member across successive calls to next.
TEST(ListDiff, SendsOnlyWhatChanged) {
  ListDiff diff;
  auto first = diff.next(json::array{json::object{{"key", "a"}, {"v", 1}}, json::object{{"key", "b"}, {"v", 1}}});
  // With nothing sent before, the first call resets the list and carries every row.
  EXPECT_TRUE(first.reset);
  EXPECT_EQ(first.upserts.size(), 2u);
  auto same = diff.next(json::array{json::object{{"key", "a"}, {"v", 1}}, json::object{{"key", "b"}, {"v", 1}}});
  EXPECT_FALSE(same.reset);
  EXPECT_TRUE(same.upserts.empty());
  EXPECT_TRUE(same.removals.empty());
  // A new row first moves the others down: all three travel; a row that went is removed.
  auto moved = diff.next(json::array{json::object{{"key", "c"}, {"v", 1}}, json::object{{"key", "a"}, {"v", 2}}});
  // c is new and a's value changed, so two rows travel; b vanished and is the one removal.
  EXPECT_EQ(moved.upserts.size(), 2u);
  ASSERT_EQ(moved.removals.size(), 1u);
  EXPECT_EQ(moved.removals.front(), "b");
}

}  // namespace
}  // namespace velmora::calls
