#include "standin/routes.h"

namespace velmora::standin {

void addActivityRoutes(Router&, Backend&) {}

}  // namespace velmora::standin
