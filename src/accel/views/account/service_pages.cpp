/*
 * Turns an entry of the account page into something on screen: a page pushed over the calling
 * widget, or a flow with its own dialog. openServicePage builds the widget of the chosen entry in
 * its switch and pushes it once at the end. The two dialog entries leave that pointer empty and
 * hand over a callback that reloads the account page instead. The tools page and the override
 * editor pass through onServicePageBackground first, so their frame has the service colour before
 * they are pushed.
 */
#include "accel/views/account/service_pages.h"

#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/account/traffic_view.h"
#include "accel/views/invite/invite_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/orders/reset_traffic.h"
#include "accel/views/support/tickets_view.h"
#include "accel/views/wallet/gift_card_dialog.h"
#include "accel/views/wallet/wallet_view.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "views/profiles/overwrite/overwrite_view.h"
#include "views/tools_view.h"

#include <QPointer>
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
    // Reached only by a value outside the enum; without a default label the compiler can warn
    // about an entry that has no title.
    return {};
}

// The page may be the scaffold itself or hold one somewhere below it; a page with neither comes
// back unchanged. `page` must not be null, as its children are searched.
QWidget* onServicePageBackground(QWidget* page) {
    CommonScaffold* scaffold = qobject_cast<CommonScaffold*>(page);
    if (!scaffold) scaffold = page->findChild<CommonScaffold*>();
    if (scaffold) scaffold->setBackground([] { return AppColors::pageBg(); });
    return page;
}

void openServicePage(QWidget* from, ServicePage page, ServiceViewPorts& ports,
                     std::optional<std::int64_t> profileId) {
    QWidget* built = nullptr;
    switch (page) {
        // Each screen's own work replaces its case here.
        case ServicePage::orders:
            built = new OrdersView(ports);
            break;
        case ServicePage::trafficReset: {
            // A flow over the account page, no page of its own.
            QPointer<ProfileView> account = qobject_cast<ProfileView*>(from);
            // The callback can run after the account page is gone, hence the guarded pointer. In
            // that case, or when `from` is another kind of widget, the flow gets a finished future
            // and has no reload to wait for.
            showResetTrafficConfirmDialog(from, ports, ports.usage.data(), [account] {
                return account ? account->loadUserData() : QtFuture::makeReadyFuture();
            });
            break;
        }
        case ServicePage::traffic:
            built = new TrafficView(ports);
            break;
        case ServicePage::tickets:
            built = new TicketsView(ports);
            break;
        case ServicePage::wallet: built = new WalletView(ports); break;
        case ServicePage::giftCard: {
            // A dialog over the account page, which a success reloads.
            QPointer<ProfileView> account = qobject_cast<ProfileView*>(from);
            (void)showGiftCardDialog(from, ports, [account] {
                if (account) (void)account->loadUserData();
            });
            break;
        }
        case ServicePage::invite: built = new InviteView(ports); break;
        case ServicePage::tools:
            built = onServicePageBackground(new ToolsView(ports.container));
            break;
        case ServicePage::overwrite:
            // The override editor of the profile, on the service background
            // as the tools page.
            if (profileId) built = onServicePageBackground(new OverwriteView(ports.container, *profileId));
            break;
    }
    // Still null after the dialog entries, and for the override editor without a profile id; then
    // nothing is pushed.
    if (built) (void)BaseNavigator::push<QVariant>(from, built);
}

}  // namespace tessarin
