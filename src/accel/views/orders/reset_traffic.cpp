/*
 * Carries a traffic reset from the account page's button to the payment link. The confirm dialog
 * hands a small Flow value to its callback, and Flow then sends three panel requests in turn, the
 * order's save, the payment methods and the order's detail, each started from the answer before
 * it. What they gather becomes a ResetTrafficOrder for the payment sheet. The sheet sends the
 * checkout, closes itself and passes the order number, the link and the paid callback to the
 * waiting dialog.
 */
#include "accel/views/orders/reset_traffic.h"

#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/subscription/subscription_service.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "common/error_sink.h"
#include "widgets/bottom_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <initializer_list>

namespace tessarin {

namespace {

using ResetS = ResetTrafficSheetStyle;

// An error's text form: ours read "Exception: " and the message.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return ErrorSink::describe(error);
    }
}

void showBar(const QWidget* context, const QString& text, SnackKind kind) {
    // Without a context or a host for it the message is dropped, so a page that is already gone
    // may be passed.
    if (SnackBarHost* host = context ? SnackBarHost::of(context) : nullptr) host->showMessage(text, kind);
}

// The amount on its tinted box: the label at the start, the money at the end.
class AmountBox final : public QWidget {
public:
    // The label is made here but written through the reference into the caller's own pointer, so
    // the sheet can set its text later.
    explicit AmountBox(QLabel*& amount) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(ResetS::boxPadding, ResetS::boxPadding, ResetS::boxPadding, ResetS::boxPadding);
        row->addWidget(plainTextLabel(QStringLiteral("订单金额"), authFont(14), AppColors::textSecondary()), 1);
        amount = plainTextLabel(QString(), authFont(20, 700), AppColors::textPrimary());
        row->addWidget(amount);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::surfaceLow());
        painter.drawRoundedRect(QRectF(rect()), ResetS::boxRadius, ResetS::boxRadius);
    }
};

// Copied by value into each callback, so a pending request doesn't depend on the Flow that started
// it. The page is held weakly and reads null once destroyed; ports is a plain pointer and has to
// outlive the chain.
struct Flow {
    QPointer<QWidget> page;
    ServiceViewPorts* ports;
    std::function<QFuture<void>()> reload;

    void fail(const std::exception_ptr& error) const {
        showBar(page, QString::fromUtf8(resettraffic::kOrderFailed) + QString::fromStdString(errorText(error)),
                SnackKind::failure);
    }

    // Awaits the page's reload, then starts the import without waiting.
    [[nodiscard]] std::function<QFuture<void>()> onPaid() const {
        // Captures copies rather than this, since it runs after the payment, when this Flow may be
        // gone. An empty reload counts as one already finished.
        return [reload = reload, subscriptions = ports->subscriptions]() -> QFuture<void> {
            QFuture<void> reloaded = reload ? reload() : QtFuture::makeReadyFuture();
            // The application object as context keeps the import independent of the page. A reload
            // that fails skips this step, and its exception passes on in the returned future.
            return reloaded.then(QCoreApplication::instance(), [subscriptions] {
                if (subscriptions) (void)subscriptions->autoImportSubscription();
            });
        };
    }

    void create(const ApiJson& planId) const {
        // The spinner closes by its handle whenever the save ends, also
        // when the page went away meanwhile.
        auto busy = std::make_shared<ProgressGuard>(showProgress(page, QString()));
        QFuture<ApiResponse> saved;
        try {
            // A throw here, before any future exists, would bypass the callback below, so the
            // catch closes the spinner itself.
            saved = PanelEndpoints(ports->api).saveResetOrder(planId);
        } catch (...) {
            busy->handle().close();
            return fail(std::current_exception());
        }
        // The later requests take the page as context; this one takes the application, so it has
        // to check the page by hand before going on.
        whenFinished(saved, QCoreApplication::instance(), [flow = *this, busy](QFuture<ApiResponse> done) {
            busy->handle().close();
            if (!flow.page) return;
            try {
                // result() rethrows an error stored in the future, so a failed request and a
                // refused order share the catch below.
                const ApiResponse response = done.result();
                const auto tradeNo = response.success ? panelread::tradeNoOf(response.data) : std::nullopt;
                if (!tradeNo) throw ApiException(panelread::refusalOr(response, "创建重置流量订单失败"));
                flow.loadMethods(*tradeNo);
            } catch (...) {
                flow.fail(std::current_exception());
            }
        });
    }

