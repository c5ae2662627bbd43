/*
 * Shows one wallet deposit order with its amount, status and payment methods, and starts its
 * payment. The constructor builds a stack of spinner and scrolled content and then starts a load;
 * loadFlow and showData both fill orderDetail_ and paymentMethods_ and end in rebuild, which lays
 * the content out anew from those fields. Pressing the pay button runs payFlow, which asks for a
 * checkout and opens the waiting dialog with the payment URL it gets. When that dialog reports the
 * payment, paid tells the order's owner and closes the page. isPaying_ links the two paths: it
 * blocks a second checkout and locks the method choice, even across a rebuild.
 */
#include "accel/views/wallet/deposit_order_page.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "common/async_flow.h"
#include "pages/scaffold.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {

using DepositS = DepositOrderPageStyle;

namespace deposit {

// Without a detail, or without a readable status in it, the order counts as status 0, so the page
// has a text and a colour to show before any answer has come.
std::int64_t statusOf(const std::optional<ApiJson>& detail) {
    return detail ? panelread::intField(*detail, "status").value_or(0) : 0;
}

// Only the cancelled colour differs from the orders pages; the other states share theirs.
QColor statusColor(std::int64_t status) {
    if (status == panelread::cancelled) return QColor::fromRgba(AppColors::kFailureRed);
    return orders::statusColor(status);
}

}  // namespace deposit

namespace {

// The colour is worked out when a row is built, so label colours follow a theme change only with
// the next rebuild.
QColor depositLabelColor() {
    QColor color = currentTheme().colors.onSurface;
    color.setAlphaF(float(DepositS::labelOpacity));
    return color;
}

// A label at the start, its value at the end cut with an ellipsis.
QHBoxLayout* depositInfoRow(const QString& label, const QString& value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(DepositS::rowGap);
    row->addWidget(plainTextLabel(label, authFont(14), depositLabelColor()));
    auto* text = new ServiceElidedText(authFont(14, 600), [] { return currentTheme().colors.onSurface; });
    text->setAlignment(Qt::AlignRight);
    text->setText(value);
    // The stretch of 1 gives the value all the width the label leaves, which right alignment and
    // the ellipsis both work within.
    row->addWidget(text, 1);
    return row;
}

}  // namespace

