/*
 * Shows a user's orders as cards under a scaffold and takes a pending order through payment or
 * cancellation. An answer passes through takeOrders into orders_, rebuild derives rows_ from it,
 * and the lazy list asks makeCard for a card when a row needs one, so rows_ has to follow each
 * change of orders_. generation_ lets the page drop an answer that a later load or showOrders has
 * overtaken. Payment runs in steps, each started by the end of the one before: fetch the methods,
 * choose one, check out, wait. Request failures end in a snack bar, except for the order list,
 * whose failures go to the console.
 */
#include "accel/views/orders/orders_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/shown_text.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/orders/reset_traffic.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "common/error_sink.h"
#include "common/freed_memory.h"
#include "pages/scaffold.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {

using OrdersS = OrdersViewStyle;

namespace orders {

std::optional<std::int64_t> statusOf(const ApiJson& order) { return panelread::intField(order, "status"); }

QString statusText(std::optional<std::int64_t> status) {
    return status ? QString::fromUtf8(panelread::orderStatusText(*status)) : QStringLiteral("未知");
}

QColor outlineColor() {
    const ColorScheme& colors = currentTheme().colors;
    return colors.outline.isValid() ? colors.outline : colors.onSurface;
}

QColor statusColor(std::optional<std::int64_t> status) {
    // A missing status is read as -1, which shares the default branch with the values not listed
    // here.
    switch (status.value_or(-1)) {
        case panelread::pending: return QColor::fromRgba(AppColors::kWarningAmber);
        case panelread::opening: return AppColors::textPrimary();
        case panelread::completed: return QColor::fromRgba(AppColors::kSuccessGreen);
        case panelread::discounted: return AppColors::featureText();
        default: return outlineColor();  // cancelled, unknown
    }
}

ServiceTag* statusTag(const QString& text, std::function<QColor()> color) {
    // The tag gets two functions rather than two colours. The fill calls `color` afresh each time
    // and changes only the alpha, so text and tint come from the same source after a theme change.
    return new ServiceTag(text, color, [color] {
        QColor fill = color();
        fill.setAlphaF(float(OrdersViewStyle::chipFillAlpha));
        return fill;
    });
}

QString typeText(const ApiJson& order) {
    // A missing or non-numeric type counts as 0 and so lands in the default: type 3 gives "升级",
    // while 0, 9 or no type gives "其他".
    switch (panelread::intField(order, "type").value_or(0)) {
        case 1: return QStringLiteral("新购");
        case 2: return QStringLiteral("续费");
        case 3: return QStringLiteral("升级");
        case 4: return QStringLiteral("重置流量");
        default: return QStringLiteral("其他");
    }
}

std::optional<std::int64_t> amountOf(const ApiJson& order) {
    const ApiJson* amount = panelread::field(order, "total_amount");
    return amount ? panelread::amountCentsOf(*amount) : std::nullopt;
}

QString amountText(const ApiJson& order) {
    const auto cents = amountOf(order);
    // The test is for a readable amount, not for a non-zero one: 0 cents is formatted as money,
    // and the dash stands only for no amount.
    return cents ? formatMoney(*cents) : QStringLiteral("-");
}

QString createdText(const ApiJson& order) { return panelTimeText(order, "created_at", DatePattern::dateTime); }

}  // namespace orders

namespace {

using payment::kPaymentUrlFailed;
constexpr const char* kCancelFailed = "取消失败";

// One line cut with an ellipsis; with `whole`, it asks for its whole text
// (the time at the end of a row), else it takes what the row leaves.
ServiceElidedText* orderLine(const QString& text, const QFont& font, std::function<QColor()> color, bool whole = false) {
    auto* line = new ServiceElidedText(font, std::move(color));
    line->setText(text);
    if (whole) {
        // Preferred lets the layout start from the line's own size hint, which is what keeps the
        // time whole beside a stretching neighbour.
        line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        line->setAlignment(Qt::AlignRight);
    }
    return line;
}

// The page's background under the scaffold's frame.
class OrdersBody final : public QWidget {
protected:
    // The colour is asked for at each paint, so a repaint after a theme change needs nothing
    // stored here.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::pageBg()); }
};

}  // namespace

