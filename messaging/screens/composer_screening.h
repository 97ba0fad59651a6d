#pragma once

// The conversation composer's screening gate. It holds the screening status ("allow" at first) and the
// denied flag (clear at first). Every change of the composer text clears the flag and, once typing has
// paused, asks the screening worker about the latest text; an answer sets the status and the flag (set for
// "deny") unless the text changed meanwhile, since only the latest text counts. Enter sends only while the
// status is "allow"; the send and save buttons only while the flag is clear. Before a send goes out the gate
// waits for the answer about the very text being sent, so a send that comes before the pause is screened all
// the same. When the worker answers nothing (its data files could not be loaded) the gate keeps its last
// status.

#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/runtime/async.h"
#include "messaging/screening/text_screener.h"

namespace velmora::messaging {

// How long typing must pause before the composer text is screened.
inline constexpr std::chrono::milliseconds kScreeningPause{250};
// The line that says why a text cannot be sent.
inline constexpr const char* kScreeningRefusal = "chat.chat.this_message_looks_abusive_and_cannot_be_sent";

struct ComposerScreeningHooks {
  // Asks the worker about a text; empty when it answers nothing. Unset: nothing is screened, all is allowed.
  std::function<core::Task<std::optional<ScreeningStatus>>(std::string text)> screen;
  // The owning screen's task runner (it keeps the screen alive and ends with it).
  std::function<void(core::Task<void> task)> run;
  // The status or the flag moved.
  std::function<void()> changed;
};

class ComposerScreening {
 public:
  // `signal` is the owning screen's: nothing is touched after it fired.
  ComposerScreening(boost::asio::any_io_executor ex, const core::AbortSignal& signal,
                    ComposerScreeningHooks hooks, std::chrono::milliseconds pause = kScreeningPause);

  // The composer text changed (plain text, without markup).
  void textChanged(std::string text);
  // Returns once the current text has been answered (or the worker answered nothing), screening it at once
  // when its pause has not ended yet.
  core::Task<void> settle();

  ScreeningStatus status() const { return status_; }
  bool denied() const { return denied_; }
  bool enterMaySend() const { return status_ == ScreeningStatus::Allow; }
  bool buttonsMaySend() const { return !denied_; }

  // {status: "allow" | "deny", denied}
  boost::json::object toJson() const;

 private:
  core::Task<void> ask(int revision, std::string text);

  const core::AbortSignal& signal_;
  ComposerScreeningHooks hooks_;
  core::Debouncer pause_;
  std::string text_;
  int revision_ = 0;  // moves with every change of the text
  int answered_ = 0;  // the revision the last answer (or the last silence) was for
  ScreeningStatus status_ = ScreeningStatus::Allow;
  bool denied_ = false;
};

}  // namespace velmora::messaging
