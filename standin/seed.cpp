#include "standin/routes.h"

namespace velmora::standin {

void seedDemo(Backend&, std::uint16_t) {}

}  // namespace velmora::standin
