/*
 * Registers, per page label, a function that creates that page's view. The builders look up the
 * container in globalState() when they run and do not capture it, so installing needs no
 * container, but one must be set before a page is built. clearStandardPages puts an empty builder
 * in place of each one installed here.
 */
#include "views/standard_pages.h"

#include "pages/navigation_items.h"
#include "providers/global_state.h"
#include "views/dashboard/dashboard_view.h"
#include "views/connections/connections_view.h"
#include "views/connections/requests_view.h"
#include "views/logs/logs_view.h"
#include "views/proxies/proxies_view.h"
#include "views/resources/resources_view.h"
#include "views/tools_view.h"

namespace tessarin {

// The ports function moves into the builder and is called again for each build; an empty one gives
// default ports.
void installProfilesPage(std::function<ProfilesViewPorts()> ports) {
    setPageBuilder(PageLabel::profiles, [ports = std::move(ports)]() -> QWidget* {
        return new ProfilesView(*globalState().container.get(), ports ? ports() : ProfilesViewPorts{});
    });
}

void installProxiesPage() {
    setPageBuilder(PageLabel::proxies, []() -> QWidget* { return new ProxiesView(globalState().container.get()); });
}

void installDashboardPage() {
    setPageBuilder(PageLabel::dashboard, []() -> QWidget* { return new DashboardView(*globalState().container.get()); });
}

void installLogsPage() {
    setPageBuilder(PageLabel::logs, []() -> QWidget* { return new LogsView(*globalState().container.get()); });
}

void installCorePages() {
    setPageBuilder(PageLabel::connections, []() -> QWidget* { return new ConnectionsView(*globalState().container.get()); });
    setPageBuilder(PageLabel::requests, []() -> QWidget* { return new RequestsView(*globalState().container.get()); });
    setPageBuilder(PageLabel::resources, []() -> QWidget* { return new ResourcesView(*globalState().container.get()); });
}

void installToolsPage() {
    setPageBuilder(PageLabel::tools, []() -> QWidget* { return new ToolsView(*globalState().container.get()); });
}

void clearStandardPages() {
    // A label added to an installer above belongs in this list too, or its builder stays
    // registered.
    for (const PageLabel label : {PageLabel::dashboard, PageLabel::proxies, PageLabel::profiles, PageLabel::logs, PageLabel::tools,
                                    PageLabel::connections, PageLabel::requests, PageLabel::resources}) setPageBuilder(label, {});
}

}  // namespace tessarin
