#pragma once

// The one place where the account page's entries open the pages and flows
// that other service screens provide. Each entry is one case of
// openServicePage; until its screen exists an entry pushes a placeholder
// page titled with the entry's text, and the screen's own work replaces
// that case (a page to push, or a dialog to show).
//
//   openServicePage(this, ServicePage::wallet, ports);
//   openServicePage(this, ServicePage::overwrite, ports, profileId);

#include <cstdint>
#include <optional>

#include <QString>

class QWidget;

namespace tessarin {

struct ServiceViewPorts;

enum class ServicePage {
    orders,        // "订单记录"
    traffic,       // "流量明细"
    tickets,       // "我的工单"
    wallet,        // "我的钱包"
    invite,        // "邀请管理"
    giftCard,      // "礼品卡兑换"
    trafficReset,  // "流量重置"
    tools,         // "工具箱"
    overwrite,     // "自定义覆写", for one profile
};

// The entry's text, as the account page shows it.
[[nodiscard]] QString servicePageTitle(ServicePage page);

// Opens the entry over `from`'s navigator. `profileId` is the profile of
// the override editor; the other entries ignore it.
void openServicePage(QWidget* from, ServicePage page, ServiceViewPorts& ports,
                     std::optional<std::int64_t> profileId = std::nullopt);

// The standard pages pushed from the service pages match them: the page
// background of their frame becomes the service palette's.
QWidget* onServicePageBackground(QWidget* page);

}  // namespace tessarin
