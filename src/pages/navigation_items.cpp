/*
 * Builds the list of standard navigation pages and gives the fixed label text for each page.
 * Builders registered through setPageBuilder() are kept in a map on the one shared Navigation
 * object, and getOriginalItems() copies them into new items. A builder therefore has to be
 * registered before the list is taken to appear in it. A label without a usable builder gets one
 * that makes a PlaceholderPage.
 */
#include "pages/navigation_items.h"

#include "pages/placeholder_page.h"

namespace tessarin {
namespace {

using NavMode = NavigationItemMode;

NavigationItem item(const std::map<PageLabel, Navigation::PageBuilder>& builders, const char* icon, PageLabel label,
                    std::vector<NavMode> modes, bool keep, std::optional<std::string> description = std::nullopt) {
    NavigationItem out;
    out.icon = icon;
    out.label = label;
    out.description = std::move(description);
    // An entry that holds an empty std::function counts as absent, since calling it would throw.
    if (auto it = builders.find(label); it != builders.end() && it->second)
        out.builder = it->second;
    else
        out.builder = [label]() -> QWidget* { return new PlaceholderPage(label); };
    out.keep = keep;
    out.modes = std::move(modes);
    return out;
}

}  // namespace

QString destinationLabel(PageLabel label) {
    switch (label) {
        case PageLabel::dashboard: return QStringLiteral("仪表盘");
        case PageLabel::proxies: return QStringLiteral("代理");
        case PageLabel::profiles: return QStringLiteral("配置");
        case PageLabel::tools: return QStringLiteral("工具");
        case PageLabel::logs: return QStringLiteral("日志");
        case PageLabel::requests: return QStringLiteral("请求");
        case PageLabel::resources: return QStringLiteral("资源");
        case PageLabel::connections: return QStringLiteral("连接");
        case PageLabel::home: return QStringLiteral("仪表盘");
        case PageLabel::plans: return QStringLiteral("套餐商城");
        case PageLabel::more: return QStringLiteral("更多");
        case PageLabel::profile: return QStringLiteral("用户中心");
    }
    // Reached for a value none of the cases lists; the caller then gets an empty text.
    return {};
}

std::vector<NavigationItem> Navigation::getOriginalItems() const {
    // The order here is the order of the result. The dashboard alone is not kept, and resources
    // alone has a single mode.
    return {
        item(builders_, "space_dashboard", PageLabel::dashboard, {NavMode::mobile, NavMode::desktop}, false),
        item(builders_, "article", PageLabel::proxies, {NavMode::mobile, NavMode::desktop}, true),
        item(builders_, "folder", PageLabel::profiles, {NavMode::mobile, NavMode::desktop}, true),
        item(builders_, "view_timeline", PageLabel::requests, {NavMode::desktop, NavMode::more}, true, "requestsDesc"),
        item(builders_, "ballot", PageLabel::connections, {NavMode::desktop, NavMode::more}, true, "connectionsDesc"),
        item(builders_, "storage", PageLabel::resources, {NavMode::more}, true, "resourcesDesc"),
        item(builders_, "adb", PageLabel::logs, {NavMode::desktop, NavMode::more}, true, "logsDesc"),
        item(builders_, "construction", PageLabel::tools, {NavMode::desktop, NavMode::mobile}, true),
    };
}

// Replaces an earlier builder for the label. Lists already handed out hold their own copies and
// keep the old one.
void Navigation::setPageBuilder(PageLabel label, PageBuilder builder) {
    builders_[label] = std::move(builder);
}

Navigation& navigation() {
    static Navigation instance;
    return instance;
}

}  // namespace tessarin
