// The orders page and the traffic reset's payment sheet in the service
// palette. No panel runs here: the list is handed in as a load leaves it.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/orders/reset_traffic.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>

namespace tessarin::gallery {
namespace {

// Builds the orders page or the traffic reset's payment sheet in an off-screen window and returns
// that window to the caller. The moment first decides which page goes into the Navigator; once the
// window is laid out, the page is filled with sample orders, or the sheet is opened over a plain
// background. The data comes after the first clock step, and a second step lets the result settle.
class ScenePage final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::pageBg()); }
};

// Creation times count back from now, so the ages stay the same whenever the scene is built: 14
// days ago is now minus 1,209,600 seconds. The list runs from newest to oldest and shows each
// status from 0 to 4 once. Amounts are in cents, so 3999 stands for 39.99.
ApiJson sampleOrders() {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const auto order = [now](int status, int type, const char* plan, std::int64_t cents, const char* tradeNo, int daysAgo) {
        return ApiJson{{"status", status},        {"type", type},
                       {"plan", {{"name", plan}}}, {"trade_no", tradeNo},
                       {"total_amount", cents},   {"created_at", now - daysAgo * 86400}};
    };
    return ApiJson::array({order(0, 1, "高级套餐", 3999, "2026121523100082736451", 0),
                           order(1, 4, "标准套餐", 999, "2026121409551200018", 1),
                           order(3, 2, "标准套餐 · 年付特惠版本含全部线路与流媒体解锁", 17999, "2026120118230099", 14),
                           order(2, 1, "试用套餐", 500, "2026112020000011", 25),
                           order(4, 3, "高级套餐", 5499, "2026110108000042", 44)});
}

}  // namespace

QWidget* buildOrdersScene(const SceneContext& context, OrdersMoment moment) {
    using namespace std::chrono_literals;
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    ServiceViewPorts& ports = serviceScenePorts(context);
    const bool sheet = moment == OrdersMoment::resetPending || moment == OrdersMoment::resetAmount;
    // The cast gives both arms of the conditional a common type, as the two page classes do not
    // convert to each other.
    QWidget* page = sheet ? static_cast<QWidget*>(new ScenePage) : new OrdersView(ports);
    auto* navigator = new Navigator(page);
    auto* window = new QWidget();
    window->setFixedSize(480, sheet ? 760 : 900);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(100ms);
    // A null cast means the plain page was built, which happens just for the two reset moments.
    if (auto* orders = qobject_cast<OrdersView*>(page)) {
        orders->showOrders(moment == OrdersMoment::empty ? ApiJson::array() : sampleOrders());
        // The trade number is that of the first sample order, so the list has to be handed in
        // first and the two literals kept equal.
        if (moment == OrdersMoment::cancelConfirm) orders->cancelOrder("2026121523100082736451");
    } else {
        // The fourth method has an id but no name, to show how the sheet copes with that. Only
        // resetAmount passes an amount; resetPending passes an empty ApiJson.
        const ApiJson methods = ApiJson::array({ApiJson{{"id", 1}, {"name", "支付宝"}}, ApiJson{{"id", 2}, {"name", "微信支付"}},
                                                ApiJson{{"id", 3}, {"name", "USDT (TRC20)"}}, ApiJson{{"id", 4}}});
        (void)showResetTrafficPaymentSheet(
            page, ports,
            {"2026121523100082736451", moment == OrdersMoment::resetAmount ? ApiJson(999) : ApiJson(), methods, {}});
    }
    context.advance(600ms);
    return window;
}

}  // namespace tessarin::gallery