// ---- the card

OrderCard::OrderCard(const ApiJson& order, QWidget* parent)
    : ServiceCard(parent),
      tradeNo_(panelread::textField(order, "trade_no").value_or(std::string())),
      status_(orders::statusOf(order)) {
    const ApiJson* plan = panelread::objectField(order, "plan");
    const ApiJson* name = plan ? panelread::field(*plan, "name") : nullptr;
    // A plan that is missing, is no object, or has a name that is no string gets the placeholder.
    // The type check comes before shownField, so a number or null in "name" never reaches it.
    plan_ = name && name->is_string() ? shownField(*plan, "name", OrdersS::lineCharacters) : QStringLiteral("未知套餐");
    type_ = orders::typeText(order);
    amount_ = orders::amountText(order);
    time_ = orders::createdText(order);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);  // the card's own margins hold the padding
    column->setSpacing(OrdersS::rowGap);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(serviceIcon(QStringLiteral("shopping_bag"), [] { return AppColors::textPrimary(); }, 20));
    head->addWidget(orderLine(plan_, authFont(15, 700), [] { return AppColors::textPrimary(); }), 1);
    // Copied to a local so that the tag's colour function holds the value itself and not a pointer
    // to the card.
    const std::optional<std::int64_t> status = status_;
    head->addWidget(orders::statusTag(statusText(), [status] { return orders::statusColor(status); }));
    column->addLayout(head);

    auto* kind = new QHBoxLayout;
    kind->addWidget(new ServiceTag(type_, [] { return AppColors::featureText(); }, [] { return AppColors::surfaceLow(); }));
    kind->addStretch(1);
    kind->addWidget(plainTextLabel(amount_, authFont(20, 700), AppColors::textPrimary()));
    column->addLayout(kind);

    column->addWidget(new ServiceDivider);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(12);
    // The number has stretch 1 and the time has none, so in a narrow card the number is the one to
    // be cut.
    foot->addWidget(orderLine(tradeNoText(), authFont(12), orders::outlineColor), 1);
    foot->addWidget(orderLine(time_, authFont(12), orders::outlineColor, true));
    column->addLayout(foot);

    // An empty optional never equals a value, so an order without a status gets no buttons, and
    // both pointers stay null for it.
    if (status_ == panelread::pending) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(12);
        cancel_ = new ServiceButton(QStringLiteral("取消订单"), ServiceButton::Look::filled);
        cancel_->setObjectName(QStringLiteral("cancelOrder"));
        cancel_->setFillColor([] { return AppColors::surfaceLow(); });
        cancel_->setLabelColor([] { return currentTheme().colors.onSurfaceVariant; });
        // An amount that cannot be read is not offered for payment: the user
        // would pay without seeing what. It can still be cancelled.
        if (orders::amountOf(order)) {
            pay_ = new ServiceButton(QStringLiteral("去支付"), ServiceButton::Look::filled);
            pay_->setObjectName(QStringLiteral("pay"));
            pay_->setFillColor([] { return AppColors::primaryAction(); });
            pay_->setLabelColor([] { return AppColors::onPrimaryAction(); });
        }
        // pay_ may be null here. With equal stretch, two buttons share the row evenly and a lone
        // cancel button fills it; the fixed height keeps the row equally tall in both cases, which
        // the sampled card heights rely on.
        for (ServiceButton* button : {cancel_, pay_}) {
            if (!button) continue;
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setFixedHeight(OrdersS::buttonHeight);
            actions->addWidget(button, 1);
        }
        column->addLayout(actions);
    }
}

QString OrderCard::planText() const { return plan_; }
QString OrderCard::statusText() const { return orders::statusText(status_); }
QColor OrderCard::statusColor() const { return orders::statusColor(status_); }
QString OrderCard::typeText() const { return type_; }
QString OrderCard::amountText() const { return amount_; }
QString OrderCard::tradeNoText() const {
    // Only the displayed text is limited to lineCharacters. tradeNo_ keeps the full number,
    // because that is what the checkout and cancel requests send.
    return QStringLiteral("订单号: ") + shownText(std::string_view(tradeNo_), OrdersS::lineCharacters);
}
QString OrderCard::timeText() const { return time_; }

