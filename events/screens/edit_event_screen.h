#pragma once

// "EditEvent": the creator changes an event's name, description, location, times and picture; an "Apply"
// beside each changed field sends the change. The first changed item posts its action message into the
// event's chat. A recurring event asks whether the change is for this occurrence ("Specific Event": its
// times only) or for all of them. An end before the start (or a single occurrence of 24 hours and 30
// seconds or more) is never sent: the loaded values come back.
//
// View actions: "set" {field, value}, "apply", "avatar" {name, type, data}, "back"; the recurring question's
// buttons come back as "apply_all" and "apply_specific".

#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/event_form.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kEditEventRoute = "EditEvent";

class EditEventScreen : public core::ViewModel {
 public:
  EditEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  const i18n::DateFormatter& dates, const core::ScreenArgs& args);
  ~EditEventScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Sends what changed (all of the event, or with `specific` the occurrence's times); true once sent.
  core::Task<bool> apply(bool specific);

 private:
  core::Task<void> open();
  void take(const EventRecord& event);
  void publish();
  EditValues baselineOf(const EventRecord& event) const;

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::optional<EventId> id_;
  std::optional<std::string> day_;
  std::optional<EventRecord> event_;
  EditValues baseline_;
  EditValues shown_;
  bool busy_ = false;
  bool avatar_busy_ = false;
};

}  // namespace velmora::events
