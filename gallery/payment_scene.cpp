// The payment views in the service palette: the waiting dialog of each
// launcher (waiting and paid), the purchase sheet and the method dialog.
// No panel runs here: the states come from the answers' own handling.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "accel/views/shop/purchase_sheet.h"
#include "platform/recording_url_launcher.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <memory>

namespace tessarin::gallery {
namespace {

// A plain page on the palette's background under the dialogs.
class PaymentPage final : public QWidget {
protected:
    // The colour is asked for at each paint and not stored, so a repaint after a theme change
    // picks up the new one.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::pageBg());
    }
};

// Sets the navigators side by side in one fixed window. The layout reparents each of them to the
// window, so deleting the window frees the whole scene.
QWidget* paymentWindow(const std::vector<QWidget*>& navigators, QSize each) {
    auto* window = new QWidget();
    // The extra pixels are the 1 px gaps of the row: four views of 440 give 4 * 440 + 4 - 1 =
    // 1763, a single view of 480 stays 480. This has to change together with the spacing below.
    window->setFixedSize(each.width() * int(navigators.size()) + int(navigators.size()) - 1, each.height());
    auto* row = new QHBoxLayout(window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    for (QWidget* navigator : navigators) row->addWidget(navigator);
    // Must be set before show(): the window then counts as visible and gets its layout, but
    // nothing appears on the desktop. activate() applies the geometry at once, without waiting for
    // the event loop.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    row->activate();
    return window;
}

ApiResponse answered(ApiJson data) {
    ApiResponse response;
    response.success = true;
    response.data = std::move(data);
    return response;
}

}  // namespace

// Builds one of two kinds of scene. The waiting, paid and no-browser moments put four waiting
// dialogs side by side; the others open the method dialog or the purchase sheet over a single
// page. The returned window has no parent, so the caller owns it.
QWidget* buildPaymentScene(const SceneContext& context, PaymentMoment moment) {
    using namespace std::chrono_literals;
    // The source is a function that reads the current theme when it is called, so the palette does
    // not keep the brightness of the moment this scene was built.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    ServiceViewPorts& ports = serviceScenePorts(context);
    if (moment == PaymentMoment::waiting || moment == PaymentMoment::paid || moment == PaymentMoment::noBrowser) {
        std::vector<QWidget*> navigators;
        std::vector<QWidget*> pages;
        // Each dialog needs a page under a navigator of its own, since all four are open together.
        // The count of 4 and the index are tied to the variants array below: page i shows
        // variants[i].
        for (int i = 0; i < 4; ++i) {
            pages.push_back(new PaymentPage);
            navigators.push_back(new Navigator(pages.back()));
        }
        QWidget* window = paymentWindow(navigators, {440, 620});
        context.advance(100ms);
        std::vector<PaymentWaitingDialog*> dialogs;
        const PaymentVariant variants[] = {PaymentVariant::orders, PaymentVariant::purchase, PaymentVariant::deposit,
                                           PaymentVariant::reset};
        // No browser: the desktop takes no address.
        static RecordingUrlLauncher declining;
        // The launcher and the ports around it are static because the window outlives this call.
        declining.result = false;
        static std::unique_ptr<ServiceViewPorts> noBrowser;
        // The fields are given by position, so the order here has to follow ServiceViewPorts. All
        // but the launcher are taken over from the shared ports.
        noBrowser.reset(new ServiceViewPorts{ports.api, ports.usage, ports.controller, ports.subscriptions, declining,
                                             ports.clipboard, ports.picker, ports.container, ports.scheduler,
                                             ports.images});
        ServiceViewPorts& used = moment == PaymentMoment::noBrowser ? *noBrowser : ports;
        for (int i = 0; i < 4; ++i) {
            dialogs.push_back(showPaymentWaitingDialog(
                pages[std::size_t(i)], used, variants[i],
                {"20261215223001", "https://pay.example.com/pay/20261215223001?token=8f1c2a", {}}));
        }
        context.advance(400ms);
        if (moment == PaymentMoment::paid) {
            // The answer goes in after the opening time above, so every dialog changes from
            // waiting to paid and is not opened in the paid state.
            for (auto* dialog : dialogs) dialog->applyAnswer(answered(ApiJson{{"status", 3}}));
            // Less than the half second after which a paid dialog closes.
            context.advance(100ms);
        }
        return window;
    }
    auto* page = new PaymentPage;
    auto* navigator = new Navigator(page);
    QWidget* window = paymentWindow({navigator}, {480, 860});
    context.advance(100ms);
    // The fourth entry has an id but no name, which brings up the views' handling of a nameless
    // method. The same list serves the dialog and the sheet.
    const ApiJson methods = ApiJson::array({ApiJson{{"id", 1}, {"name", "支付宝"}}, ApiJson{{"id", 2}, {"name", "微信支付"}},
                                            ApiJson{{"id", 3}, {"name", "USDT (TRC20)"}}, ApiJson{{"id", 4}}});
    if (moment == PaymentMoment::methodDialog) {
        (void)showPaymentMethodDialog(page, methods);
    } else {
        const ApiJson plan{{"id", 2}, {"name", "标准套餐"}, {"month_price", 1999}};
        // The period key and the amount repeat what the plan holds under month_price; change the
        // three together.
        PurchaseSheet* sheet = showPurchaseSheet(page, ports, {plan, "month_price", QStringLiteral("月付"), 1999, {}});
        sheet->applyMethodsAnswer(answered(methods));
        if (moment == PaymentMoment::sheetCoupon) {
            // The code is put into the field first, because the answer is applied by hand and
            // carries no code itself. The name 八折优惠 means twenty percent off, in agreement with
            // the value 20.
            sheet->couponField()->lineEdit()->setText(QStringLiteral("SAVE20-A1"));
            sheet->applyCouponAnswer(answered(ApiJson{{"type", 2}, {"value", 20}, {"name", "八折优惠"}}));
        } else {
            sheet->couponField()->lineEdit()->setText(QStringLiteral("EXPIRED-01"));
            // Unlike answered(), success is left unset here, so the refusal rests on the default
            // of ApiResponse.
            ApiResponse refused;
            refused.message = "优惠券已过期";
            sheet->applyCouponAnswer(refused);
            // No panel: the order save fails at once.
            sheet->submitAndPay();
        }
    }
    context.advance(400ms);
    return window;
}

}  // namespace tessarin::gallery