// ---- the page

OrdersView::OrdersView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    auto* body = new OrdersBody;
    stack_ = new QStackedLayout(body);

    spinner_ = new QWidget;
    auto* spinnerColumn = new QVBoxLayout(spinner_);
    spinnerColumn->addWidget(new AuthSpinner(32, 3, [] { return AppColors::textPrimary(); }), 0, Qt::AlignCenter);
    stack_->addWidget(spinner_);

    empty_ = emptyStateView(QStringLiteral("receipt_long"), QStringLiteral("暂无订单记录"), orders::outlineColor);
    stack_->addWidget(empty_);

    scroll_ = new PullToRefreshArea(ports_.scheduler);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The cards' shadow margins count towards the page's margin and gaps.
    const int m = OrdersS::margin - ServiceCardStyle::shadowMargin;
    // Only the cards in view are made: a panel may list thousands of orders.
    // Cards of one kind (waiting for payment or not) are alike in height.
    heights_ = std::make_unique<SampledHeights>([](int waiting) -> QWidget* {
        // The sample carries no amount, so a waiting one has just the cancel button. Its height
        // still stands for cards with both buttons, since they sit in one row of fixed height.
        // Anything added to OrderCard that makes the height depend on other fields would break
        // this sampling.
        ApiJson sample = ApiJson::object();
        if (waiting) sample["status"] = panelread::pending;
        return new OrderCard(sample);
    });
    // Both callbacks receive a row of the list, not a place in the answer: rows_ translates it.
    // The spacing subtracts two shadow margins because the card above and the card below each
    // bring one into the gap.
    list_ = new LazyRows(std::make_unique<ColumnPlacement>(
                             [this](int row, int width) {
                                 return (*heights_)(rows_[std::size_t(row)].waiting ? 1 : 0, width);
                             },
                             QMargins(m, m, m, m), OrdersS::cardGap - 2 * ServiceCardStyle::shadowMargin),
                         [this](int row) { return makeCard(rows_[std::size_t(row)].index); });
    list_->setKeptRows(OrdersS::keptCards);
    column->addWidget(list_);
    column->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    connect(scroll_, &PullToRefreshArea::refreshRequested, this, [this] { loadOrders(); });
    stack_->addWidget(scroll_);

    auto* refresh = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh_ = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { loadOrders(); });
    ScaffoldOptions options;
    options.title = QStringLiteral("订单记录");
    options.actions = {refresh};
    fillWithServiceScaffold(this, body, std::move(options));

    // Has to exist before the first setLoading, which raises it, and loadOrders calls setLoading
    // straight away. The stack's pages and the list must be in place by then too.
    snackBars_ = new SnackBarHost(this, ports_.scheduler);
    setLoading(true);
    loadOrders();
}

// Ends the current generation before the members go, so an answer still under way no longer counts
// as current.
OrdersView::~OrdersView() { generation_.invalidate(); }

void OrdersView::setLoading(bool loading) {
    isLoading_ = loading;
    // Loading wins over empty, and empty over the list. The cast gives the branches a common
    // pointer type. The bars are raised after each switch so that the page just shown does not
    // cover them.
    stack_->setCurrentWidget(isLoading_ ? spinner_ : showsEmpty() ? empty_ : static_cast<QWidget*>(scroll_));
    snackBars_->raise();
}

// orders_ starts as an empty array, so a first load that fails ends on the empty view rather than
// on a blank list.
bool OrdersView::showsEmpty() const { return !orders_.is_array() || orders_.empty(); }

std::vector<OrderCard*> OrdersView::cards() const {
    std::vector<OrderCard*> all;
    for (QWidget* row : list_->rows())
        if (auto* card = qobject_cast<OrderCard*>(row)) all.push_back(card);
    return all;
}

