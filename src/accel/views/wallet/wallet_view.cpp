/*
 * Shows the balance, the auto-renewal switch and the deposit tiles, and takes a deposit from a
 * chosen amount to its order page. Loads and requests run as coroutines that write their results
 * to members; updateFigures() then redraws the labels, switch and tiles from those members. Load
 * tickets keep an overtaken load from writing old answers. A preset tile goes straight to
 * depositFlow(), a custom amount passes through its dialog first, and both then need a
 * confirmation before an order is saved. Amounts are whole currency units here and become cents
 * when the order is sent.
 */
#include "accel/views/wallet/wallet_view.h"

#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/wallet/deposit_order_page.h"
#include "common/async_flow.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "widgets/buttons.h"
#include "widgets/toggles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {

using WalletS = WalletViewStyle;

namespace wallet {

std::optional<std::int64_t> typedWholeUnits(const QString& text) {
    // The pattern refuses fractions before the shared parser sees them: "50" passes, is read as
    // 5000 cents and returns 50, while "50.5" stops here. A sign passes the pattern, so "-5" is
    // left for the parser's lower bound to refuse.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch()) return std::nullopt;
    // The shared reading holds the bounds (above 0, at most kMaxTypedUnits).
    const auto cents = typedAmountCents(trimmed);
    if (!cents) return std::nullopt;
    return *cents / 100;
}

QString confirmText(std::int64_t amount, const std::string& symbol) {
    return QStringLiteral("确定要充值 ") + QString::fromStdString(symbol) + QString::number(amount) +
           QStringLiteral(" 吗？");
}

}  // namespace wallet

