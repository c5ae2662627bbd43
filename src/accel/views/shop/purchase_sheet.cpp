/*
 * Sells one period of one plan: the sheet shows the price, checks a coupon, offers the panel's
 * payment methods, then saves the order and asks for its payment address. Handlers change a few
 * flags and optionals, such as couponInfo_, error_ and isSubmitting_, and then call refresh, which
 * turns them into texts, boxes and enabled buttons. Paying takes two requests, submitAndPay for
 * the trade number and checkout for the address, with isSubmitting_ held across both. On success
 * the sheet closes and the waiting dialog takes over; on failure it stays open with the error and
 * can be submitted again.
 */
#include "accel/views/shop/purchase_sheet.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "widgets/bottom_sheet.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {

namespace purchase {

// Works in cents. Type 1 takes value off as an amount, type 2 takes value per cent off, and any
// other or absent type leaves the price as it is.
std::int64_t discountedPrice(std::int64_t price, const std::optional<ApiJson>& coupon) {
    if (!coupon) return price;
    const ApiJson* type = panelread::field(*coupon, "type");
    // The type is compared as a double before the cast, so 1.5 or a huge number falls to 0 and the
    // cast to int is never out of range.
    const int kind = type && type->is_number() && (type->get<double>() == 1.0 || type->get<double>() == 2.0)
                         ? int(type->get<double>())
                         : 0;
    // A value that is not a number takes nothing off.
    const __int128 value = panelread::intField(*coupon, "value").value_or(0);
    // The sums run in 128 bits because a large price times a percentage can pass 64 bits before
    // the division brings it back.
    const __int128 full = price;
    __int128 result = full;
    if (kind == 1) {
        result = full - value;
    } else if (kind == 2) {
        // A price of 1990 with 25 per cent off gives 1990 * 75 = 149250, so result is 1492 and
        // rest 50, which rounds up to 1493. The remainder takes the sign of scaled, hence the
        // second branch for negative amounts.
        const __int128 scaled = full * (100 - value);
        result = scaled / 100;
        const __int128 rest = scaled % 100;
        // Halves away from zero.
        if (rest * 2 >= 100) ++result;
        else if (rest * 2 <= -100) --result;
    }
    // What is shown stays within 0..price, also for a percentage above 100
    // or below 0.
    const __int128 low = std::min<__int128>(0, full);
    // Taking both bounds against 0 keeps them in order for a negative price too, as std::clamp
    // requires. An amount of 3000 off a price of 1999 gives -1001 and is raised to 0; the result
    // also fits 64 bits again because price did.
    const __int128 high = std::max<__int128>(0, full);
    return static_cast<std::int64_t>(std::clamp(result, low, high));
}

}  // namespace purchase

namespace {

using SheetS = PurchaseSheetStyle;

constexpr const char* kCreateOrderFailed = "创建订单失败";
using payment::kPaymentUrlFailed;

QLabel* sheetLabel(const QString& text, int pixelSize, int weight, std::function<QColor()> color) {
    auto* label = new QLabel(text);
    label->setFont(authFont(pixelSize, weight));
    // The plan's name comes from the panel; with QLabel's default format a name holding tags could
    // be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color());
    label->setPalette(palette);
    AppColors::follow(label);
    return label;
}

// The panel's message when it has one, else the fallback.
std::string messageOr(const ApiResponse& response, const char* fallback) {
    return response.message && !response.message->empty() ? *response.message : std::string(fallback);
}

// The green check at the coupon field's end while a coupon is held.
class CheckMark final : public QWidget {
public:
    CheckMark() { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        MaterialIcons::paint(painter, QRectF(rect()), QStringLiteral("check_circle"),
                             QColor::fromRgba(AppColors::kSuccessGreen));
    }
};

}  // namespace

