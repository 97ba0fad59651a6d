/*
 * Runs one call screen from opening to closing. open reads the user and parses the screen's query
 * into a call form; it then sends a call update for an incoming call, pushes and records an
 * outgoing one, or simply rejoins, and finally publishes the title and opens the "call" channel.
 * The meeting is either published for an in-app frame or opened in the system browser. For the
 * browser, runHandoff keeps a websocket to the meeting page whose frames reach meetingEvent.
 * closeMeeting and endedElsewhere share closing_ so that only one shutdown runs, and both reset
 * the state and return to the history. View actions arrive through act, which also drives the
 * participant picker.
 */
#include "calls/screens/call_screen.h"

#include <boost/json.hpp>
#include <random>

#include "calls/calls_api.h"
#include "calls/contact_picker.h"
#include "calls/meeting.h"
#include "calls/records.h"
#include "calls/screens/call_rows.h"
#include "core/bridge/bridge.h"
#include "core/net/websocket_client.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "messaging/action_messages.h"
#include "realtime/openers.h"
#include "realtime/push/push_api.h"

namespace velmora::calls {

namespace json = boost::json;
using core::Task;

namespace {

// Pause between attempts to open the call channel, and between hand-off reconnections.
constexpr auto kChannelRetry = std::chrono::milliseconds(2500);
// Quiet time for picker_debounce_, which republishes the picker after its search text changes.
constexpr auto kPickerDelay = std::chrono::milliseconds(100);

// Anything that is not a string, such as a number or null, reads as "".
std::string textOf(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); }

std::string textMember(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v ? textOf(*v) : std::string();
}

const char* phaseName(CallScreen::Phase phase) {
  switch (phase) {
    case CallScreen::Phase::kOpening:
      return "opening";
    case CallScreen::Phase::kIncoming:
      return "incoming";
    case CallScreen::Phase::kOutgoing:
      return "outgoing";
    case CallScreen::Phase::kMeeting:
      return "meeting";
    case CallScreen::Phase::kClosed:
      return "closed";
  }
  // Reached only for a value outside the enum.
  return "closed";
}

// A secret the meeting page and this client share for the hand-off: 128 random bits as hex.
std::string handoffKey() {
  // Four 32-bit draws, each printed as 8 hex digits, give 32 characters. part holds 8 digits plus
  // the terminator.
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    key += part;
  }
  return key;
}

}  // namespace

CallScreen::CallScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                       CallScreenDeps deps, const core::ScreenArgs& args)
    : ViewModel(ex, publisher, kCallRoute),
      cc_(cc),
      deps_(std::move(deps)),
      args_(args),
      picker_debounce_(ex, kPickerDelay) {}

CallScreen::~CallScreen() {
  if (handoff_) handoff_->cancel();
}

void CallScreen::start() {
  // Every state key is published with a neutral value before open runs, so the view sees all of
  // them from the start.
  setState("phase", phaseName(phase_));
  setState("title", "");
  setState("direction", "");
  setState("panel", json::array{});
  setState("meeting", nullptr);
  setState("picker", nullptr);
  setState("joined", false);
  run(open(), "opening the call failed");
}

void CallScreen::setPhase(Phase phase) {
  phase_ = phase;
  setState("phase", phaseName(phase));
  // The direction follows the phase and is empty while opening or closed.
  setState("direction", phase == Phase::kIncoming   ? "incoming"
                        : phase == Phase::kOutgoing ? "outgoing"
                        : phase == Phase::kMeeting  ? "meeting"
                                                    : "");
}

