#include "standin/routes.h"

namespace velmora::standin {

void addAccountRoutes(Router&, Backend&) {}

}  // namespace velmora::standin
