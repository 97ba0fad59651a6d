#pragma once

// Registers the people screens with the app: contacts and their searches, user profiles, blocked users and
// the notification centre.

#include "core/app/client_context.h"
#include "people/screens/people_deps.h"

namespace velmora::people {

// `deps` must outlive the app.
void addPeopleScreens(core::ClientContext& cc, PeopleDeps deps);

}  // namespace velmora::people