    // Called inside the try of create's callback, so a throw while starting this request is
    // reported there.
    void loadMethods(const std::string& tradeNo) const {
        whenFinished(PanelEndpoints(ports->api).paymentMethods(), page, [flow = *this, tradeNo](QFuture<ApiResponse> done) {
            try {
                const ApiResponse response = done.result();
                // A refusal or an answer that isn't a list becomes an empty list and ends in the
                // same bar as no methods at all. This keeps the order's paymentMethods from being
                // empty.
                const ApiJson methods = response.success && response.data.is_array() ? response.data : ApiJson::array();
                // The saved order stays unpaid on the panel.
                if (methods.empty())
                    return showBar(flow.page, QString::fromUtf8(resettraffic::kNoMethods), SnackKind::plain);
                flow.loadAmount(tradeNo, methods);
            } catch (...) {
                flow.fail(std::current_exception());
            }
        });
    }

    void loadAmount(const std::string& tradeNo, const ApiJson& methods) const {
        whenFinished(PanelEndpoints(ports->api).orderDetail(tradeNo), page,
                     [flow = *this, tradeNo, methods](QFuture<ApiResponse> done) {
                         try {
                             const ApiResponse response = done.result();
                             // A refused answer or a missing total doesn't stop the sale; the
                             // order then carries a null amount, which the sheet shows as pending.
                             const ApiJson* amount = response.success && response.data.is_object()
                                                         ? panelread::field(response.data, "total_amount")
                                                         : nullptr;
                             (void)showResetTrafficPaymentSheet(
                                 flow.page, *flow.ports,
                                 {tradeNo, amount ? *amount : ApiJson(), methods, flow.onPaid()});
                         } catch (...) {
                             flow.fail(std::current_exception());
                         }
                     });
    }
};

}  // namespace

ResetTrafficPaymentSheet::ResetTrafficPaymentSheet(ServiceViewPorts& ports, ResetTrafficOrder order, QWidget* parent)
    : QWidget(parent), ports_(ports), order_(std::move(order)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ResetS::paddingX, ResetS::paddingTop + ResetS::handle.height() + ResetS::gap,
                               ResetS::paddingX, ResetS::paddingBottom);
    column->setSpacing(ResetS::gap);
    // Each heading sits closer to what it heads.
    const auto group = [column](std::initializer_list<QWidget*> widgets) {
        auto* box = new QVBoxLayout;
        box->setSpacing(ResetS::smallGap);
        for (QWidget* widget : widgets) box->addWidget(widget);
        column->addLayout(box);
    };
    group({plainTextLabel(QStringLiteral("流量重置"), authFont(18, 700), AppColors::textPrimary()),
           plainTextLabel(QStringLiteral("重置仅影响已使用流量，不会延长套餐有效期。"), authFont(13),
                          AppColors::textSecondary(), true)});
    // The box's constructor fills amount_, so it must run before the text is set below.
    column->addWidget(new AmountBox(amount_));
    // An amount that cannot be read is shown as not known yet, never as a
    // truncated or zero figure; the payment page shows the panel's own.
    const auto cents = panelread::amountCentsOf(order_.totalAmount, true);
    amount_->setText(cents ? formatMoney(*cents) : QString::fromUtf8(resettraffic::kPending));
    choice_ = new PaymentMethodChoice(order_.paymentMethods, PaymentMethodOption::Look::tile);
    group({plainTextLabel(QStringLiteral("选择支付方式"), authFont(14, 600), AppColors::textPrimary()), choice_});
    pay_ = new ServiceButton(QStringLiteral("确认支付"), ServiceButton::Look::filled);
    pay_->setObjectName(QStringLiteral("pay"));
    pay_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pay_->setFixedHeight(ResetS::payHeight);
    // The colour is worked out from isPaying_ on each call, so setPaying doesn't have to set it.
    pay_->setFillColor([this] { return isPaying_ ? AppColors::border() : AppColors::primaryAction(); });
    connect(pay_, &QAbstractButton::clicked, this, [this] { handlePayment(); });
    column->addSpacing(ResetS::smallGap);
    column->addWidget(pay_);
}

QString ResetTrafficPaymentSheet::amountText() const { return amount_->text(); }

