// The conversation's window: the view holds only a few hundred rows around what is on screen, whatever the
// length of the chat. The rows keep their place in the whole chat as "order", so a window that moves sends
// only the rows that enter and the keys of those that leave; a message inserted before the window moves every
// place and the window goes again whole.

#include <algorithm>
#include <boost/json.hpp>

#include "messaging/screens/chat_screen.h"

namespace velmora::messaging {

namespace json = boost::json;

std::optional<std::size_t> ChatScreen::indexOf(std::string_view message_id) const {
  return list_.indexOf(message_id);
}

bool ChatScreen::inWindow(std::string_view message_id) const {
  const auto at = indexOf(message_id);
  return at && *at >= win_begin_ && *at < win_end_;
}

void ChatScreen::placeWindow(std::optional<std::size_t> around) {
  const auto size = list_.size();
  window_placed_ = true;
  // A message among the newest: the window of the end holds it.
  if (!around || *around + kWindowStep >= size) {
    // The end: the newest rows, and room for the person to scroll up before the next step comes.
    win_end_ = size;
    win_begin_ = size > 2 * kWindowStep ? size - 2 * kWindowStep : 0;
    return;
  }
  win_begin_ = *around > kWindowStep ? *around - kWindowStep : 0;
  win_end_ = std::min(size, win_begin_ + kWindowRows);
  // Near the end the window reaches it, so the newest rows and the outbox follow.
  if (size - win_end_ < kWindowStep / 2) win_end_ = size;
}

void ChatScreen::clampWindow() {
  const auto size = list_.size();
  if (!window_placed_) {
    placeWindow(std::nullopt);
    return;
  }
  win_end_ = std::min(win_end_, size);
  win_begin_ = std::min(win_begin_, win_end_);
  // Nothing of the window is left (an empty chat's window is its end, and stays valid): the end.
  if (win_begin_ == win_end_ && size > 0) placeWindow(std::nullopt);
}

ChatScreen::WindowAnchor ChatScreen::windowAnchor() const {
  WindowAnchor anchor;
  if (!window_placed_ || list_.empty() || win_begin_ >= win_end_) return anchor;
  const auto size = list_.size();
  anchor.first = list_.idAt(std::min(win_begin_, size - 1));
  anchor.last = list_.idAt(std::min(win_end_, size) - 1);
  anchor.at_end = windowAtEnd();
  return anchor;
}

void ChatScreen::restoreWindow(const WindowAnchor& anchor) {
  if (anchor.first.empty()) {
    // Nothing was placed yet: open() places it at its target.
    window_placed_ = false;
    return;
  }
  const auto first = indexOf(anchor.first);
  const auto last = indexOf(anchor.last);
  if (!first) {
    placeWindow(anchor.at_end ? std::nullopt : last);
    return;
  }
  win_begin_ = *first;
  win_end_ = anchor.at_end || !last ? list_.size() : *last + 1;
  if (win_end_ <= win_begin_) win_end_ = std::min(list_.size(), win_begin_ + kWindowRows);
  window_placed_ = true;
}

void ChatScreen::publishWindowState() {
  setState("window", json::object{{"before", win_begin_ > 0}, {"after", !windowAtEnd()}});
}

void ChatScreen::moveWindow(std::size_t begin, std::size_t end) {
  const auto size = list_.size();
  end = std::min(end, size);
  begin = std::min(begin, end);
  const bool was_at_end = windowAtEnd();
  win_begin_ = begin;
  win_end_ = end;
  window_placed_ = true;
  // The outbox's rows come and go with the end of the chat: the whole window goes again.
  if (was_at_end != windowAtEnd() && outboxHoldsThisChat()) {
    publishAll();
    return;
  }
  const auto rc = rowContext();
  std::set<std::string> now;
  json::array entering;
  for (std::size_t i = begin; i < end; ++i) {
    auto id = list_.idAt(i);
    // Only the rows that enter are read.
    if (!published_.contains(id)) entering.emplace_back(messageRow(*list_.at(i), i, rc));
    now.insert(std::move(id));
  }
  json::array leaving;
  for (const auto& id : published_) {
    if (!now.contains(id)) leaving.emplace_back(json::string(id));
  }
  published_ = std::move(now);
  if (!leaving.empty()) listRemove("messages", std::move(leaving));
  if (!entering.empty()) listUpsert("messages", std::move(entering));
  publishWindowState();
}

void ChatScreen::stepWindow(const std::string& edge) {
  if (!window_placed_) return;
  if (edge == "before") {
    if (win_begin_ == 0) return;
    const auto begin = win_begin_ > kWindowStep ? win_begin_ - kWindowStep : 0;
    moveWindow(begin, std::min(win_end_, begin + kWindowRows));
  } else if (edge == "after") {
    if (windowAtEnd()) return;
    const auto end = std::min(list_.size(), win_end_ + kWindowStep);
    moveWindow(std::max(win_begin_, end > kWindowRows ? end - kWindowRows : 0), end);
  }
}

}  // namespace velmora::messaging
