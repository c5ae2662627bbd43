/*
 * Registers a builder that makes a new profile list over the global container, calling `ports`
 * anew for each page built.
 */
#include "views/profiles/profiles_page.h"

#include "pages/navigation_items.h"
#include "providers/global_state.h"

namespace tessarin {

void installProfilesPage(std::function<ProfilesViewPorts()> ports) {
    setPageBuilder(PageLabel::profiles, [ports = std::move(ports)]() -> QWidget* {
        return new ProfilesView(*globalState().container.get(), ports ? ports() : ProfilesViewPorts{});
    });
}

}  // namespace tessarin