int OrdersView::cardCount() const { return list_->count(); }

void OrdersView::loadOrders() {
    // Each load takes its own token. With two loads running, the answer to the first fails the
    // isCurrent check below and touches neither the list nor the spinner.
    const auto load = generation_.begin();
    setLoading(true);
    QFuture<ApiResponse> answer;
    try {
        answer = UserApi::getOrders();
    } catch (...) {
        // A throw before any request starts is turned into a failed future, so it takes the same
        // path as a failed request: logged in the callback, after which the spinner is ended.
        answer = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    whenFinished(answer, this, [this, load](QFuture<ApiResponse> done) {
        if (!generation_.isCurrent(load)) return;
        try {
            // Taken, not copied: 10 MB of orders is a large tree.
            ApiResponse response = done.takeResult();
            // A failed or empty answer keeps what was shown.
            if (response.success && !response.data.is_null()) {
                // The order matters: rows_ holds indexes into orders_, so it must be rebuilt right
                // after the swap, before the list asks for a height or a card.
                takeOrders(std::move(response.data));
                rebuild();
            }
        } catch (...) {
            consoleLine("加载订单失败: " + ErrorSink::describe(std::current_exception()));
        }
        // Reached after success, refusal and exception alike; without it a failed load would leave
        // the spinner up.
        if (generation_.finish(load)) setLoading(false);
    });
}

void OrdersView::showOrders(ApiJson orders) {
    // A load still running must not overwrite these orders later. Its callback will return early,
    // so this method has to end the loading state itself.
    generation_.invalidate();
    takeOrders(std::move(orders));
    rebuild();
    setLoading(false);
}

void OrdersView::takeOrders(ApiJson&& orders) {
    // Anything but an array becomes an empty one, so a successful answer holding an object shows
    // as no orders. The exchange puts the new list in place first and hands the old one over to be
    // freed.
    releaseOffTheUiThread(std::exchange(orders_, orders.is_array() ? std::move(orders) : ApiJson::array()));
}

void OrdersView::rebuild() {
    // For an answer of an object, a null and a pending object, rows_ becomes {0, false}, {2,
    // true}: the list has two rows, and row 1 leads to element 2 of orders_.
    rows_.clear();
    // An element that is no object has no card.
    for (std::size_t i = 0; i < orders_.size(); ++i)
        if (orders_[i].is_object()) rows_.push_back({int(i), orders::statusOf(orders_[i]) == panelread::pending});
    // Old sample heights are dropped and rows_ is complete before setCount, because the list's
    // callbacks read both.
    heights_->forget();
    list_->setCount(int(rows_.size()));
}

OrderCard* OrdersView::makeCard(int index) {
    auto* card = new OrderCard(orders_[std::size_t(index)]);
    if (card->payButton()) {
        // The number is read from the card when pressed, not copied into
        // each button's handler: a panel may send one of megabytes.
        connect(card->cancelButton(), &QAbstractButton::clicked, this, [this, card] { cancelOrder(card->tradeNo()); });
        connect(card->payButton(), &QAbstractButton::clicked, this, [this, card] { goToPay(card->tradeNo()); });
    }
    return card;
}

void OrdersView::loadPaymentMethods(std::function<void(const ApiJson&)> done) {
    // Failures are folded into an empty array, so the caller has one case to handle for "no
    // methods" and "could not load"; the difference is seen only in the console.
    const auto failed = [done](const std::exception_ptr& error) {
        consoleLine("加载支付方式失败: " + ErrorSink::describe(error));
        done(ApiJson::array());
    };
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(ports_.api).paymentMethods();
    } catch (...) {
        // Here `done` runs before loadPaymentMethods returns, whereas the normal path calls it
        // later from the event loop. Callers must cope with both.
        return failed(std::current_exception());
    }
    whenFinished(answer, this, [done, failed](QFuture<ApiResponse> finished) {
        try {
            const ApiResponse response = finished.result();
            done(response.success && response.data.is_array() ? response.data : ApiJson::array());
        } catch (...) {
            failed(std::current_exception());
        }
    });
}

