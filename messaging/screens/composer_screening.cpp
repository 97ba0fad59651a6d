#include "messaging/screens/composer_screening.h"

namespace velmora::messaging {

using core::Task;

ComposerScreening::ComposerScreening(boost::asio::any_io_executor ex, const core::AbortSignal& signal,
                                     ComposerScreeningHooks hooks, std::chrono::milliseconds pause)
    : signal_(signal), hooks_(std::move(hooks)), pause_(std::move(ex), pause) {}

void ComposerScreening::textChanged(std::string text) {
  text_ = std::move(text);
  ++revision_;
  if (denied_) {
    denied_ = false;
    hooks_.changed();
  }
  if (!hooks_.screen) {
    answered_ = revision_;
    return;
  }
  // The pause belongs to this object (and so to the screen): it is cancelled when they go.
  pause_.call([this, revision = revision_] {
    if (signal_.aborted() || revision != revision_) return;
    hooks_.run(ask(revision, text_));
  });
}

Task<void> ComposerScreening::settle() {
  while (hooks_.screen && answered_ != revision_) {
    pause_.cancel();
    const auto alive = signal_.watch();
    co_await ask(revision_, text_);
    if (alive.aborted()) co_return;
  }
}

Task<void> ComposerScreening::ask(int revision, std::string text) {
  const auto alive = signal_.watch();
  const std::optional<ScreeningStatus> answer = co_await hooks_.screen(std::move(text));
  if (alive.aborted() || revision != revision_) co_return;  // the text moved on: only the latest counts
  answered_ = revision;
  if (!answer) co_return;  // nothing answered: the last status stays
  const bool deny = *answer == ScreeningStatus::Deny;
  if (status_ == *answer && denied_ == deny) co_return;
  status_ = *answer;
  denied_ = deny;
  hooks_.changed();
}

boost::json::object ComposerScreening::toJson() const {
  return {{"status", statusText(status_)}, {"denied", denied_}};
}

}  // namespace velmora::messaging
