// The wallet with the demo's figures, its custom amount dialog, the deposit
// order page and the gift card dialog while it redeems. No panel runs here:
// the pages show the answers they are handed.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/wallet/deposit_order_page.h"
#include "accel/views/wallet/gift_card_dialog.h"
#include "accel/views/wallet/wallet_view.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tessarin::gallery {

// The window has no parent, so it belongs to the caller. Unlike the page, the figures come last:
// the page must be in the shown window before showData and the dialogs are called on it.
QWidget* buildWalletScene(const SceneContext& context, WalletMoment moment) {
    using namespace std::chrono_literals;
    // A function and not a fixed value: the theme is looked up when the brightness is asked for.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    ServiceViewPorts& ports = serviceScenePorts(context);
    auto* window = new QWidget();
    window->setFixedSize(480, moment == WalletMoment::depositOrder ? 760 : 900);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* page = nullptr;
    if (moment == WalletMoment::depositOrder) {
        DepositOrder order;
        order.tradeNo = "2026121609418302";
        order.amount = 50;
        page = new DepositOrderPage(ports, std::move(order));
    } else {
        page = new WalletView(ports);
    }
    // The page moves under the navigator, but the pointer is kept, as the steps below still fill
    // it.
    layout->addWidget(new Navigator(page));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(100ms);

    // The cast picks the branch by the page's real type and gives null for the order page.
    if (auto* wallet = qobject_cast<WalletView*>(page)) {
        wallet->showData(ApiJson{{"balance", 12345}, {"auto_renewal", 1}}, ApiJson{{"currency_symbol", "¥"}});
        if (moment == WalletMoment::customAmount) {
            (void)wallet->showCustomAmountDialog();
            // The dialog gets time to open before it is looked up. The search starts at the window
            // and takes in everything below it, and the text is set only when a dialog is found.
            context.advance(400ms);
            if (auto* dialog = page->window()->findChild<CustomAmountDialog*>())
                dialog->amountField()->setText(QStringLiteral("88"));
        }
        if (moment == WalletMoment::giftCardBusy) {
            if (GiftCardDialog* dialog = showGiftCardDialog(wallet, ports, {})) {
                context.advance(400ms);
                // The code goes in before the busy state, so the picture shows a filled field in a
                // dialog that is redeeming.
                dialog->codeField()->setText(QStringLiteral("GIFT-5A7C"));
                dialog->showBusy();
            }
        }
    } else if (auto* order = qobject_cast<DepositOrderPage*>(page)) {
        const ApiJson methods = ApiJson::array({ApiJson{{"id", 1}, {"name", "支付宝"}}, ApiJson{{"id", 2}, {"name", "微信支付"}},
                                                ApiJson{{"id", 3}, {"name", "USDT (TRC20)"}}});
        order->showData(ApiJson{{"status", 0}, {"total_amount", 5000}}, methods);
    }
    context.advance(600ms);
    return window;
}

}  // namespace tessarin::gallery