// The flag stops a second checkout, the lock keeps the choice as it was sent, and the button shows
// that it is busy. The flag changes first because the button's fill colour reads it.
void ResetTrafficPaymentSheet::setPaying(bool paying) {
    isPaying_ = paying;
    choice_->setLocked(paying);
    pay_->setBusy(paying);
    update();
}

void ResetTrafficPaymentSheet::handlePayment() {
    if (isPaying_) return;
    // None when the first method has no id and no other was tapped, or when the tapped one has no
    // id. The sheet is not locked yet, so the user can still choose.
    const auto method = choice_->selected();
    if (!method) return showBar(this, QString::fromUtf8(resettraffic::kChooseMethod), SnackKind::plain);
    setPaying(true);
    const auto failed = [this](const std::exception_ptr& error) {
        // A sheet dragged away meanwhile shows nothing.
        if (!isRouteOpen(this)) return;
        showBar(this, QString::fromUtf8(resettraffic::kPayFailed) + QString::fromStdString(errorText(error)),
                SnackKind::failure);
        setPaying(false);
    };
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(ports_.api).checkout(order_.tradeNo, *method);
    } catch (...) {
        return failed(std::current_exception());
    }
    whenFinished(answer, this, [this, failed](QFuture<ApiResponse> done) {
        try {
            const ApiResponse response = done.result();
            if (!response.success || response.data.is_null())
                throw ApiException(panelread::refusalOr(response, "获取支付链接失败"));
            const auto url = panelread::extractPaymentUrl(response.data);
            if (!url) throw ApiException("支付链接为空");
            // When the sheet was dismissed during the checkout, the link is dropped and no waiting
            // dialog opens.
            if (!isRouteOpen(this)) return;
            // The dialog opens on the same navigator, just after the sheet closes.
            ServiceViewPorts& ports = ports_;
            QPointer<Navigator> root = Navigator::rootOf(this);
            // Copied, like the navigator above, because closing the route may destroy the sheet
            // and order_ with it. After closeRouteOf only locals are used.
            const ResetTrafficOrder order = order_;
            closeRouteOf(this);
            if (root) showPaymentWaitingDialog(root, ports, PaymentVariant::reset, {order.tradeNo, *url, order.onPaid});
        } catch (...) {
            failed(std::current_exception());
        }
    });
}

void ResetTrafficPaymentSheet::paintEvent(QPaintEvent*) { paintServiceSheet(this); }

ResetTrafficPaymentSheet* showResetTrafficPaymentSheet(QWidget* context, ServiceViewPorts& ports,
                                                       ResetTrafficOrder order) {
    // Looked up before the sheet is made, so without a navigator no widget is created that nobody
    // would own.
    Navigator* root = context ? Navigator::rootOf(context) : nullptr;
    if (!root) return nullptr;
    auto* sheet = new ResetTrafficPaymentSheet(ports, std::move(order));
    root->pushRoute(std::make_unique<ModalBottomSheetRoute>(
        sheet, ModalBottomSheetRoute::Options{true, QColor(Qt::transparent)}));
    return sheet;
}

void showResetTrafficConfirmDialog(QWidget* page, ServiceViewPorts& ports, const std::optional<ApiJson>& userData,
                                   std::function<QFuture<void>()> reload) {
    // The pointer reaches into userData, hence the copy named plan in the callback below. A JSON
    // null counts as no plan, like a missing key.
    const ApiJson* planId = userData ? panelread::field(*userData, "plan_id") : nullptr;
    if (!planId || planId->is_null()) return showBar(page, QString::fromUtf8(resettraffic::kNoPlan), SnackKind::plain);
    ConfirmOptions options;
    options.title = QStringLiteral("确认重置流量");
    options.message = QStringLiteral("此操作将重置已使用的流量，但不会增加套餐时长。确认继续吗？");
    options.confirmText = QStringLiteral("继续");
    options.cancelText = QStringLiteral("取消");
    const Flow flow{page, &ports, std::move(reload)};
    // The count is checked first because a cancelled future finishes without a result, and
    // result() needs one.
    whenFinished(showConfirm(page, options), page, [flow, plan = *planId](QFuture<std::optional<bool>> answer) {
        // A tap outside answers none: nothing is sent.
        if (answer.resultCount() > 0 && answer.result().value_or(false)) flow.create(plan);
    });
}

}  // namespace tessarin
