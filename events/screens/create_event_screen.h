#pragma once

// "CreateEvent": the form that creates a personal or public event, or (route "schedule_call") a call
// scheduled in a chat whose participants the chat screen handed over. The form's rules live in
// events/event_form; this view-model holds the form, publishes it and creates the event. After creation the
// form is cleared and the screen goes back (a scheduled call) or opens "/events" in its place; the
// scheduled call's data is cleared when the screen goes.
//
// View actions: "set" {field, value}, "toggle" {name, value}, "preset" {name}, "unit" {name}, "repeat_on"
// {day, value}, "picker_open", "picker_close", "filter" {text}, "add" {username}, "remove" {username},
// "find_contacts", "avatar" {name, type, data}, "avatar_remove", "create", "back".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "events/event_form.h"
#include "events/records.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kCreateEventRoute = "CreateEvent";

// The recurrence part of the form as published.
boost::json::object recurrenceView(const RecurrenceForm& form, std::chrono::year_month_day start_day,
                                   std::chrono::year_month_day today);

class CreateEventScreen : public core::ViewModel {
 public:
  // `lifetime` lives as long as the screens can: work that must outlive this screen (clearing the scheduled
  // call's data) is bound to it.
  CreateEventScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                    const i18n::DateFormatter& dates, std::shared_ptr<core::AbortSignal> lifetime,
                    const core::ScreenArgs& args);
  ~CreateEventScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Creates the event from the form; its record, or nothing when nothing was created.
  core::Task<std::optional<EventRecord>> create();

 private:
  struct Contact {
    std::string username;
    std::string name;
  };

  core::Task<void> load();
  void resetForm();
  void publishForm();
  void publishContacts();
  WallClock now() const;

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::shared_ptr<core::AbortSignal> lifetime_;
  std::string event_type_;  // "personal", "public" or "schedule_call"
  std::string username_;
  EventForm form_;
  std::vector<Contact> contacts_;
  bool contacts_loaded_ = false;
  bool picker_open_ = false;
  std::string filter_;
  bool busy_ = false;
  bool avatar_busy_ = false;
};

}  // namespace velmora::events
