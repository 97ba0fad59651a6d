#pragma once

// Base of every screen's view-model. It owns the screen's AbortSignal (fired when the screen is left), a small
// scalar state published as one snapshot per loop turn, and named keyed lists published as operations so a long
// list never travels whole twice.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/async.h"

namespace velmora::core {

// Where a view-model's publications go (the bridge, or a recorder in tests).
class ScreenPublisher {
 public:
  virtual ~ScreenPublisher() = default;
  virtual void publish(std::string_view event, boost::json::value data) = 0;
  // A screen's task failed (never a cancellation): the client logs it. `what` says what was being done.
  virtual void reportFailure(std::string_view screen, std::string_view what, std::exception_ptr error);
};

struct ScreenArgs {
  std::string path;
  boost::json::object params;  // route parameters by name
  boost::json::object query;
  std::string fragment;
};

class ViewModel : public std::enable_shared_from_this<ViewModel> {
 public:
  ViewModel(boost::asio::any_io_executor ex, ScreenPublisher& publisher, std::string name);
  virtual ~ViewModel();
  ViewModel(const ViewModel&) = delete;
  ViewModel& operator=(const ViewModel&) = delete;

  const std::string& name() const { return name_; }
  const AbortSignal& signal() const { return signal_; }
  boost::asio::any_io_executor executor() const { return ex_; }

  // Called once after construction, on the loop, when the screen is shown.
  virtual void start() {}
  // A user action forwarded by the view. Unknown actions fail with a BridgeError.
  virtual Task<boost::json::value> act(std::string action, boost::json::value args);

  // Ends the screen for good: its signal fires (requests, timers, channels and tasks bound to it stop) and it
  // publishes nothing more. The owner calls it when the screen is left or the run ends, even while a task
  // still holds the view-model; the publisher may be gone right after.
  void end();
  bool ended() const { return signal_.aborted(); }

  const boost::json::object& state() const { return state_; }
  // Sends the whole state and every list again (a page that reloaded or subscribed late).
  void republish();

 protected:
  void setState(std::string_view key, boost::json::value value);
  // Items are objects carrying a text or number member "key".
  void listReset(std::string_view list, boost::json::array items);
  void listUpsert(std::string_view list, boost::json::array items);
  void listRemove(std::string_view list, boost::json::array keys);

  // Runs `task` for this screen: it keeps the view-model alive while it runs, stops when the screen ends, and
  // a failure other than cancellation is reported under `what` ("loading the chat lists"). One task
  // runner for every screen.
  void run(Task<void> task, std::string what);

 private:
  void schedulePublish();
  void flush();

  boost::asio::any_io_executor ex_;
  ScreenPublisher& publisher_;
  std::string name_;
  AbortSignal signal_;
  boost::json::object state_;
  boost::json::object lists_;  // list name -> object of key -> item, kept for republish()
  bool dirty_ = false;
  bool scheduled_ = false;
};

using ViewModelFactory =
    std::function<std::shared_ptr<ViewModel>(boost::asio::any_io_executor, ScreenPublisher&, const ScreenArgs&)>;

}  // namespace velmora::core