Task<void> CallScreen::open() {
  // After each co_await, the watch is checked, because the screen may have ended during the wait.
  const auto alive = signal().watch();
  auto& store = cc_.context.store;
  auto user = co_await messaging::currentActionUser(cc_.context);
  if (alive.aborted()) co_return;
  username_ = user.username;
  fullname_ = user.fullname;
  email_ = textOf(co_await store.read("stored_account_main_email"));
  if (alive.aborted()) co_return;

  address_ = parseCallAddress(args_.query);
  // For example, to ["me"] with username_ "me" becomes empty, turns into kNone and leads back to
  // the history.
  if (address_.form == CallForm::kOutgoing) {
    // Calling oneself is no call.
    std::erase(address_.to, username_);
    if (address_.to.empty()) address_.form = CallForm::kNone;
  }
  switch (address_.form) {
    case CallForm::kIncoming: {
      room_ = address_.crn;
      others_ = {address_.from};
      // loadPanel returns false only when aborted. A falsy update result stops here too, leaving
      // the phase at opening.
      const bool shown = co_await loadPanel(others_);
      if (!shown || alive.aborted()) co_return;
      // Named first: see CONVENTIONS on braced temporaries in co_await expressions.
      const CallUpdate ringing{.is_accepted = true};
      const auto accepted = co_await updateCall(cc_.context, room_, ringing, signal());
      if (!accepted || alive.aborted()) co_return;
      setPhase(Phase::kIncoming);
      break;
    }
    case CallForm::kOutgoing: {
      // Steps run in order: fresh room, panel, push to the callees, history entry, then an address
      // that carries the callees and the room. A failing step stops the rest, and the phase stays
      // at opening.
      room_ = freshRoomName(username_);
      others_ = address_.to;
      const bool shown = co_await loadPanel(others_);
      if (!shown || alive.aborted()) co_return;
      const auto pushed = co_await realtime::newCall(cc_.context, others_, room_, signal());
      if (!pushed || alive.aborted()) co_return;
      const auto added = co_await addToHistory(cc_.context, room_, others_, signal());
      if (!added || alive.aborted()) co_return;
      cc_.app.replaceAddress(outgoingCallPath(address_.to, room_));
      setPhase(Phase::kOutgoing);
      showMeeting();
      break;
    }
    case CallForm::kRejoin:
      // A rejoin needs no server call; only the own name is removed from the room's users.
      room_ = address_.crn;
      others_ = address_.users;
      std::erase(others_, username_);
      setPhase(Phase::kMeeting);
      showMeeting();
      break;
    case CallForm::kNone:
      // kNone leaves without a title or a channel.
      backToHistory();
      co_return;
  }
  co_await publishTitle();
  if (alive.aborted()) co_return;
  co_await openChannel();
}

Task<std::optional<json::object>> CallScreen::profileOf(const std::string& username) {
  // Only answered profiles are cached, so a missing one is asked again on the next lookup. reset
  // empties the cache.
  if (auto found = profiles_.find(username); found != profiles_.end()) co_return found->second;
  auto profile = co_await publicProfile(cc_.context, username, signal());
  if (profile) profiles_[username] = *profile;
  co_return profile;
}

Task<bool> CallScreen::loadPanel(std::vector<std::string> usernames) {
  const auto alive = signal().watch();
  json::array panel;
  // Profiles are fetched one after another, and the panel is published whole once all are done.
  for (const auto& name : usernames) {
    auto profile = co_await profileOf(name);
    if (alive.aborted()) co_return false;
    // No answer leaves the participant out of the panel.
    if (!profile) continue;
    const std::string avatar = textMember(*profile, "avatar");
    // A missing avatar falls back to the 420px default, and every address passes through the
    // picture resolver.
    panel.push_back(json::object{
        {"username", name},
        {"avatar", cc_.context.picture(avatar.empty() ? cc_.context.settings.resources_host + kDefaultAvatar420 : avatar)},
        {"first_name", textMember(*profile, "first_name")},
        {"last_name", textMember(*profile, "last_name")}});
  }
  setState("panel", std::move(panel));
  co_return true;
}

Task<void> CallScreen::publishTitle() {
  const auto alive = signal().watch();
  std::string title;
  for (const auto& name : others_) {
    std::optional<json::object> profile;
    // Only server failures are caught; that participant falls back to "@name", and any other error
    // propagates.
    try {
      profile = co_await profileOf(name);
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}}, "loading a call participant's profile failed");
    }
    if (alive.aborted()) co_return;
    const std::string first = profile ? textMember(*profile, "first_name") : std::string();
    const std::string last = profile ? textMember(*profile, "last_name") : std::string();
    if (!title.empty()) title += ", ";
    // Both names are needed for a full name. For example, others ["ana", "bo"], where bo has no
    // last name, gives "Ana Lee, @bo".
    title += !first.empty() && !last.empty() ? first + " " + last : "@" + name;
  }
  setState("title", json::string(title));
}

