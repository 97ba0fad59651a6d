#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

void seedDemoSecureChat(Backend&) {}

}  // namespace velmora::standin
