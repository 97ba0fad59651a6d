#pragma once

// "Bookmarks": the user's bookmarked posts, comments, chat messages and events, newest bookmark first. The
// cached full list shows first (decrypted), then the server's; a kind filter replaces the list by that kind's
// list (not cached); rows have their kind's menu (jump, share, forward, tags, report, remove) and "Clear all
// bookmarks" empties the list.
//
// State: "title", "loaded", "filter" ("all", "posts", "messages", "events", "comments") and the dialogs'
// members ("forward", "reactions", "tags", "share"). List "bookmarks": BookmarkRow.
// View actions: "refresh", "filter", "screen_menu", "row_menu" {key}, "row_reactions" {key}, "open_link"
// {path}, "share_close", "share_copied", the sheets' "filter:<kind>", "clear" and "bm:<verb>:<key>", and the
// dialogs' own.

#include <memory>
#include <string>
#include <vector>

#include "blogs/bookmarks/bookmark_list.h"
#include "blogs/dialogs/forward_dialog.h"
#include "blogs/dialogs/reactions_dialog.h"
#include "blogs/dialogs/tags_dialog.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::blogs {

inline constexpr const char* kBookmarksRoute = "Bookmarks";
inline constexpr const char* kStoredBookmarksAll = "stored_bookmarks_all";

class BookmarksScreen : public core::ViewModel {
 public:
  BookmarksScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  const i18n::DateFormatter& dates);
  ~BookmarksScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::vector<BookmarkEntry>& shown() const { return shown_; }

 private:
  core::Task<void> load(bool from_server);
  // Fetches one list ("all" or a kind), sorted and decrypted; nothing when it could not be had.
  core::Task<std::optional<std::vector<BookmarkEntry>>> fetch(std::string kind);
  core::Task<void> showKind(std::string kind);
  core::Task<void> remove(std::string key);
  core::Task<void> clearAll();
  core::Task<void> runVerb(std::string verb, std::string key);
  void showMenu(const BookmarkEntry& entry);
  void publishRows();
  core::Task<void> cacheAll();
  void onReactions(const ReactionsChange& change);
  const BookmarkEntry* find(const std::string& key) const;
  DialogHost dialogHost();

  core::ClientContext& cc_;
  RowBuilder builder_;
  std::vector<BookmarkEntry> all_;    // the full list, as cached
  std::vector<BookmarkEntry> shown_;  // what the filter shows
  std::string filter_ = "all";
  std::unique_ptr<ForwardDialog> forward_;
  std::unique_ptr<ReactionsDialog> reactions_;
  std::unique_ptr<TagsDialog> tags_;
};

}  // namespace velmora::blogs
