#include "standin/routes.h"

#include "standin/control.h"

namespace velmora::standin {

void addAllRoutes(Router& router, Backend& backend, const std::filesystem::path& data_dir) {
  addAuthRoutes(router, backend);
  addAccountRoutes(router, backend);
  addDirectoryRoutes(router, backend);
  addActivityRoutes(router, backend);
  addContactsRoutes(router, backend);
  addChatsRoutes(router, backend);
  addMessagesRoutes(router, backend);
  addMediaRoutes(router, backend, data_dir);
  addMailboxRoutes(router, backend);
  addPageRoutes(router);
}

}  // namespace velmora::standin