void OrdersView::goToPay(const std::string& tradeNo) {
    // tradeNo is captured by value: the reference comes from the card, and a reload may remove
    // that card while the methods load or the dialog is open.
    loadPaymentMethods([this, tradeNo](const ApiJson& methods) {
        if (methods.empty()) return snackBars_->showMessage(QString::fromUtf8(resettraffic::kNoMethods));
        whenFinished(showPaymentMethodDialog(this, methods), this,
                     [this, tradeNo](QFuture<std::optional<std::int64_t>> chosen) {
                         // Two checks for two ways of not choosing: the future may end with no
                         // result at all, where result() must not be called, or with an empty
                         // optional.
                         if (chosen.resultCount() > 0 && chosen.result()) checkout(tradeNo, *chosen.result());
                     });
    });
}

void OrdersView::checkout(const std::string& tradeNo, std::int64_t method) {
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(ports_.api).checkout(tradeNo, method);
    } catch (...) {
        return snackBars_->showFailure(QString::fromUtf8(kPaymentUrlFailed));
    }
    whenFinished(answer, this, [this, tradeNo](QFuture<ApiResponse> done) {
        // The fallback text stands unless the panel refuses the checkout, when its own message is
        // preferred. A successful response without a usable payment URL also ends with the
        // fallback.
        std::string failure = kPaymentUrlFailed;
        try {
            const ApiResponse response = done.result();
            const auto url = response.success ? panelread::extractPaymentUrl(response.data) : std::nullopt;
            if (url) {
                // The callback is handed to the waiting dialog and may be called after this page
                // is gone, so it holds a guarded pointer instead of `this`.
                QPointer<OrdersView> self(this);
                (void)showPaymentWaitingDialog(this, ports_, PaymentVariant::orders,
                                               {tradeNo, *url, [self] {
                                                    if (self) self->loadOrders();
                                                    // Already finished: the reload goes on by itself,
                                                    // and whoever awaits this future is not held up by
                                                    // it.
                                                    return QtFuture::makeReadyFuture();
                                                }});
                return;
            }
            if (!response.success) failure = panelread::messageOr(response, kPaymentUrlFailed);
        } catch (...) {
            // The client's own throw (no panel address): the fallback text.
        }
        snackBars_->showFailure(QString::fromStdString(failure));
    });
}

void OrdersView::cancelOrder(const std::string& tradeNo) {
    ConfirmOptions options;
    options.title = QStringLiteral("取消订单");
    options.message = QStringLiteral("确定要取消该订单吗？");
    options.confirmText = QStringLiteral("确定");
    options.cancelText = QStringLiteral("取消");
    whenFinished(showConfirm(this, options), this, [this, tradeNo](QFuture<std::optional<bool>> answer) {
        // A tap outside counts as no.
        if (answer.resultCount() == 0 || !answer.result().value_or(false)) return;
        QFuture<ApiResponse> cancelled;
        try {
            // The request is made only after the confirmation, and tradeNo was copied into the
            // callback because the card may have been replaced while the dialog was open.
            cancelled = PanelEndpoints(ports_.api).cancelOrder(tradeNo);
        } catch (...) {
            return snackBars_->showFailure(QString::fromUtf8(kCancelFailed));
        }
        whenFinished(cancelled, this, [this](QFuture<ApiResponse> done) {
            std::string failure = kCancelFailed;
            try {
                const ApiResponse response = done.result();
                if (response.success) {
                    // The bar belongs to the page and not to the list, so it stays up while
                    // loadOrders switches to the spinner. The reload is what brings the order's
                    // new status; the card is not changed in place.
                    snackBars_->showSuccess(QStringLiteral("订单已取消"));
                    return loadOrders();
                }
                failure = panelread::messageOr(response, kCancelFailed);
            } catch (...) {
                // The client's own throw: the fallback text.
            }
            // Reached by a refusal, with the panel's message if it gave one, and by an exception,
            // with the fallback. The list is not reloaded in either case.
            snackBars_->showFailure(QString::fromStdString(failure));
        });
    });
}

}  // namespace tessarin