PurchaseSheet::PurchaseSheet(ServiceViewPorts& ports, PurchaseOrder order, QWidget* parent)
    : QWidget(parent), ports_(ports), order_(std::move(order)) {
    // A price that does not read as cents shows as 0. The order is saved by plan id and period
    // key, so this number is for display only.
    price_ = panelread::centsOf(order_.price).value_or(0);
    // refresh calls formatPrice without a test, and an empty std::function throws when called, so
    // the default must be in place before the first refresh.
    if (!order_.formatPrice) order_.formatPrice = [](std::int64_t cents) { return formatMoney(cents); };

    auto* column = new QVBoxLayout(this);
    // The handle at the top is painted by paintServiceSheet, not laid out, so the top margin
    // leaves room for it.
    column->setContentsMargins(SheetS::paddingX, SheetS::paddingTop + SheetS::handle.height() + SheetS::gap,
                               SheetS::paddingX, SheetS::paddingBottom);
    column->setSpacing(SheetS::gap);

    // The head: plan and period on the left, the prices on the right.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(serviceHeadTile(QStringLiteral("shopping_cart")), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    const auto name = panelread::textField(order_.plan, "name");
    title_ = sheetLabel(name ? QString::fromStdString(*name) : QStringLiteral("套餐"), 17, 700, AppColors::textPrimary);
    title_->setWordWrap(true);
    period_ = sheetLabel(order_.periodKey == "onetime_price" ? QStringLiteral("永久有效") : order_.periodLabel, 13, 400,
                         AppColors::textSecondary);
    names->addWidget(title_);
    names->addWidget(period_);
    names->addStretch(1);
    head->addLayout(names, 1);
    auto* prices = new QVBoxLayout;
    prices->setSpacing(0);
    struck_ = sheetLabel(QString(), 13, 400, AppColors::textTertiary);
    QFont struckFont = struck_->font();
    struckFont.setStrikeOut(true);
    struck_->setFont(struckFont);
    struck_->setAlignment(Qt::AlignRight);
    priceLabel_ = sheetLabel(QString(), 24, 800, AppColors::textPrimary);
    priceLabel_->setAlignment(Qt::AlignRight);
    prices->addWidget(struck_, 0, Qt::AlignRight);
    prices->addWidget(priceLabel_, 0, Qt::AlignRight);
    prices->addStretch(1);
    head->addLayout(prices);
    column->addLayout(head);

    // The coupon.
    column->addWidget(sheetLabel(QStringLiteral("优惠券"), 14, 600, AppColors::textPrimary));
    auto* couponRow = new QHBoxLayout;
    couponRow->setSpacing(SheetS::smallGap);
    coupon_ = new AuthInput(QStringLiteral("输入优惠券码"), QString());
    // The validator ignores the typed text and returns the outcome of the last check; calling
    // validate() in refresh is how couponError_ reaches the field.
    coupon_->setValidator([this](const QString&) { return couponError_; });
    couponCheck_ = new CheckMark;
    coupon_->setTrailingWidget(couponCheck_);
    couponRow->addWidget(coupon_, 1, Qt::AlignTop);
    verify_ = new ServiceButton(QStringLiteral("验证"), ServiceButton::Look::outlined);
    verify_->setObjectName(QStringLiteral("verify"));
    verify_->setFixedHeight(56);
    couponRow->addWidget(verify_, 0, Qt::AlignTop);
    column->addLayout(couponRow);
    connect(verify_, &QAbstractButton::clicked, this, [this] { verifyCoupon(); });
    connect(coupon_, &TextField::submitted, this, [this] { verifyCoupon(); });
    // An edit drops the accepted coupon: only a checked code is ever sent.
    connect(coupon_->lineEdit(), &QLineEdit::textChanged, this, [this] {
        // With no coupon held the price cannot change, so ordinary typing needs no refresh.
        if (!couponInfo_) return;
        couponInfo_.reset();
        refresh();
    });

    couponBox_ = new ServiceNoteBox(QStringLiteral("local_offer"),
                                    {[] { return AppColors::greenBg(AppColors::isDark() ? 0.16 : 0.1); },
                                     [] { return QColor::fromRgba(AppColors::kGreen); },
                                     {}});
    column->addWidget(couponBox_);

    // The payment methods.
    column->addWidget(sheetLabel(QStringLiteral("支付方式"), 14, 600, AppColors::textPrimary));
    methodsArea_ = new QWidget;
    auto* methodsColumn = new QVBoxLayout(methodsArea_);
    methodsColumn->setContentsMargins(0, 0, 0, 0);
    loading_ = sheetLabel(QStringLiteral("加载中..."), 14, 400, AppColors::textSecondary);
    methodsColumn->addWidget(loading_);
    column->addWidget(methodsArea_);

    errorBox_ = new ServiceNoteBox(QStringLiteral("error_outline"),
                                   {[] {
                                        QColor fill = QColor::fromRgba(AppColors::kFailureRed);
                                        fill.setAlphaF(0.1f);
                                        return fill;
                                    },
                                    [] { return QColor::fromRgba(AppColors::kFailureRed); },
                                    {}});
    column->addWidget(errorBox_);

    pay_ = new ServiceButton(QStringLiteral("确认支付"), ServiceButton::Look::filled);
    pay_->setObjectName(QStringLiteral("pay"));
    pay_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pay_->setFixedHeight(48);
    pay_->setFillColor([this] { return pay_->isEnabled() ? AppColors::primaryAction() : AppColors::textTertiary(); });
    connect(pay_, &QAbstractButton::clicked, this, [this] { submitAndPay(); });
    column->addWidget(pay_);

    // The first refresh gives the sheet a complete state with the pay button off, since choice_ is
    // still null; the methods are asked for after that.
    refresh();
    loadPaymentMethods();
}