void CallScreen::showMeeting() {
  const auto& meet_url = cc_.context.settings.meet_url;
  const auto config = meetingConfig(room_, MeetingIdentity{fullname_, email_});
  // Frame mode publishes the URL and its origin and needs no hand-off.
  if (cc_.platform.meetingsInFrame()) {
    setState("meeting", json::object{{"mode", "frame"},
                                     {"url", meetingUrl(meet_url, room_, config)},
                                     {"origin", meetingOrigin(meet_url)},
                                     {"room", room_}});
    return;
  }
  outside_ = true;
  // Each showMeeting in browser mode makes a new key. It goes into the URL opened outside and into
  // runHandoff's hello, and both tasks start at once.
  handoff_key_ = handoffKey();
  setState("meeting", json::object{{"mode", "outside"}, {"opened", false}, {"room", room_}});
  run(runHandoff(), "following the meeting in the browser failed");
  run(openOutside(), "opening the meeting in the browser failed");
}

Task<void> CallScreen::openOutside() {
  const auto alive = signal().watch();
  // The browser will ask for the camera and microphone of the meeting's origin; the person says first
  // whether the meeting may open there at all.
  std::string title = deps_.translate("call.call.open_the_meeting_in_your_browser");
  std::string message = deps_.translate("call.call.your_browser_will_ask_for_your_camera_and_microphone");
  const bool agreed = co_await core::confirmUser(executor(), cc_.platform, std::move(title), std::move(message));
  // If the meeting closed while the dialog was up, the browser is not opened.
  if (alive.aborted() || !agreed || closing_) co_return;
  const auto config = meetingConfig(room_, MeetingIdentity{fullname_, email_});
  cc_.platform.openExternal(meetingUrl(cc_.context.settings.meet_url, room_, config, handoff_key_));
  setState("meeting", json::object{{"mode", "outside"}, {"opened", true}, {"room", room_}});
}

Task<void> CallScreen::accept() {
  const auto alive = signal().watch();
  // Accepting works only while ringing, so a repeated tap after the phase changed does nothing.
  if (phase_ != Phase::kIncoming) co_return;
  const CallUpdate accepted{.is_accepted = true, .is_dropped = false, .is_ended = false};
  const auto done = co_await updateCall(cc_.context, room_, accepted, signal());
  if (!done || alive.aborted()) co_return;
  setPhase(Phase::kMeeting);
  showMeeting();
}

Task<void> CallScreen::decline() {
  const auto alive = signal().watch();
  if (phase_ != Phase::kIncoming) co_return;
  // Declining marks the call dropped and ended, and only a successful update leads back to the
  // history.
  const CallUpdate declined{.is_accepted = false, .is_dropped = true, .is_ended = true};
  const auto done = co_await updateCall(cc_.context, room_, declined, signal());
  if (!done || alive.aborted()) co_return;
  reset();
  backToHistory();
}

void CallScreen::meetingEvent(std::string_view name) {
  // Events outside a running call are ignored, for example a late hand-off frame after reset set
  // the phase to closed.
  if (phase_ != Phase::kOutgoing && phase_ != Phase::kMeeting) return;
  if (name == kJoinedEvent) {
    // Only the first "joined" is taken, so the duration counts from the first join.
    if (!joined_at_) {
      joined_at_ = deps_.now();
      setState("joined", true);
    }
  } else if (name == kReadyToCloseEvent) {
    run(closeMeeting(), "closing the meeting failed");
  }
}

