/*
 * Builds and runs the two dialogs that move commission. The base constructor lays out the title,
 * the available amount and the amount field; a subclass adds its own fields and then calls
 * addActions() to end the column. submit() parses the amount, asks the subclass's check(), hands
 * the cents to its send() and waits for the answer with sending_ raised. A problem found before
 * sending appears in a plain bar, an unsuccessful answer in a failure bar, and a success closes
 * the dialog with true.
 */
#include "accel/views/invite/commission_dialogs.h"

#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "common/error_sink.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kCommissionTitleIcon = 36;
constexpr int kCommissionFieldGap = 16;
constexpr int kCommissionLabelGap = 8;

// When no SnackBarHost is found from the dialog, the message is dropped silently.
void showCommissionBar(const QWidget* dialog, const QString& text, SnackKind kind) {
    if (SnackBarHost* host = SnackBarHost::of(dialog)) host->showMessage(text, kind);
}

}  // namespace

CommissionDialog::CommissionDialog(Kind kind, std::int64_t available, const std::string& symbol)
    : ServiceDialog(QString(), new QWidget), available_(available) {
    const bool transfer = kind == Kind::transfer;
    const QString title = transfer ? QStringLiteral("佣金转余额") : QStringLiteral("申请提现");
    // The base class gets an empty content widget. This column is the layout that addLabelled()
    // and addActions() append to, so it has to exist before either is called.
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    if (transfer) {
        titleRow->addWidget(new ServiceIconBox(QStringLiteral("swap_horiz"), kCommissionTitleIcon, [] { return AppColors::greenBg(); },
                                        [] { return QColor::fromRgba(AppColors::kSuccessGreen); }));
    } else {
        titleRow->addWidget(new ServiceIconBox(QStringLiteral("payment"), kCommissionTitleIcon, [] { return AppColors::surfaceLow(); },
                                        [] { return AppColors::textPrimary(); }));
    }
    titleRow->addWidget(plainTextLabel(title, authFont(ServiceDialogStyle::titlePixelSize, 700), AppColors::textPrimary()),
                        1);
    column->addLayout(titleRow);
    column->addSpacing(ServiceDialogStyle::titleGap + 4);

    ServiceNoteBox::Colors colors;
    if (transfer) {
        colors.fill = [] { return AppColors::greenBg(); };
        colors.content = [] { return QColor::fromRgba(AppColors::kSuccessGreen); };
    } else {
        colors.fill = [] { return AppColors::surfaceLow(); };
        colors.content = [] { return AppColors::textSecondary(); };
    }
    availableBox_ = new ServiceNoteBox(QStringLiteral("info_outline"), colors);
    availableBox_->setText((transfer ? QStringLiteral("可转金额: ") : QStringLiteral("可提金额: ")) +
                           formatMoney(available, symbol));
    column->addWidget(availableBox_);

    amount_ = new AuthInput(QStringLiteral("请输入金额（元）"), QStringLiteral("payments"));
    amount_->setObjectName(QStringLiteral("amount"));
    // A hint for on-screen keyboards, not a filter: other text can still be typed or pasted, so
    // submit() parses the amount itself.
    amount_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addLabelled(transfer ? QStringLiteral("转账金额") : QStringLiteral("提现金额"), amount_);

    // Made here but placed by addActions(), so that the fields a subclass adds come above them.
    submit_ = new ServiceButton(transfer ? QStringLiteral("确定") : QStringLiteral("提交"), ServiceButton::Look::filled);
    cancel_ = new ServiceButton(QStringLiteral("取消"), ServiceButton::Look::text);
    submit_->setObjectName(QStringLiteral("submit"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(amount_, &TextField::submitted, this, [this] { submit(); });
}

// The gap above a field is the top margin of its box, since the column's own spacing is 0.
void CommissionDialog::addLabelled(const QString& label, QWidget* field) {
    auto* box = new QWidget;
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, kCommissionFieldGap, 0, 0);
    inner->setSpacing(kCommissionLabelGap);
    inner->addWidget(plainTextLabel(label, authFont(13, 600), AppColors::textSecondary()));
    inner->addWidget(field);
    content()->layout()->addWidget(box);
}

void CommissionDialog::addActions() {
    // The cast relies on the constructor having installed a QVBoxLayout on the content.
    auto* column = static_cast<QVBoxLayout*>(content()->layout());
    column->addSpacing(ServiceDialogStyle::actionsGap);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(ServiceDialogStyle::actionSpacing);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(submit_);
    column->addLayout(actions);
}

QString CommissionDialog::availableText() const { return availableBox_->text(); }

void CommissionDialog::setSending(bool sending) {
    sending_ = sending;
    submit_->setBusy(sending);
}

// Reached from the button and from the fields' submitted signal, so the test of sending_ here
// keeps a second request from starting, whatever the button's state.
void CommissionDialog::submit() {
    if (sending_) return;
    // An amount that gives no cents never reaches check(), which can therefore count on a value.
    const auto cents = typedAmountCents(amount_->text());
    std::optional<QString> problem;
    if (!cents) problem = QString::fromUtf8(commission::kInvalidAmount);
    else problem = check(*cents);
    if (problem) {
        showCommissionBar(this, *problem, SnackKind::plain);
        return;
    }
    QFuture<ApiResponse> request;
    // send() may throw before it returns a future. Turned into a failed future, that takes the
    // same path as a request that fails later.
    try {
        request = send(*cents);
    } catch (...) {
        request = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    setSending(true);
    // Gone with the dialog: an outside tap meanwhile leaves no bar and no reload.
    whenFinished(request, this, [this](QFuture<ApiResponse> done) {
        // Lowered before the answer is looked at, so the dialog can be submitted again after a
        // refusal.
        setSending(false);
        // The dialog object can still exist when its route has closed; the answer is then dropped,
        // with no bar and no second close.
        if (!isRouteOpen(this)) return;
        std::optional<ApiResponse> answer;
        try {
            // result() rethrows what the request threw; its description then becomes the message
            // of an answer.
            answer = done.result();
        } catch (...) {
            ApiResponse failed;
            failed.message = ErrorSink::describe(std::current_exception());
            answer = failed;
        }
        if (answer->success) {
            closeWith(QVariant(true));
            return;
        }
        showCommissionBar(this, QString::fromStdString(panelread::messageOr(*answer, failureText())),
                          SnackKind::failure);
    });
}

// ---- transfer

TransferDialog::TransferDialog(std::int64_t available, const std::string& symbol, Send send)
    : CommissionDialog(Kind::transfer, available, symbol),
      send_(std::move(send)) {
    addActions();
}

std::optional<QString> TransferDialog::check(std::int64_t) const { return std::nullopt; }
QFuture<ApiResponse> TransferDialog::send(std::int64_t cents) const { return send_(cents); }
const char* TransferDialog::failureText() const { return commission::kTransferFailed; }

// ---- withdrawal

WithdrawDialog::WithdrawDialog(std::int64_t available, const std::string& symbol, const QStringList& methods,
                               Send send)
    : CommissionDialog(Kind::withdraw, available, symbol),
      methods_(methods),
      send_(std::move(send)) {
    method_ = new AuthInput(QString(), QStringLiteral("account_balance_wallet"));
    method_->setObjectName(QStringLiteral("method"));
    // Read-only because the text mirrors selected_. A click opens the menu through eventFilter(),
    // which compares with method_ and so needs it set before the filter is installed.
    method_->lineEdit()->setReadOnly(true);
    method_->lineEdit()->setCursor(Qt::PointingHandCursor);
    method_->lineEdit()->installEventFilter(this);
    auto* arrow = new AuthLinkButton(AuthLinkButton::Look::icon, QStringLiteral("arrow_drop_down"), 24, 400);
    arrow->setColorRole([] { return AppColors::textTertiary(); });
    connect(arrow, &AuthLinkButton::activated, this, [this] { openMethods(); });
    method_->setTrailingWidget(arrow);
    addLabelled(QStringLiteral("提现方式"), method_);
    menu_ = new QMenu(this);
    // The entries carry an index into methods_, which does not change after construction.
    for (int i = 0; i < methods_.size(); ++i) menu_->addAction(methods_[i], this, [this, i] { chooseMethod(i); });
    // With no methods selected_ stays empty, and check() refuses the submit once the amount has
    // passed.
    if (!methods_.isEmpty()) chooseMethod(0);

    account_ = new AuthInput(QStringLiteral("请输入收款账户"), QStringLiteral("account_circle"));
    account_->setObjectName(QStringLiteral("account"));
    addLabelled(QStringLiteral("提现账户"), account_);
    connect(account_, &TextField::submitted, this, [this] { submit(); });
    addActions();
}

void WithdrawDialog::chooseMethod(int index) {
    if (index < 0 || index >= methods_.size()) return;
    // The stored choice and the text shown change together; send() uses the stored one.
    selected_ = methods_[index];
    method_->setText(*selected_);
}

void WithdrawDialog::openMethods() {
    if (methods_.isEmpty()) return;
    styleServiceMenu(menu_);
    // The point (0, height) is the field's lower left corner, mapped to the screen.
    menu_->popup(method_->mapToGlobal(QPoint(0, method_->height())));
}

bool WithdrawDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == method_->lineEdit() && event->type() == QEvent::MouseButtonRelease) {
        openMethods();
        // The release is consumed here, so the line edit does not handle it as well.
        return true;
    }
    return CommissionDialog::eventFilter(watched, event);
}

// The first failing test decides the message. With 5000 cents available, 5000 passes and 5001 is
// refused; an account made of blanks counts as empty.
std::optional<QString> WithdrawDialog::check(std::int64_t cents) const {
    if (cents > available_) return QString::fromUtf8(commission::kOverAvailable);
    if (!selected_) return QString::fromUtf8(commission::kNoMethod);
    if (account_->text().trimmed().isEmpty()) return QString::fromUtf8(commission::kNoAccount);
    return std::nullopt;
}

QFuture<ApiResponse> WithdrawDialog::send(std::int64_t cents) const {
    // selected_ can be dereferenced because submit() calls this after check() has found a method.
    // The account is trimmed again, as check() tested the trimmed text without storing it.
    return send_(account_->text().trimmed().toStdString(), cents, selected_->toStdString());
}

const char* WithdrawDialog::failureText() const { return commission::kWithdrawFailed; }

}  // namespace tessarin