PurchaseSheet::~PurchaseSheet() = default;

std::int64_t PurchaseSheet::planId() const { return panelread::intField(order_.plan, "id").value_or(0); }
QString PurchaseSheet::money(std::int64_t cents) const { return order_.formatPrice(cents); }
std::int64_t PurchaseSheet::shownPrice() const { return purchase::discountedPrice(price_, couponInfo_); }
QString PurchaseSheet::priceText() const { return priceLabel_->text(); }
// refresh fills this label even while it is hidden, so the hidden flag, not the text, tells
// whether a struck price is on show.
QString PurchaseSheet::struckPriceText() const { return struck_->isHidden() ? QString() : struck_->text(); }
QString PurchaseSheet::periodText() const { return period_->text(); }
QString PurchaseSheet::titleText() const { return title_->text(); }
QString PurchaseSheet::couponBoxText() const { return couponBox_->isHidden() ? QString() : couponBox_->text(); }
// choice_ doubles as the loading flag: it stays null until a usable list arrives, so this is still
// true after a failed load.
bool PurchaseSheet::methodsLoading() const { return !choice_; }

// A failure is only written to the console. The sheet keeps its loading text, and without choice_
// the pay button stays off.
void PurchaseSheet::loadPaymentMethods() {
    const auto failed = [](const char* what) { consoleLine(std::string("[购买] 加载支付方式异常: ") + what); };
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(ports_.api).paymentMethods();
    } catch (const std::exception& error) {
        failed(error.what());
        return;
    }
    whenFinished(answer, this, [this, failed](QFuture<ApiResponse> done) {
        try {
            // result() rethrows the exception of a failed request, so the catches below cover the
            // request as well as the handling of its answer.
            applyMethodsAnswer(done.result());
        } catch (const std::exception& error) {
            failed(error.what());
        } catch (...) {
            failed("unknown error");
        }
    });
}

void PurchaseSheet::applyMethodsAnswer(const ApiResponse& response) {
    // Anything but a non-empty list leaves "加载中..." and no method; the
    // methods load once.
    if (choice_ || !response.success || !response.data.is_array() || response.data.empty()) return;
    // Created without a parent; adding it to the layout below makes it a child of methodsArea_,
    // which then owns it.
    choice_ = new PaymentMethodChoice(response.data, PaymentMethodOption::Look::chip);
    choice_->setOnChoose([this](std::optional<std::int64_t>) { refresh(); });
    loading_->hide();
    methodsArea_->layout()->addWidget(choice_);
    refresh();
}