Task<void> CallScreen::closeMeeting() {
  if (closing_) co_return;
  // Set before any await, so a second ready-to-close, a hang-up or endedElsewhere returns at once.
  closing_ = true;
  const auto alive = signal().watch();
  // Measured when the meeting said it closed, before anything is sent.
  const std::int64_t duration = meetingDuration(joined_at_, deps_.now());
  auto& store = cc_.context.store;
  const auto chat = co_await store.read(kStoredCallChatId);
  if (alive.aborted()) co_return;
  // With a stored chat id, a "leave_call" action message goes to that chat. A failure other than
  // cancellation is logged without stopping the close, and the id is erased either way.
  if (chat.is_string() && !chat.as_string().empty()) {
    try {
      auto user = co_await messaging::currentActionUser(cc_.context);
      if (alive.aborted()) co_return;
      std::string chat_id(chat.as_string());
      std::string action = "leave_call";
      co_await messaging::postActionMessage(cc_.context, std::move(chat_id), std::move(action), std::move(user),
                                            signal());
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}}, "posting the leave-call message failed");
    }
    if (alive.aborted()) co_return;
    co_await store.erase(kStoredCallChatId);
    if (alive.aborted()) co_return;
  }
  try {
    const CallUpdate ended{.is_ended = true, .duration = duration};
    // The update's result is not checked here, unlike in accept.
    co_await updateCall(cc_.context, room_, ended, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    // The meeting is over for the person either way: the screen does not keep them in a call that ended.
    cc_.context.log(json::object{{"error", e.what()}}, "writing the end of the call failed");
  }
  if (alive.aborted()) co_return;
  reset();
  backToHistory();
}

Task<void> CallScreen::endedElsewhere() {
  // Ignored before a phase is chosen, after closing, or while a close already runs.
  if (phase_ == Phase::kClosed || phase_ == Phase::kOpening || closing_) co_return;
  closing_ = true;
  const auto alive = signal().watch();
  // This acts only for a browser meeting whose hand-off socket is open.
  co_await sendHangup();
  if (alive.aborted()) co_return;
  // Nothing goes to the server, but the chat the call came from is forgotten all the same: left behind, it
  // would get this call's "leave_call" when some later meeting closes.
  co_await cc_.context.store.erase(kStoredCallChatId);
  if (alive.aborted()) co_return;
  reset();
  backToHistory();
}

void CallScreen::reset() {
  // room_, outside_, closing_ and the hand-off key are left as they are.
  others_.clear();
  profiles_.clear();
  joined_at_.reset();
  picked_.clear();
  picker_open_ = false;
  setPhase(Phase::kClosed);
  setState("title", "");
  setState("panel", json::array{});
  setState("meeting", nullptr);
  setState("picker", nullptr);
  setState("joined", false);
}

void CallScreen::backToHistory() {
  cc_.app.navigate("/calls", true);
  cc_.app.forgetHistory();
}

// ---------------------------------------------------------------------------------------------------------
// The "call" channel and the hand-off of a meeting in the system browser

Task<void> CallScreen::openChannel() {
  // The handler holds the screen weakly so that it does not keep it alive, and an ended screen
  // ignores frames. A close is only logged here.
  std::weak_ptr<ViewModel> weak = weak_from_this();
  auto handler = realtime::syncHandler([weak, &log = cc_.context.log](const realtime::ChannelEvent& event) {
    auto screen = std::static_pointer_cast<CallScreen>(weak.lock());
    if (!screen || screen->ended()) return;
    if (event.type == realtime::ChannelEventType::kClose) {
      log(json::object{}, "WebSocket connection closed. Attempting to reconnect...");
    } else if (event.type == realtime::ChannelEventType::kMessage) {
      screen->channelMessage(event.text);
    }
  });
  const auto alive = signal().watch();
  // Failures other than cancellation are logged and retried after kChannelRetry until the channel
  // opens or the screen is aborted.
  while (!alive.aborted()) {
    try {
      auto channel = co_await realtime::mainSocket(cc_.context, "call", handler, signal());
      if (alive.aborted()) co_return;
      // Without a stored token there is nothing to open, now or later.
      if (!channel) co_return;
      // channel_ keeps the socket open for the screen's lifetime.
      channel_ = std::move(channel);
      co_return;
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}}, "opening the call channel failed");
    }
    const bool waited = co_await core::sleepUnlessAborted(kChannelRetry, &signal());
    if (!waited) co_return;
  }
}

