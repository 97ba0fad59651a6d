#pragma once

// Whether the servers answer. Every request reports what happened to it: any answer (an error answer too)
// means a server is reachable; a refused connection, a time-out or failed server selection means none is.
// Screens keep showing what they have when a request fails this way, and the shell says so in one line until
// a request gets through again. Loop thread only.

#include <exception>
#include <functional>
#include <utility>

namespace velmora::core {

class Reachability {
 public:
  bool reachable() const { return reachable_; }
  void reached() { set(true); }
  void unreachable() { set(false); }
  // Called after every change of reachable(); one listener (the shell's).
  void setListener(std::function<void(bool reachable)> fn) { listener_ = std::move(fn); }

 private:
  void set(bool reachable) {
    if (reachable == reachable_) return;
    reachable_ = reachable;
    if (listener_) listener_(reachable);
  }

  bool reachable_ = true;
  std::function<void(bool)> listener_;
};

// True for failures that say no server could be reached: failed server selection, a transport error (a
// refused or broken connection, a time-out, a TLS failure). Never for a cancellation or an error answer.
bool isUnreachable(std::exception_ptr error) noexcept;
// True for every failure that comes from talking to the servers: the above, and error answers (ApiError).
// Screens that load lists catch these, keep what they show and try again on their next round.
bool isServerFailure(std::exception_ptr error) noexcept;

}  // namespace velmora::core