// Reached from the button and from the field's submitted signal, so the guard stops a second check
// and one during a submission.
void PurchaseSheet::verifyCoupon() {
    if (isVerifying_ || isSubmitting_) return;
    const QString code = coupon_->text().trimmed();
    if (code.isEmpty()) {
        couponError_ = QStringLiteral("请输入优惠券码");
        couponInfo_.reset();
        refresh();
        return;
    }
    // An accepted coupon is not dropped here: checking the same code again keeps the discount on
    // show until the answer replaces or removes it.
    isVerifying_ = true;
    couponError_.reset();
    refresh();
    // For the ends without a usable answer: a throw while asking, and an exception from the
    // answer. Like applyCouponAnswer it must clear isVerifying_, or the field would stay locked.
    const auto finish = [this](std::optional<ApiJson> coupon, std::optional<QString> error) {
        couponInfo_ = std::move(coupon);
        couponError_ = std::move(error);
        isVerifying_ = false;
        refresh();
    };
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(ports_.api).checkCoupon(code.toStdString(), planId());
    } catch (...) {
        finish(std::nullopt, QStringLiteral("验证失败"));
        return;
    }
    whenFinished(answer, this, [this, finish](QFuture<ApiResponse> done) {
        try {
            applyCouponAnswer(done.result());
        } catch (...) {
            finish(std::nullopt, QStringLiteral("验证失败"));
        }
    });
}

// The coupon object is kept whole because discountedPrice reads its type and value and refresh its
// name. A success whose data is not an object counts as refused.
void PurchaseSheet::applyCouponAnswer(const ApiResponse& response) {
    isVerifying_ = false;
    if (response.success && response.data.is_object()) {
        couponInfo_ = response.data;
        couponError_.reset();
    } else {
        couponInfo_.reset();
        couponError_ = QString::fromStdString(messageOr(response, "优惠券无效"));
    }
    refresh();
}

void PurchaseSheet::submitAndPay() {
    // The test of choice_ also protects the next line, as the pointer is null until the methods
    // have arrived.
    if (isSubmitting_ || !choice_) return;
    const auto method = choice_->selected();
    if (!method) {
        error_ = QStringLiteral("请选择支付方式");
        refresh();
        return;
    }
    // Set before the request goes out, so that refresh locks the coupon field, the methods and the
    // pay button, and a second tap returns at the top.
    isSubmitting_ = true;
    error_.reset();
    refresh();
    // The coupon goes only as it was accepted (an edit has dropped it).
    std::optional<std::string> couponCode;
    // Trimmed the same way as in verifyCoupon, so the order carries the code that was checked.
    if (couponInfo_) couponCode = coupon_->text().trimmed().toStdString();
    QFuture<ApiResponse> saved;
    try {
        saved = PanelEndpoints(ports_.api).savePlanOrder(planId(), order_.periodKey, couponCode);
    } catch (const std::exception& error) {
        return failSubmission(error.what());
    }
    // The method is fixed at the tap and carried through both requests, so checkout does not read
    // the choice again.
    const std::int64_t methodId = *method;
    whenFinished(saved, this, [this, methodId](QFuture<ApiResponse> done) {
        // A sheet closed meanwhile goes no further.
        if (!isRouteOpen(this)) return;
        try {
            const ApiResponse response = done.result();
            const auto tradeNo = response.success ? panelread::tradeNoOf(response.data) : std::nullopt;
            // A refusal and a success without a trade number both become an exception, so that one
            // catch ends the submission.
            if (!tradeNo) throw ApiException(panelread::refusalOr(response, kCreateOrderFailed));
            checkout(*tradeNo, methodId);
        } catch (const std::exception& error) {
            failSubmission(error.what());
        }
    });
}

// The second request, for the order just saved. A throw while it is being made is not caught here
// but by the answer handler in submitAndPay, which calls this inside its try block and reports it
// through failSubmission.
void PurchaseSheet::checkout(const std::string& tradeNo, std::int64_t method) {
    QFuture<ApiResponse> answer = PanelEndpoints(ports_.api).checkout(tradeNo, method);
    whenFinished(answer, this, [this, tradeNo](QFuture<ApiResponse> done) {
        if (!isRouteOpen(this)) return;
        try {
            const ApiResponse response = done.result();
            const auto url = response.success ? panelread::extractPaymentUrl(response.data) : std::nullopt;
            if (!url) throw ApiException(panelread::refusalOr(response, kPaymentUrlFailed));
            isSubmitting_ = false;
            refresh();
            // The dialog opens from the sheet's place, just after it closes.
            ServiceViewPorts& ports = ports_;
            // The navigator is looked up while the sheet is still in place, and the ports are
            // taken out of the member, so that nothing after closeRouteOf reads the sheet. The
            // guarded pointer covers a navigator that is gone by then.
            QPointer<Navigator> root = Navigator::rootOf(this);
            closeRouteOf(this);
            if (root) showPaymentWaitingDialog(root, ports, PaymentVariant::purchase, {tradeNo, *url, nullptr});
        } catch (const std::exception& error) {
            failSubmission(error.what());
        }
    });
}

