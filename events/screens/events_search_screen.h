#pragma once

// "EventsSearch": the personal or public events whose name or description holds the term, split into "Future"
// and "Past", optionally only those the user created. Each keystroke clears the results and searches 500 ms
// later. The tab is kept in the plain area as "EventsSearch_selected_tab".
//
// View actions: "tab" {name}, "term" {text}, "filter_menu", "open" {key}, "menu" {key}, "back"; menu buttons
// come back as "<verb>:<key>" (and "filter:mine" / "filter:all").

#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"
#include "events/records.h"
#include "events/screens/event_rows.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::events {

inline constexpr const char* kEventsSearchRoute = "EventsSearch";

class EventsSearchScreen : public core::ViewModel {
 public:
  EventsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                     const i18n::DateFormatter& dates, const core::ScreenArgs& args);
  ~EventsSearchScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> search(std::string term, bool is_public, int generation);
  void publish();
  std::optional<EventRecord> find(const std::string& key) const;

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string tab_ = "personal";
  std::string term_;
  bool mine_only_ = false;
  std::string username_;
  std::vector<EventRecord> results_;
  int generation_ = 0;  // a newer keystroke makes older answers stale
  core::Debouncer debounce_;
  EventListMenu menu_;
};

}  // namespace velmora::events
