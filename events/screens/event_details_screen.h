#pragma once

// "EventDetails": one event (with the query `day`, the occurrence of that day). Shown from the cache first,
// then fetched; its notifications are cleared; fetched again every 10 seconds while shown. The view draws
// `event` and forwards "manage", "creator", "location", "edit", "join", "leave", "menu", "share_close" and
// "share_copied"; the menu's and alerts' buttons come back as their verbs.

#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kEventDetailsRoute = "EventDetails";

// What the page shows of an event for `viewer`: the labels already chosen (type, frequency, urgency, yes/no)
// and which buttons appear ("Join" for a public joinable event the viewer is not in, "Leave" for a
// participant, never both; "Edit event" for the creator).
boost::json::object eventView(const EventRecord& event, std::string_view viewer, const i18n::DateFormatter& dates);

class EventDetailsScreen : public core::ViewModel {
 public:
  EventDetailsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                     const i18n::DateFormatter& dates, const core::ScreenArgs& args);
  ~EventDetailsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> open();
  core::Task<void> refresh();
  void show(EventRecord event);
  void showMenu();
  core::Task<void> runVerb(std::string verb);

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::optional<EventId> id_;
  std::optional<std::string> day_;
  std::string username_;
  std::optional<EventRecord> event_;
  bool polling_ = false;
};

}  // namespace velmora::events
