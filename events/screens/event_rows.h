#pragma once

// What the events lists (the day lists, the urgent list and the search results) publish per occurrence, and
// the row menus they share: the personal and the public event's menu with their verbs.

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blogs/dialogs/dialog_host.h"
#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "events/events_api.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::blogs {
class ForwardDialog;
}

namespace velmora::events {

// A row's key: the event and the start of the occurrence it stands for.
std::string occurrenceKey(const EventRecord& event);

// A day-list row: name, description, location (and where a meeting link leads), the recurrence label, the
// occurrence's times ("hh:mm" and the day period) and its duration; urgent rows add their status.
boost::json::object dayRow(const EventRecord& event, const i18n::DateFormatter& dates, std::string_view viewer,
                           std::optional<std::int64_t> urgent_now = std::nullopt);

// The row menus of the events lists. The owner (a screen) finds the event of a key and is told what changed;
// the verbs come back from the sheet as "<verb>:<key>".
class EventListMenu {
 public:
  struct Hooks {
    // The row's event as shown; nothing when it is gone.
    std::function<std::optional<EventRecord>(const std::string& key)> find;
    // The row (and its cached list) lost the event: left or its occurrence deleted.
    std::function<core::Task<void>(std::string key)> dropped;
    // The event changed (a bookmark): the row is shown again with it.
    std::function<core::Task<void>(EventRecord event)> changed;
  };

  EventListMenu(core::ClientContext& cc, const i18n::DateFormatter& dates, std::string screen, std::string group,
                Hooks hooks);
  ~EventListMenu();

  // The screen's dialogs: "Forward" opens the shared forward dialog through them (published as the state
  // member "forward"). Given once the screen has started.
  void setDialogs(blogs::DialogHost host);
  // True when `action` belonged to an open dialog.
  core::Task<bool> dialogAct(std::string action, const boost::json::object& args);

  void setUsername(std::string username) { username_ = std::move(username); }
  // Shows the row's menu.
  void show(const std::string& key);
  // Runs a verb of the menu; false when it is none of its verbs.
  core::Task<bool> run(std::string verb, std::string key, const core::AbortSignal& signal);
  // "Event details": the event page, with the occurrence's day when the event repeats and that is not today.
  std::string detailsPath(const EventRecord& event) const;

 private:
  boost::json::object button(const char* name, const std::string& verb, const std::string& key) const;

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string screen_;
  std::string group_;  // "events.events." or "eventsearch.eventsearch."
  Hooks hooks_;
  std::string username_;
  std::unique_ptr<blogs::ForwardDialog> forward_;
};

}  // namespace velmora::events
