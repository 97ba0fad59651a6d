/*
 * Implements the signal's shared state: handlers sit in an id-ordered map, each registration
 * erases its own entry, and a watch keeps the state alive after the signal is gone.
 */
#include "core/runtime/abort_signal.h"

#include <vector>

namespace velmora::core {

AbortSignal::Registration& AbortSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the handler this registration held before taking over the other's.
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void AbortSignal::Registration::reset() {
  // A destroyed state makes the lock fail; a fired one has an empty map, so the erase finds
  // nothing.
  if (auto state = state_.lock()) state->handlers.erase(id_);
  state_.reset();
  id_ = 0;
}

bool AbortSignal::Watch::aborted() const { return state_ && state_->aborted; }

AbortSignal::AbortSignal() : state_(std::make_shared<AbortState>()) {}

AbortSignal::~AbortSignal() { abort(); }

bool AbortSignal::aborted() const { return state_->aborted; }

void AbortSignal::abort() {
  if (state_->aborted) return;
  state_->aborted = true;
  // Handlers may drop registrations (and so touch the map) while running: run from a copy.
  std::vector<Handler> handlers;
  handlers.reserve(state_->handlers.size());
  // Ids grow from 1 and std::map orders by id, so handlers run in registration order; a handler
  // registered while these run sees the signal already aborted and runs at once.
  for (auto& [id, handler] : state_->handlers) handlers.push_back(std::move(handler));
  state_->handlers.clear();
  for (auto& handler : handlers) handler();
}

AbortSignal::Registration AbortSignal::onAbort(Handler handler) const {
  if (state_->aborted) {
    handler();
    return {};
  }
  const auto id = state_->next_id++;
  state_->handlers.emplace(id, std::move(handler));
  return Registration(state_, id);
}

}  // namespace velmora::core
