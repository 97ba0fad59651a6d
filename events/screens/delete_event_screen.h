#pragma once

// "DeleteEvent": what is about to go (the picture, the current occurrence's times, the participants, the
// place and how long the event has existed) and the question. "Yes" posts "event_delete" into the event's
// chat, deletes the whole event and opens "/events" as the new root; "No" goes back.

#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kDeleteEventRoute = "DeleteEvent";

class DeleteEventScreen : public core::ViewModel {
 public:
  DeleteEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                    const i18n::DateFormatter& dates, const core::ScreenArgs& args);
  ~DeleteEventScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> open();
  core::Task<void> remove();

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::optional<EventId> id_;
  std::optional<std::string> day_;
  std::optional<EventRecord> event_;
  bool busy_ = false;
};

}  // namespace velmora::events
