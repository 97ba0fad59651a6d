/*
 * Registers every route group on the router, one group after another. Router::add rejects a second
 * route with the same method and pattern, so two groups claiming one route fail here at startup.
 * Overlapping patterns are tried in this order.
 */
#include "standin/routes.h"

#include "standin/control.h"

namespace velmora::standin {

void addAllRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir) {
  addAuthRoutes(router, backend);
  addAccountRoutes(router, backend);
  addDirectoryRoutes(router, backend);
  addActivityRoutes(router, backend);
  addContactsRoutes(router, backend);
  addPeopleRoutes(router, backend);
  addChatsRoutes(router, backend);
  addMessagesRoutes(router, backend);
  addPollsRoutes(router, backend);
  addSpecialistRoutes(router, backend);
  addEnterpriseRoutes(router, backend);
  addEventsRoutes(router, backend);
  addBlogsRoutes(router, backend);
  addPostsRoutes(router, backend);
  addCommentsRoutes(router, backend);
  addTagsRoutes(router, backend);
  addBookmarkListRoutes(router, backend);
  addBlogFeedRoutes(router, backend);
  // Only the media and file stores keep files under data_dir. The page routes take no backend.
  addMediaRoutes(router, backend, data_dir);
  addFileStoreRoutes(router, backend, data_dir);
  addMailboxRoutes(router, backend);
  addPageRoutes(router);
}

}  // namespace velmora::standin
