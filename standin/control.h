#pragma once

// Test control (only with --test-control): injected faults, the recent request log, the server clock,
// lifetimes and direct account creation. Also the mailbox page, which is always there.

#include <boost/json.hpp>
#include <cstdint>
#include <deque>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "standin/backend.h"
#include "standin/router.h"

namespace velmora::standin {

struct Fault {
  // kDropAnswer: the request is handled, then the connection closes before the answer (a lost answer).
  enum class Kind { kStatus, kStall, kDrop, kDropAnswer };
  std::int64_t id = 0;
  std::string method;  // "*" for any
  std::string pattern;
  std::regex path;
  int remaining = 1;
  Kind kind = Kind::kStatus;
  int status = 503;
  std::optional<boost::json::value> body;
  std::int64_t stall_ms = 0;
};

class TestControl {
 public:
  explicit TestControl(Backend& backend) : backend_(backend) {}

  // The first fault that matches takes one of its remaining uses.
  std::optional<Fault> take(const std::string& method, const std::string& path);
  void record(const Request& request);

  void addRoutes(Router& router);

 private:
  Backend& backend_;
  std::int64_t next_fault_id_ = 1;
  std::vector<Fault> faults_;
  std::deque<boost::json::object> requests_;
};

// GET "/__standin/mailbox": the one-time codes sent so far (loopback only).
void addMailboxRoutes(Router& router, Backend& backend);

}  // namespace velmora::standin
