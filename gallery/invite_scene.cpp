// The invitation page with the demo's figures (overview, records with more
// to load, withdrawal closed) and its two commission dialogs. No panel runs
// here: the page shows the answers it is handed.
#include "accel/views/invite/invite_view.h"
#include "accel/views/kit/app_colors.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>

namespace tessarin::gallery {

QWidget* buildInviteScene(const SceneContext& context, InviteMoment moment) {
    // Brightness is handed over as a function, so it is read from the current theme when asked
    // for. It is set before the page is built.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    ServiceViewPorts& ports = serviceScenePorts(context);
    auto* window = new QWidget();
    window->setFixedSize(480, 900);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new InviteView(ports);
    layout->addWidget(new Navigator(page));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(100));

    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    ApiJson records = ApiJson::array();
    // Ten rows, each a day older than the one before. Row 2, for example, has an order amount of
    // 3999 and a commission of 399. Row 3 has a zero commission and row 5 an empty trade number,
    // so both edge cases appear in the list.
    for (int i = 0; i < 10; ++i)
        records.push_back({{"order_amount", 1999 + i * 1000},
                           {"get_amount", i == 3 ? 0 : 199 + i * 100},
                           {"trade_no", i == 5 ? "" : "2026121609" + std::to_string(41830 + i * 7)},
                           {"created_at", now - i * 86400}});
    const ApiJson inviteData = {{"codes", {{{"code", "INVA1B2C3"}, {"pv", 42}}, {{"code", "INVD4E5F6"}, {"pv", 3}}}},
                                {"stat", {8, 12880, 2350, 10, 2500}}};
    const ApiJson config = {{"currency_symbol", "¥"},
                            {"withdraw_methods", {"支付宝", "USDT"}},
                            {"withdraw_close", moment == InviteMoment::closed ? 1 : 0}};
    // The total of 25 against ten rows is what leaves more to load. The tab and the dialogs come
    // after this call, so they open on a page that already has its figures.
    page->showData(inviteData, config, ApiJson{{"total", 25}, {"data", records}});
    if (moment == InviteMoment::records) page->selectTab(1);
    if (moment == InviteMoment::transfer) page->showTransferDialog();
    if (moment == InviteMoment::withdraw) page->showWithdrawDialog();
    context.advance(std::chrono::milliseconds(600));
    return window;
}

}  // namespace tessarin::gallery