void CallScreen::channelMessage(const std::string& text) {
  // Only a frame such as [{"room_name": <room_>, "is_ended": true, ...}] ends the call. Other
  // rooms and plain texts are ignored.
  if (callEndedFrame(text, room_)) run(endedElsewhere(), "closing the call that ended elsewhere failed");
}

Task<void> CallScreen::runHandoff() {
  const auto alive = signal().watch();
  const std::string url = handoffUrl(cc_.context.settings.meet_url);
  // Each round connects with a 4 s timeout, says {"handoff": key}, then feeds each frame's "event"
  // to meetingEvent. When the connection ends, it reconnects after kChannelRetry until closing_ is
  // set.
  while (!alive.aborted() && !closing_) {
    auto socket = std::make_shared<core::WebSocketClient>(cc_.context.http);
    try {
      std::vector<core::HttpHeader> headers;
      co_await socket->connect(url, std::move(headers), &signal(), std::chrono::milliseconds(4000));
      if (alive.aborted()) co_return;
      std::string hello = json::serialize(json::object{{"handoff", handoff_key_}});
      co_await socket->write(std::move(hello));
      // Published only after the hello is written, so sendHangup never writes before the page
      // knows the key.
      handoff_ = socket;
      for (;;) {
        const std::string text = co_await socket->read();
        if (alive.aborted()) co_return;
        boost::system::error_code ec;
        const auto frame = json::parse(text, ec);
        // Frames that do not parse, or are not objects, are skipped without ending the connection.
        if (ec || !frame.is_object()) continue;
        meetingEvent(textMember(frame.as_object(), "event"));
      }
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "the meeting hand-off connection ended");
    }
    if (alive.aborted()) co_return;
    // Cleared so that sendHangup does not write to a connection that ended.
    handoff_.reset();
    const bool waited = co_await core::sleepUnlessAborted(kChannelRetry, &signal());
    if (!waited) co_return;
  }
}

Task<void> CallScreen::sendHangup() {
  // Nothing is sent in frame mode or without an open hand-off socket.
  if (!outside_ || !handoff_ || !handoff_->isOpen()) co_return;
  // The local copy keeps the socket alive even if runHandoff clears handoff_ during the write.
  auto socket = handoff_;
  try {
    std::string command = json::serialize(json::object{{"command", kHangupCommand}});
    co_await socket->write(std::move(command));
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    // The browser's meeting may be gone already; the call ends here all the same.
    cc_.context.log(json::object{{"error", e.what()}}, "asking the browser's meeting to hang up failed");
  }
}

// ---------------------------------------------------------------------------------------------------------
// Menu and participant picker

void CallScreen::showScreenMenu() {
  json::array buttons;
  // Inviting is offered only while a call runs.
  if (phase_ == Phase::kOutgoing || phase_ == Phase::kMeeting) {
    buttons.push_back(json::object{{"text", "call.call.add_new_invite_new_participants"}, {"action", "picker_open"}});
  }
  buttons.push_back(json::object{{"text", "calls.calls.cancel"}, {"role", "cancel"}});
  cc_.app.sheet(
      json::object{{"header", "call.call.actions_for_the_call"}, {"screen", kCallRoute}, {"buttons", std::move(buttons)}});
}

Task<void> CallScreen::openPicker() {
  const auto alive = signal().watch();
  // The contacts are read again on each open, and the search text and picks start empty.
  contacts_ = co_await cc_.context.store.read("stored_contacts_velmora");
  if (alive.aborted()) co_return;
  picker_open_ = true;
  picker_text_.clear();
  picked_.clear();
  publishPicker();
}

void CallScreen::publishPicker() {
  if (!picker_open_) {
    setState("picker", nullptr);
    return;
  }
  // Own name and current participants form the in-call list that pickerRows gets.
  std::vector<std::string> in_call = others_;
  in_call.push_back(username_);
  auto rows = pickerRows(contacts_, PickerInput{picker_text_, picked_, in_call, username_,
                                                cc_.context.settings.resources_host + kDefaultAvatar45});
  // The address book's own pictures (data: addresses) pass the resolver as they are.
  for (auto& row : rows) {
    auto& shown = row.as_object();
    // Only string avatars are passed to the resolver.
    if (const auto* avatar = shown.if_contains("avatar"); avatar && avatar->is_string())
      shown["avatar"] = cc_.context.picture(avatar->as_string());
  }
  // "empty" looks at the stored contacts, not the filtered rows, so a search that matches nothing
  // is not shown as an empty address book.
  const bool none = !contacts_.is_array() || contacts_.as_array().empty();
  setState("picker", json::object{{"empty", none},
                                  {"text", picker_text_},
                                  {"rows", std::move(rows)},
                                  {"any_selected", !picked_.empty()}});
}

