/*
 * Turns a service page id into a screen and pushes it on the navigator found from the calling
 * widget. The tools page gets a real view on the service background, while the other ids get a
 * placeholder that carries the id's title. Control runs one way: pick and build the widget, colour
 * it if needed, then push it once at the end.
 */
#include "accel/views/service_pages.h"

#include "accel/views/app_colors.h"
#include "accel/views/service_ports.h"
#include "pages/back_handling.h"
#include "pages/placeholder_page.h"
#include "pages/scaffold.h"
#include "views/tools_view.h"

#include <QVariant>

namespace tessarin {

QString servicePageTitle(ServicePage page) {
    switch (page) {
        case ServicePage::orders: return QStringLiteral("订单记录");
        case ServicePage::traffic: return QStringLiteral("流量明细");
        case ServicePage::tickets: return QStringLiteral("我的工单");
        case ServicePage::wallet: return QStringLiteral("我的钱包");
        case ServicePage::invite: return QStringLiteral("邀请管理");
        case ServicePage::giftCard: return QStringLiteral("礼品卡兑换");
        case ServicePage::trafficReset: return QStringLiteral("流量重置");
        case ServicePage::tools: return QStringLiteral("工具箱");
        case ServicePage::overwrite: return QStringLiteral("自定义覆写");
    }
    // Reached only by a value outside the cases above, which yields a null string. With no default
    // case, a compiler that checks enum switches can report a page added without a title.
    return {};
}

QWidget* onServicePageBackground(QWidget* page) {
    CommonScaffold* scaffold = qobject_cast<CommonScaffold*>(page);
    // findChild looks at descendants and not at the page itself, so the cast has to come first.
    // The page must not be null; one without a scaffold comes back unchanged.
    if (!scaffold) scaffold = page->findChild<CommonScaffold*>();
    // Passed as a function, so the colour is read whenever the scaffold calls it and is not fixed
    // here.
    if (scaffold) scaffold->setBackground([] { return AppColors::pageBg(); });
    return page;
}

void openServicePage(QWidget* from, ServicePage page, ServiceViewPorts& ports,
                     std::optional<std::int64_t> profileId) {
    QWidget* built = nullptr;
    switch (page) {
        // Each screen's own work replaces its case here.
        case ServicePage::orders:
        case ServicePage::traffic:
        case ServicePage::tickets:
        case ServicePage::wallet:
        case ServicePage::invite:
        case ServicePage::giftCard:
        case ServicePage::trafficReset:
            built = new PlaceholderSubPage(servicePageTitle(page));
            break;
        case ServicePage::tools:
            built = onServicePageBackground(new ToolsView(ports.container));
            break;
        case ServicePage::overwrite:
            // The override editor of `profileId` once it exists, on the
            // service background as the tools page.
            (void)profileId;
            built = new PlaceholderSubPage(servicePageTitle(page));
            break;
    }
    // Stays null only for a value no case handles, and then nothing is pushed. The page's result
    // is dropped.
    if (built) (void)BaseNavigator::push<QVariant>(from, built);
}

}  // namespace tessarin