DepositOrderPage::DepositOrderPage(ServiceViewPorts& ports, DepositOrder order, QWidget* parent)
    : QWidget(parent), ports_(ports), order_(std::move(order)) {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    spinner_ = loadingView();
    stack_->addWidget(spinner_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    // Cards carry their own shadow margin, so it is taken off here to keep the visible card edge
    // at DepositS::margin.
    const int m = DepositS::margin - ServiceCardStyle::shadowMargin;
    row->setContentsMargins(m, m, m, m);
    auto* inner = new QWidget;
    inner->setMaximumWidth(DepositS::maxContentWidth);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(0, 0, 0, 0);
    // Two neighbouring cards each add a shadow margin to the gap: for a gap of 16 and a shadow
    // margin of 4, the spacing would be 8. The gap must be at least twice the shadow margin,
    // because Qt replaces a negative spacing with the style's default.
    column_->setSpacing(DepositS::gap - 2 * ServiceCardStyle::shadowMargin);
    row->addStretch(1);
    // At 100 to 1 the content takes nearly the whole width until it reaches its maximum; beyond
    // that the two equal stretches share the rest and keep it centred.
    row->addWidget(inner, 100);
    row->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    scroll_ = scroll;
    stack_->addWidget(scroll_);

    // Owned by the page until the first build lays it out.
    pay_ = new ServiceButton(QStringLiteral("立即支付"), ServiceButton::Look::filled, this);
    // Until rebuild puts it in a row, the button is a child of the page outside any layout and
    // would otherwise appear over the spinner.
    pay_->hide();
    pay_->setObjectName(QStringLiteral("pay"));
    pay_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pay_->setFixedHeight(DepositS::payHeight);
    // The colour is read from isPaying_ through this function, so a change of the flag needs a
    // repaint, which setPaying asks for.
    pay_->setFillColor([this] { return isPaying_ ? AppColors::border() : AppColors::primaryAction(); });
    connect(pay_, &QAbstractButton::clicked, this, [this] { (void)handlePayment(); });

    ScaffoldOptions options;
    options.title = QStringLiteral("充值订单");
    fillWithServiceScaffold(this, body, std::move(options));
    // Must exist before the load starts, since rebuild raises it and payFlow reports through it.
    snackBars_ = new SnackBarHost(this, ports_.scheduler);
    stack_->setCurrentWidget(spinner_);
    (void)loadData();
}

DepositOrderPage::~DepositOrderPage() = default;

// Prefers the server's total, read in cents, and falls back to the ordered amount in whole units:
// an amount of 50 with no usable total is formatted from 5000 cents.
QString DepositOrderPage::amountText() const {
    const std::string symbol = order_.currencySymbol.value_or("¥");
    const ApiJson* total = orderDetail_ ? panelread::field(*orderDetail_, "total_amount") : nullptr;
    const auto cents = total ? panelread::amountCentsOf(*total, true) : std::nullopt;
    return formatMoney(cents.value_or(order_.amount * 100), symbol);
}

QString DepositOrderPage::statusText() const {
    return QString::fromUtf8(panelread::orderStatusText(deposit::statusOf(orderDetail_)));
}

QColor DepositOrderPage::statusColor() const { return deposit::statusColor(deposit::statusOf(orderDetail_)); }

QFuture<void> DepositOrderPage::loadData() { return asFuture(loadFlow()); }

QCoro::Task<void> DepositOrderPage::loadFlow() {
    const LifetimeGuard alive(this);
    isLoading_ = true;
    stack_->setCurrentWidget(spinner_);
    const PanelEndpoints panel(ports_.api);
    try {
        // Both asked at once, then awaited together.
        QFuture<ApiResponse> detail = panel.orderDetail(order_.tradeNo);
        QFuture<ApiResponse> methods = panel.paymentMethods();
        // The fields are assigned only after both waits, so an exception from either one leaves
        // both as they were.
        const ApiResponse detailAnswer = co_await alive(detail);
        const ApiResponse methodsAnswer = co_await alive(methods);
        // Each answer is checked by itself: a refused or wrongly shaped one keeps the earlier
        // value while the other is still applied.
        if (detailAnswer.success && detailAnswer.data.is_object()) orderDetail_ = detailAnswer.data;
        if (methodsAnswer.success && methodsAnswer.data.is_array()) paymentMethods_ = methodsAnswer.data;
    } catch (const std::exception& error) {
        consoleLine(std::string(deposit::kLoadFailed) + error.what());
    }
    // Reached after a caught failure too, so the spinner gives way to whatever data the page has.
    isLoading_ = false;
    rebuild();
}

// Puts the page in the state of a finished load without a request. Unlike loadFlow it replaces
// both fields outright: a null detail clears the old one, and methods that are not an array become
// an empty list.
void DepositOrderPage::showData(const std::optional<ApiJson>& detail, const ApiJson& methods) {
    orderDetail_ = detail;
    paymentMethods_ = methods.is_array() ? methods : ApiJson::array();
    isLoading_ = false;
    rebuild();
}

void DepositOrderPage::rebuild() {
    // Cards are widgets and are deleted, but the pay button sits in a nested layout whose item has
    // no widget. Deleting that row leaves the button alive, so the same pay_ can go into the new
    // row.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The old choice goes with its card, so the pointer is cleared before anything can use it; it
    // stays null when there are no methods.
    choice_ = nullptr;

    auto* orderCard = new ServiceCard;
    auto* orderColumn = orderCard->column(DepositS::rowGap);
    QLabel* amount = plainTextLabel(amountText(), authFont(DepositS::amountPixelSize, 700), AppColors::textPrimary());
    amount->setAlignment(Qt::AlignCenter);
    orderColumn->addWidget(amount);
    const std::int64_t status = deposit::statusOf(orderDetail_);
    // The status is captured by value, so the tag's colour stays with the status text of this
    // build.
    orderColumn->addWidget(orders::statusTag(statusText(), [status] { return deposit::statusColor(status); }), 0,
                           Qt::AlignHCenter);
    orderColumn->addWidget(new ServiceDivider);
    orderColumn->addLayout(depositInfoRow(QStringLiteral("订单号"), QString::fromStdString(order_.tradeNo)));
    orderColumn->addLayout(depositInfoRow(QStringLiteral("订单类型"), QStringLiteral("账户充值")));
    column_->addWidget(orderCard);

    auto* methodCard = new ServiceCard;
    auto* methodColumn = methodCard->column(DepositS::rowGap);
    if (paymentMethods_.empty()) {
        methodColumn->addWidget(
            plainTextLabel(QString::fromUtf8(deposit::kLoadingMethods), authFont(14), AppColors::textSecondary()), 0,
            Qt::AlignHCenter);
    } else {
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(serviceIcon(QStringLiteral("payment"), [] { return AppColors::textPrimary(); }, 20));
        heading->addWidget(plainTextLabel(QStringLiteral("选择支付方式"), authFont(15, 700), AppColors::textPrimary()), 1);
        methodColumn->addLayout(heading);
        choice_ = new PaymentMethodChoice(paymentMethods_, PaymentMethodOption::Look::tile);
        // A rebuild during a payment makes a new choice, which has to take over the lock.
        choice_->setLocked(isPaying_);
        methodColumn->addWidget(choice_);
    }
    column_->addWidget(methodCard);
    column_->addSpacing(ServiceCardStyle::shadowMargin);
    auto* payRow = new QHBoxLayout;
    // The button lines up with the cards inside their shadow margin.
    payRow->setContentsMargins(ServiceCardStyle::shadowMargin, 0, ServiceCardStyle::shadowMargin, 0);
    payRow->addWidget(pay_);
    // Undoes the constructor's explicit hide(), which would otherwise keep the button hidden
    // inside the layout.
    pay_->show();
    column_->addLayout(payRow);
    // Takes up spare height, so the cards stay at the top of a tall window.
    column_->addStretch(1);
    stack_->setCurrentWidget(scroll_);
    snackBars_->raise();
}

// Sets the flag first, because the button's fill colour reads it on the repaint requested below.
// The choice may be null when no methods are listed.
void DepositOrderPage::setPaying(bool paying) {
    isPaying_ = paying;
    pay_->setBusy(paying);
    if (choice_) choice_->setLocked(paying);
    pay_->update();
}

QFuture<void> DepositOrderPage::handlePayment() { return asFuture(payFlow()); }

QCoro::Task<void> DepositOrderPage::payFlow() {
    const LifetimeGuard alive(this);
    // Drops a second press while a checkout is under way; the flag is set before the first wait,
    // so no other press can slip in between.
    if (isPaying_) co_return;
    // No list of methods and no selected method both end in the same message, and no request is
    // sent.
    const auto method = choice_ ? choice_->selected() : std::nullopt;
    if (!method) {
        snackBars_->showMessage(QString::fromUtf8(deposit::kChooseMethod));
        co_return;
    }
    setPaying(true);
    std::optional<std::string> failure;
    try {
        QFuture<ApiResponse> answer = PanelEndpoints(ports_.api).checkout(order_.tradeNo, *method);
        const ApiResponse response = co_await alive(answer);
        // A successful answer with null data counts as a failure too, since there is nothing to
        // take a URL from.
        if (!response.success || response.data.is_null()) {
            failure = panelread::refusalOr(response, deposit::kPayFailed);
        } else if (const auto url = panelread::extractPaymentUrl(response.data)) {
            // If the page's route has closed meanwhile, no dialog opens and no failure is noted.
            if (isRouteOpen(this)) {
                // The callback may run after the page is gone; the guarded pointer then turns it
                // into a no-op that still returns a finished future.
                QPointer<DepositOrderPage> self(this);
                PaymentWaitRequest request;
                request.tradeNo = order_.tradeNo;
                request.paymentUrl = *url;
                request.onPaid = [self] {
                    if (self) self->paid();
                    return QtFuture::makeReadyFuture();
                };
                (void)showPaymentWaitingDialog(this, ports_, PaymentVariant::deposit, std::move(request));
            }
        } else {
            // The checkout was accepted, but its data held no payment URL.
            failure = payment::kPaymentUrlFailed;
        }
    } catch (const std::exception& error) {
        failure = std::string("支付失败: ") + error.what();
    }
    // Enabled again as soon as the dialog is open, not when it closes.
    setPaying(false);
    // Failures from the answer and from exceptions are gathered and shown here, once the button is
    // usable again and only while the page is still open.
    if (failure && isRouteOpen(this)) snackBars_->showFailure(QString::fromStdString(*failure));
}

void DepositOrderPage::paid() {
    // The wallet's reload starts first; then this page, and only it, closes.
    if (order_.onPaid) order_.onPaid();
    closeRouteOf(this);
}

}  // namespace tessarin
