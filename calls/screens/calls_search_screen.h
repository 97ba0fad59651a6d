#pragma once

// "CallsSearch": the history searched by a participant's name. Every change of the field empties the results
// and, 1500 ms after it, sends the search with what the field holds then (an empty field sends nothing). A
// filter shows one type of call (or all) among the results; a result's menu shows its details, calls back or
// removes the record.
//
// The view forwards "text" {text}, "clear", "refresh", "filter_menu", "open" {call_id}, "details_close",
// "open_profile" {username}; the menus' entries come back as "filter:<type|all>" and "<verb>:<call_id>".

#include <optional>
#include <string>
#include <vector>

#include "calls/records.h"
#include "calls/screens/call_rows.h"
#include "calls/screens/list_publisher.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::calls {

inline constexpr const char* kCallsSearchRoute = "CallsSearch";
inline constexpr auto kCallsSearchDelay = std::chrono::milliseconds(1500);

struct CallsSearchScreenDeps {
  const i18n::DateFormatter& dates;
};

class CallsSearchScreen : public core::ViewModel {
 public:
  CallsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                    CallsSearchScreenDeps deps, const core::ScreenArgs& args);
  ~CallsSearchScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // One search with the field as it is now (nothing for an empty field).
  core::Task<void> search();
  const std::vector<CallRecord>& results() const { return results_; }

 private:
  RowContext rowContext() const;
  void setText(std::string text);
  void publishResults();
  const CallRecord* find(const std::string& call_id) const;
  core::Task<void> runAction(std::string verb, std::string call_id);

  core::ClientContext& cc_;
  CallsSearchScreenDeps deps_;
  std::string username_;
  std::string text_;
  std::optional<CallType> filter_;
  std::vector<CallRecord> results_;
  ListDiff rows_;
};

}  // namespace velmora::calls
