#pragma once

#include "views/profiles/profiles_view.h"

#include <functional>

namespace tessarin {

// Makes the standard navigation's profiles item build the profile list over
// the run's container, with the ports as they are when the page is built.
void installProfilesPage(std::function<ProfilesViewPorts()> ports);

}  // namespace tessarin