// Ends a submission that failed at either request. The coupon and the method stay as chosen, and
// another tap on pay starts again with saving an order.
void PurchaseSheet::failSubmission(const std::string& text) {
    error_ = QStringLiteral("支付失败: ") + QString::fromStdString(text);
    isSubmitting_ = false;
    refresh();
}

// Rebuilds the sheet's state from the fields in one go, so a handler need not know which widgets
// its change touches. It may run at any time after construction of the widgets, also before the
// methods are there.
void PurchaseSheet::refresh() {
    const std::int64_t shown = shownPrice();
    priceLabel_->setText(money(shown));
    struck_->setText(money(price_));
    // The full price appears struck only when the coupon really lowers it; a coupon of another
    // type leaves shown equal to price_, and one price is enough.
    struck_->setVisible(couponInfo_ && shown < price_);
    if (couponInfo_) {
        const auto name = panelread::textField(*couponInfo_, "name");
        couponBox_->setText(name && !name->empty() ? QString::fromStdString(*name) : QStringLiteral("优惠券已应用"));
    }
    couponBox_->setVisible(couponInfo_.has_value());
    couponCheck_->setVisible(couponInfo_.has_value());
    if (couponError_) coupon_->validate();
    else coupon_->clearError();
    // The field is locked during a check so that its text cannot drift from the code being
    // checked: submitAndPay later reads the code from here.
    coupon_->setEnabled(!isVerifying_ && !isSubmitting_);
    verify_->setBusy(isVerifying_);
    verify_->setEnabled(!isSubmitting_);
    if (choice_) choice_->setLocked(isSubmitting_);
    errorBox_->setText(error_.value_or(QString()));
    errorBox_->setVisible(error_.has_value());
    pay_->setBusy(isSubmitting_);
    // A loaded list is enough to enable paying, even with no method picked; submitAndPay then asks
    // for one with an error text.
    pay_->setEnabled(!isSubmitting_ && choice_);
    update();
}

// Paints the sheet's surface and handle on the widget given. Call it from that widget's
// paintEvent, since Qt allows painting on a widget only there.
void paintServiceSheet(QWidget* sheet) {
    QPainter painter(sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = SheetS::topRadius;
    QPainterPath path;
    // The rectangle reaches r below the sheet, so its lower round corners fall outside the widget
    // and only the top ones are seen.
    path.addRoundedRect(QRectF(sheet->rect()).adjusted(0, 0, 0, r), r, r);
    painter.fillPath(path, AppColors::surface());
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::border());
    const QRectF handle((sheet->width() - SheetS::handle.width()) / 2.0, SheetS::paddingTop, SheetS::handle.width(),
                        SheetS::handle.height());
    painter.drawRoundedRect(handle, 2, 2);
}

void PurchaseSheet::paintEvent(QPaintEvent*) { paintServiceSheet(this); }

// Returns null and makes nothing when there is no navigator for context. Otherwise the sheet is
// made without a parent and handed to the route, so the caller should not delete the returned
// pointer.
PurchaseSheet* showPurchaseSheet(QWidget* context, ServiceViewPorts& ports, PurchaseOrder order) {
    Navigator* root = Navigator::rootOf(context);
    if (!root) return nullptr;
    auto* sheet = new PurchaseSheet(ports, std::move(order));
    // The transparent colour leaves the round top corners clear, as the sheet paints its own
    // surface.
    root->pushRoute(std::make_unique<ModalBottomSheetRoute>(
        sheet, ModalBottomSheetRoute::Options{true, QColor(Qt::transparent)}));
    return sheet;
}

}  // namespace tessarin
