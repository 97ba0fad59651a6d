#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velmora::core {

// Owned by a screen (or any other scope). Firing it cancels every request, timer and coroutine bound to it;
// cancelled work ends silently. Lives on the core loop: no locking, one thread only.
class AbortSignal {
 public:
  using Handler = std::function<void()>;

  // Removes its handler when destroyed, so work that ended by itself leaves nothing behind.
  class Registration {
   public:
    Registration() = default;
    Registration(std::weak_ptr<struct AbortState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();

   private:
    std::weak_ptr<struct AbortState> state_;
    std::uint64_t id_ = 0;
  };

  // Tells whether the signal fired, and stays valid after the signal itself is gone (then it reads as fired:
  // a signal fires when destroyed). Work that may resume after its owner ended checks this, never a pointer.
  class Watch {
   public:
    Watch() = default;
    explicit Watch(std::shared_ptr<struct AbortState> state) : state_(std::move(state)) {}
    bool aborted() const;

   private:
    std::shared_ptr<struct AbortState> state_;
  };

  AbortSignal();
  AbortSignal(const AbortSignal&) = delete;
  AbortSignal& operator=(const AbortSignal&) = delete;
  ~AbortSignal();

  bool aborted() const;
  Watch watch() const { return Watch(state_); }
  // Idempotent; handlers run once, in registration order.
  void abort();
  // Runs `handler` on abort. When already aborted it runs at once.
  [[nodiscard]] Registration onAbort(Handler handler) const;

 private:
  std::shared_ptr<AbortState> state_;
};

struct AbortState {
  bool aborted = false;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, AbortSignal::Handler> handlers;
};

}  // namespace velmora::core