namespace {

// A preset amount: the symbol and the whole amount on a framed tile as wide
// as its grid cell and 1/2.2 of that high.
class AmountTile final : public QAbstractButton {
public:
    AmountTile() {
        setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The flag in the size policy goes with the overrides below: the grid asks for a height at
        // the width it gives the cell, so tiles keep their proportions as the window is resized.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Adding 0.5 before the cut to int rounds to the nearest pixel: a width of 88 gives 40, and 48
    // gives 21.8, so 22.
    [[nodiscard]] int heightForWidth(int width) const override { return int(width / WalletS::tileRatio + 0.5); }
    [[nodiscard]] QSize sizeHint() const override { return {88, heightForWidth(88)}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {48, heightForWidth(48)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one pixel wide frame wholly inside the widget; on the bare
        // rectangle its outer half would be clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(AppColors::border(), 1));
        QColor fill = AppColors::surfaceLow();
        if (isDown()) fill = AppColors::border();
        painter.setBrush(fill);
        painter.drawRoundedRect(box, WalletS::tileRadius, WalletS::tileRadius);
        painter.setPen(AppColors::textPrimary());
        painter.setFont(authFont(16, 700));
        // Leaves 4 pixels free on both sides; a long currency symbol ends in an ellipsis instead
        // of running over the frame.
        painter.drawText(rect(), Qt::AlignCenter, painter.fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// A card's heading: an icon on its tile and the title.
QHBoxLayout* walletCardHeading(const QString& icon, const QString& title, std::function<QColor()> fill,
                         std::function<QColor()> ink) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new ServiceIconBox(icon, WalletS::iconTile, std::move(fill), std::move(ink)));
    row->addWidget(plainTextLabel(title, authFont(16, 700), AppColors::textPrimary()), 1);
    return row;
}

QColor walletGreen() { return QColor::fromRgba(AppColors::kSuccessGreen); }

}  // namespace

// ---- the custom amount dialog

CustomAmountDialog::CustomAmountDialog(const std::string& symbol, QWidget* parent)
    : ServiceDialog(QString(), new QWidget, {}, parent) {
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(WalletS::fieldGap);
    column->addWidget(serviceDialogTitle(QStringLiteral("edit"), QStringLiteral("自定义充值金额")));
    column->addWidget(plainTextLabel(QStringLiteral("充值金额"), authFont(13, 600), AppColors::textSecondary()));
    amount_ = new AuthInput(QStringLiteral("请输入充值金额"), QString());
    amount_->setObjectName(QStringLiteral("amount"));
    // This is a hint for on-screen keyboards and does not filter input; typed or pasted text can
    // still be anything, which is why confirm() parses it.
    amount_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    prefix_ = plainTextLabel(QString::fromStdString(symbol), authFont(15, 600), AppColors::textPrimary());
    amount_->setLeadingWidget(prefix_);
    amount_->setTrailingWidget(plainTextLabel(QStringLiteral("元"), authFont(14), AppColors::textSecondary()));
    column->addWidget(amount_);
    // The layout's own fieldGap also applies here, so adding the difference makes the whole gap
    // actionsGap.
    column->addSpacing(ServiceDialogStyle::actionsGap - WalletS::fieldGap);

    cancel_ = new ServiceButton(QStringLiteral("取消"), ServiceButton::Look::text);
    confirm_ = new ServiceButton(QStringLiteral("确认"), ServiceButton::Look::filled);
    cancel_->setObjectName(QStringLiteral("cancel"));
    confirm_->setObjectName(QStringLiteral("confirm"));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(ServiceDialogStyle::actionSpacing);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    column->addLayout(actions);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(confirm_, &QAbstractButton::clicked, this, [this] { confirm(); });
    connect(amount_, &TextField::submitted, this, [this] { confirm(); });
}

QString CustomAmountDialog::prefixText() const { return prefix_->text(); }

void CustomAmountDialog::showEvent(QShowEvent* event) {
    ServiceDialog::showEvent(event);
    // Focus is set on showing, after the base class has handled the event, so the amount can be
    // typed at once.
    amount_->lineEdit()->setFocus();
}

// An unusable amount leaves the dialog open with its text, so it can be corrected. A good one
// closes the dialog with the whole units as its result, which customAmountFlow() reads back.
void CustomAmountDialog::confirm() {
    const auto amount = wallet::typedWholeUnits(amount_->text());
    if (!amount) {
        if (SnackBarHost* host = SnackBarHost::of(this)) host->showMessage(QString::fromUtf8(wallet::kInvalidAmount));
        return;
    }
    // The cast picks one QVariant constructor; where std::int64_t is long, the call would
    // otherwise be ambiguous.
    closeWith(QVariant(qlonglong(*amount)));
}

// ---- the page

WalletView::WalletView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    spinner_ = loadingView();
    stack_->addWidget(spinner_);

    scroll_ = new PullToRefreshArea(ports_.scheduler);
    connect(scroll_, &PullToRefreshArea::refreshRequested, this, [this] { (void)loadData(); });
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    // The cards carry a shadow margin of their own, so it is taken off here, and twice from the
    // spacing between two cards, to keep the visible distances at margin and gap.
    const int m = WalletS::margin - ServiceCardStyle::shadowMargin;
    row->setContentsMargins(m, m, m, m);
    auto* inner = new QWidget;
    inner->setMaximumWidth(WalletS::maxContentWidth);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(WalletS::gap - 2 * ServiceCardStyle::shadowMargin);
    // Wider windows keep the column in the middle.
    row->addStretch(1);
    // At 100 against 1 on either side the column gets about 98% of the width until it reaches its
    // maximum; after that the two stretches share the rest equally.
    row->addWidget(inner, 100);
    row->addStretch(1);

    // Balance card.
    auto* balanceCard = new ServiceCard;
    auto* balanceColumn = balanceCard->column();
    balanceColumn->addLayout(walletCardHeading(QStringLiteral("account_balance_wallet"), QStringLiteral("账户余额"),
                                         [] { return AppColors::greenBg(); }, walletGreen));
    balanceLabel_ = plainTextLabel(QString(), authFont(WalletS::balancePixelSize, 700), walletGreen());
    balanceLabel_->setObjectName(QStringLiteral("balance"));
    balanceLabel_->setAlignment(Qt::AlignCenter);
    balanceColumn->addWidget(balanceLabel_);
    QLabel* usage = plainTextLabel(QStringLiteral("可用于购买套餐和续费"), authFont(13), AppColors::textSecondary());
    usage->setAlignment(Qt::AlignCenter);
    balanceColumn->addWidget(usage);
    balanceColumn->addWidget(new ServiceDivider);
    auto* renewalRow = new QHBoxLayout;
    renewalRow->setSpacing(12);
    auto* renewalText = new QVBoxLayout;
    renewalText->setSpacing(2);
    renewalText->addWidget(plainTextLabel(QStringLiteral("自动续费"), authFont(15, 600), AppColors::textPrimary()));
    renewalText->addWidget(
        plainTextLabel(QStringLiteral("套餐到期时自动使用余额续费"), authFont(12), AppColors::textSecondary(), true));
    renewalRow->addLayout(renewalText, 1);
    renewal_ = new CommonSwitch(false);
    renewal_->setObjectName(QStringLiteral("autoRenewal"));
    renewal_->switchView().setAccent(SwitchAccent{QColor::fromRgba(AppColors::kSuccessGreen), QColor(Qt::white)});
    // The switch only asks for a value; autoRenewal_ changes once the panel has accepted it.
    connect(renewal_, &ToggleButton::valueRequested, this, [this](bool on) { (void)updateAutoRenewal(on); });
    renewalRow->addWidget(renewal_, 0, Qt::AlignVCenter);
    balanceColumn->addLayout(renewalRow);
    column->addWidget(balanceCard);

    // Deposit card.
    auto* depositCard = new ServiceCard;
    auto* depositColumn = depositCard->column();
    depositColumn->addLayout(walletCardHeading(QStringLiteral("add_card"), QStringLiteral("账户充值"),
                                         [] { return AppColors::surfaceLow(); }, [] { return AppColors::textPrimary(); }));
    auto* note = new ServiceNoteBox(QStringLiteral("info_outline"),
                                    {[] { return AppColors::surfaceLow(); }, [] { return AppColors::textSecondary(); }, {}});
    note->setText(QStringLiteral("充值后的余额将立即到账，可用于购买套餐服务"));
    depositColumn->addWidget(note);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(WalletS::tileGap);
    grid->setVerticalSpacing(WalletS::tileGap);
    for (std::size_t i = 0; i < wallet::kPresetAmounts.size(); ++i) {
        auto* tile = new AmountTile;
        const std::int64_t amount = wallet::kPresetAmounts[i];
        tile->setObjectName(QStringLiteral("preset%1").arg(amount));
        connect(tile, &QAbstractButton::clicked, this, [this, amount] { (void)handleDeposit(amount); });
        // Fills the grid row by row: with three columns, for example, index 4 would land in row 1,
        // column 1.
        grid->addWidget(tile, int(i) / WalletS::tileColumns, int(i) % WalletS::tileColumns);
        // The order must stay that of kPresetAmounts, because updateFigures() pairs tile and
        // amount by index when it writes the texts.
        presets_.push_back(tile);
    }
    for (int c = 0; c < WalletS::tileColumns; ++c) grid->setColumnStretch(c, 1);
    depositColumn->addLayout(grid);
    custom_ = new ServiceButton(QStringLiteral("自定义金额"), ServiceButton::Look::outlined);
    custom_->setObjectName(QStringLiteral("customAmount"));
    custom_->setIconName(QStringLiteral("edit"));
    custom_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(custom_, &QAbstractButton::clicked, this, [this] { (void)showCustomAmountDialog(); });
    depositColumn->addWidget(custom_);
    column->addWidget(depositCard);
    column->addStretch(1);

    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    stack_->addWidget(scroll_);

    auto* refresh = new CommonIconButton(IconButtonRole::standard, QStringLiteral("refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh_ = refresh;
    connect(refresh, &QAbstractButton::clicked, this, [this] { (void)loadData(); });
    ScaffoldOptions options;
    options.title = QStringLiteral("我的钱包");
    options.actions = {refresh};
    fillWithServiceScaffold(this, body, std::move(options));

    // Has to exist before the first setLoading(), which raises it.
    snackBars_ = new SnackBarHost(this, ports_.scheduler);
    // Gives the balance label and the tiles their first text; they were created without one.
    updateFigures();
    setLoading(true);
    (void)loadData();
}

// Retires the ticket of a load still under way, so its answers no longer count as current.
WalletView::~WalletView() { generation_.invalidate(); }

std::string WalletView::symbol() const { return currencySymbol_.value_or("¥"); }

// An empty balance_ means unknown and reads "-"; a known zero is formatted as money.
QString WalletView::balanceText() const {
    return balance_ ? formatMoney(*balance_, symbol()) : QStringLiteral("-");
}

// The deposit steps ask this after a wait, since the user may have left the wallet meanwhile and
// nothing should open or be reported over another page.
bool WalletView::isShown() const { return isRouteOpen(const_cast<WalletView*>(this)); }

void WalletView::setLoading(bool loading) {
    isLoading_ = loading;
    stack_->setCurrentWidget(isLoading_ ? spinner_ : static_cast<QWidget*>(scroll_));
    // Raised again after the switch so that messages stay above the spinner or content now in
    // front.
    snackBars_->raise();
}

void WalletView::updateFigures() {
    balanceLabel_->setText(balanceText());
    // Written from the stored value on every redraw, so after a refused or failed request the
    // switch goes back to what the panel last confirmed.
    renewal_->setValue(autoRenewal_, false);
    renewal_->setEnabled(!isUpdatingAutoRenewal_);
    const QString shown = QString::fromStdString(symbol());
    for (std::size_t i = 0; i < presets_.size(); ++i)
        presets_[i]->setText(shown + QString::number(wallet::kPresetAmounts[i]));
}

// Changes the members only; the caller must run updateFigures() afterwards. The balance is in
// cents and has three cases: absent or null counts as zero, an integer is range-checked, and
// another type, such as a string, keeps the earlier figure.
void WalletView::applyInfo(const ApiJson& info) {
    const ApiJson* balance = panelread::field(info, "balance");
    if (!balance || balance->is_null()) {
        balance_ = 0;
    } else if (balance->is_number_integer()) {
        // A negative one or one past the cap (2^64 - 1 too) is unknown, shown
        // as "-": never a wrapped or negative figure.
        balance_ = panelread::amountCentsOf(*balance);
    } else {
        // Kept as it was; the renewal flag still counts.
        consoleLine(std::string(wallet::kLoadFailed) + "balance is not an integer");
    }
    autoRenewal_ = panelread::autoRenewalOn(info);
}

QFuture<void> WalletView::loadData() { return asFuture(loadFlow()); }

QCoro::Task<void> WalletView::loadFlow() {
    const LifetimeGuard alive(this);
    // The page can be destroyed during any wait below, and the code after a wait uses its members,
    // so the waits go through this guard.
    const LoadGeneration::Ticket ticket = generation_.begin();
    setLoading(true);
    const PanelEndpoints panel(ports_.api);
    try {
        // Both asked at once, then awaited together.
        QFuture<ApiResponse> info = panel.userInfo();
        QFuture<ApiResponse> config = panel.commConfig();
        const ApiResponse infoAnswer = co_await alive(info);
        const ApiResponse configAnswer = co_await alive(config);
        // A newer load or showData() has taken over: leave its figures alone, and leave the
        // spinner to it as well.
        if (!generation_.isCurrent(ticket)) co_return;
        // Nothing is applied until both answers are in, so if either request throws, balance and
        // symbol both keep their earlier values. An answer that merely reports failure is skipped
        // by itself, and the other one still counts.
        if (infoAnswer.success && infoAnswer.data.is_object()) applyInfo(infoAnswer.data);
        if (configAnswer.success && configAnswer.data.is_object())
            currencySymbol_ = panelread::currencySymbolOf(configAnswer.data);
    } catch (const std::exception& error) {
        consoleLine(std::string(wallet::kLoadFailed) + error.what());
    }
    updateFigures();
    // An overtaken load that ended in an exception never reached the ticket check above, so the
    // ticket is asked again before the spinner is taken down.
    if (generation_.finish(ticket)) setLoading(false);
}

void WalletView::showData(const ApiJson& info, const ApiJson& config) {
    // Comes first, because the load started by the constructor may still be running and would
    // otherwise replace the given data later.
    generation_.invalidate();
    applyInfo(info);
    currencySymbol_ = panelread::currencySymbolOf(config);
    updateFigures();
    setLoading(false);
}

QFuture<void> WalletView::updateAutoRenewal(bool on) { return asFuture(renewalFlow(on)); }

QCoro::Task<void> WalletView::renewalFlow(bool on) {
    const LifetimeGuard alive(this);
    // A request made while another is running is dropped, not queued.
    if (isUpdatingAutoRenewal_) co_return;
    isUpdatingAutoRenewal_ = true;
    // Disables the switch for the duration of the request; the call at the end enables it again
    // after success, refusal or exception.
    updateFigures();
    try {
        QFuture<ApiResponse> answer = PanelEndpoints(ports_.api).setAutoRenewal(on);
        const ApiResponse response = co_await alive(answer);
        if (response.success) {
            autoRenewal_ = on;
            snackBars_->showSuccess(on ? QStringLiteral("已开启自动续费") : QStringLiteral("已关闭自动续费"));
        } else {
            snackBars_->showFailure(QString::fromStdString(panelread::messageOr(response, "设置失败")));
        }
    } catch (const std::exception& error) {
        consoleLine(std::string(wallet::kRenewalFailed) + error.what());
    }
    isUpdatingAutoRenewal_ = false;
    updateFigures();
}

QFuture<void> WalletView::showCustomAmountDialog() { return asFuture(customAmountFlow()); }

QCoro::Task<void> WalletView::customAmountFlow() {
    const LifetimeGuard alive(this);
    auto* dialog = new CustomAmountDialog(symbol());
    QFuture<std::optional<QVariant>> shown = showServiceDialog(this, dialog, true);
    const std::optional<QVariant> amount = co_await alive(shown);
    // Cancel and a tap outside leave no amount, and the flow ends without a message.
    if (!amount || !amount->isValid()) co_return;
    // Awaited rather than started and left, so the future from showCustomAmountDialog() finishes
    // only when the whole deposit flow has.
    co_await alive(depositFlow(amount->toLongLong()));
}

QFuture<void> WalletView::handleDeposit(std::int64_t amount) { return asFuture(depositFlow(amount)); }

QCoro::Task<void> WalletView::depositFlow(std::int64_t amount) {
    const LifetimeGuard alive(this);
    ConfirmOptions options;
    options.title = QStringLiteral("确认充值");
    options.message = wallet::confirmText(amount, symbol());
    options.confirmText = QStringLiteral("确认充值");
    options.cancelText = QStringLiteral("取消");
    QFuture<std::optional<bool>> asked = showConfirm(this, options);
    const std::optional<bool> yes = co_await alive(asked);
    // A tap outside answers none, which counts as no.
    if (!yes.value_or(false) || !isShown()) co_return;
    // Closed by its handle on every way out, the page's end included.
    const ProgressGuard busy(showProgress(this, QString::fromUtf8(wallet::kCreating)));
    std::string failure;
    try {
        // The panel counts in cents: a deposit of 50 is sent as 5000.
        QFuture<ApiResponse> saving = PanelEndpoints(ports_.api).saveDepositOrder(amount * 100);
        const ApiResponse response = co_await alive(saving);
        // The progress dialog has to go before the order page is pushed or a message appears, so
        // it is closed here and not left to the guard at the end of the scope.
        busy.handle().close();
        // An answer that reports success but has no trade number takes the failure path, since the
        // order page cannot be opened without one.
        const auto tradeNo = response.success ? panelread::tradeNoOf(response.data) : std::nullopt;
        if (tradeNo) {
            // If the user has left the wallet by now, the order stays saved on the panel but no
            // page opens.
            if (isShown()) navigateToOrderDetail(*tradeNo, amount);
            co_return;
        }
        failure = panelread::refusalOr(response, "创建充值订单失败");
    } catch (const std::exception& error) {
        failure = std::string("创建订单失败: ") + error.what();
    }
    // Needed for the exception path, which skipped the close above; after a refusal the same
    // handle is simply closed a second time.
    busy.handle().close();
    if (isShown()) snackBars_->showFailure(QString::fromStdString(failure));
}

void WalletView::navigateToOrderDetail(const std::string& tradeNo, std::int64_t amount) {
    // The order page keeps the callback and may outlast the wallet, so it holds a weak pointer and
    // does nothing once the wallet is gone.
    QPointer<WalletView> self(this);
    DepositOrder order;
    order.tradeNo = tradeNo;
    order.amount = amount;
    // Passed on as an optional, so an unknown symbol stays unknown and the order page applies its
    // own default.
    order.currencySymbol = currencySymbol_;
    // Back without paying leaves the wallet as it is.
    order.onPaid = [self] {
        if (self) (void)self->loadData();
    };
    (void)BaseNavigator::push<QVariant>(this, new DepositOrderPage(ports_, std::move(order)));
}

}  // namespace tessarin