Task<void> CallScreen::pickerDone() {
  const auto alive = signal().watch();
  // Without a room there is nobody to invite to.
  if (picked_.empty() || room_.empty()) co_return;
  std::vector<std::string> names(picked_.begin(), picked_.end());
  // Added participants are called like the first ones, in the same room; the history is not asked.
  const auto pushed = co_await realtime::newCall(cc_.context, names, room_, signal());
  if (!pushed || alive.aborted()) co_return;
  for (auto& name : names) {
    // New names join others_ once each. The picks are cleared only after a successful push, so a
    // failure keeps the selection.
    if (std::find(others_.begin(), others_.end(), name) == others_.end()) others_.push_back(std::move(name));
  }
  picked_.clear();
  publishPicker();
  co_await publishTitle();
}

Task<json::value> CallScreen::act(std::string action, json::value args) {
  const json::object empty;
  // Non-object arguments read as an empty object, so every member reads as "".
  const json::object& a = args.is_object() ? args.as_object() : empty;
  if (action == "back") {
    // Leaving sends nothing: an unanswered call stays unanswered.
    if (cc_.app.canGoBack()) {
      cc_.app.back();
    } else {
      backToHistory();
    }
  } else if (action == "accept") {
    co_await accept();
  } else if (action == "decline") {
    co_await decline();
  } else if (action == "meeting_event") {
    // Frame-mode events come in through act; browser mode gets them from the hand-off socket
    // instead.
    if (!outside_) meetingEvent(textMember(a, "name"));
  } else if (action == "hang_up") {
    // The browser's meeting is asked to leave; the call ends here whether or not it still listens.
    if (outside_ && !closing_ && (phase_ == Phase::kOutgoing || phase_ == Phase::kMeeting)) {
      co_await sendHangup();
      co_await closeMeeting();
    }
  } else if (action == "open_outside") {
    if (outside_ && !closing_ && (phase_ == Phase::kOutgoing || phase_ == Phase::kMeeting)) co_await openOutside();
  } else if (action == "screen_menu") {
    showScreenMenu();
  } else if (action == "picker_open") {
    if (phase_ == Phase::kOutgoing || phase_ == Phase::kMeeting) co_await openPicker();
  } else if (action == "picker_text") {
    picker_text_ = textMember(a, "text");
    std::weak_ptr<ViewModel> weak = weak_from_this();
    // The delayed republish holds the screen weakly and skips an ended screen.
    picker_debounce_.call([weak] {
      if (auto screen = std::static_pointer_cast<CallScreen>(weak.lock()); screen && !screen->ended())
        screen->publishPicker();
    });
  } else if (action == "picker_toggle") {
    const std::string name = textMember(a, "username");
    // A pick toggles off. It is added only when non-empty, not oneself and not already in the
    // call.
    if (picked_.contains(name)) {
      picked_.erase(name);
    } else if (!name.empty() && name != username_ &&
               std::find(others_.begin(), others_.end(), name) == others_.end()) {
      picked_.insert(name);
    }
    publishPicker();
  } else if (action == "picker_done") {
    co_await pickerDone();
  } else if (action == "picker_close") {
    picker_open_ = false;
    picked_.clear();
    publishPicker();
  } else if (action == "picker_find_contacts") {
    // The picker is closed before moving to the contacts screen.
    picker_open_ = false;
    publishPicker();
    cc_.app.navigate("/account/contacts", false);
  } else {
    // Unknown actions go to the base view model; handled ones answer null.
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  co_return nullptr;
}

}  // namespace velmora::calls
