#pragma once

// Hands the builders of the standard pages to the navigation: each builds
// its view over the run's container when the page is first shown.

#include "views/profiles/profiles_view.h"

#include <functional>

namespace tessarin {

// The profile list, with the ports as they are when the page is built.
void installProfilesPage(std::function<ProfilesViewPorts()> ports);
// The proxies page with its group tabs and sheets.
void installProxiesPage();
// The dashboard with its cards and the start button.
void installDashboardPage();
// The in-app log.
void installLogsPage();
// The connections and requests pages and the geodata resources.
void installCorePages();
// The tools page with the settings pages it opens.
void installToolsPage();
// Takes the builders back: the pages they build hold the run's container.
void clearStandardPages();

}  // namespace tessarin
