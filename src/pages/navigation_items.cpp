#include "pages/navigation_items.h"

#include "pages/placeholder_page.h"

#include <map>

namespace tessarin {
namespace {

using NavMode = NavigationItemMode;

std::map<PageLabel, PageBuilder>& pageBuilders() {
    static std::map<PageLabel, PageBuilder> builders;
    return builders;
}

NavigationItem item(const char* icon, PageLabel label, std::vector<NavMode> modes, bool keep,
                    std::optional<std::string> description = std::nullopt) {
    NavigationItem out;
    out.icon = icon;
    out.label = label;
    out.description = std::move(description);
    out.builder = [label]() -> QWidget* {
        const auto found = pageBuilders().find(label);
        if (found != pageBuilders().end()) return found->second();
        return new PlaceholderPage(label);
    };
    out.keep = keep;
    out.modes = std::move(modes);
    return out;
}

}  // namespace

void setPageBuilder(PageLabel label, PageBuilder builder) {
    if (builder) pageBuilders()[label] = std::move(builder);
    else pageBuilders().erase(label);
}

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
    return {};
}

std::vector<NavigationItem> Navigation::getOriginalItems() const {
    return {
        item("space_dashboard", PageLabel::dashboard, {NavMode::mobile, NavMode::desktop}, false),
        item("article", PageLabel::proxies, {NavMode::mobile, NavMode::desktop}, true),
        item("folder", PageLabel::profiles, {NavMode::mobile, NavMode::desktop}, true),
        item("view_timeline", PageLabel::requests, {NavMode::desktop, NavMode::more}, true, "requestsDesc"),
        item("ballot", PageLabel::connections, {NavMode::desktop, NavMode::more}, true, "connectionsDesc"),
        item("storage", PageLabel::resources, {NavMode::more}, true, "resourcesDesc"),
        item("adb", PageLabel::logs, {NavMode::desktop, NavMode::more}, true, "logsDesc"),
        item("construction", PageLabel::tools, {NavMode::desktop, NavMode::mobile}, true),
    };
}

Navigation& navigation() {
    static Navigation instance;
    return instance;
}

}  // namespace tessarin
