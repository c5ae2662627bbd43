/*
 * Builds a one-field dialog that sends a gift card code to the panel and deals with the answer.
 * The filled button and a submit in the field both lead to redeem(), which sets the busy flag that
 * the colours, the cancel handler and redeem() itself read. The answer arrives in a callback bound
 * to the application, which holds the dialog and the snack bar host through weak pointers.
 * showGiftCardDialog() ties the two result signals to a small object on the page, so a refused
 * code outlives its dialog.
 */
#include "accel/views/wallet/gift_card_dialog.h"

#include "accel/api/panel_endpoints.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "widgets/navigator.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tessarin {

GiftCardDialog::GiftCardDialog(ApiClient& api, std::function<void()> reload, QWidget* parent)
    : ServiceDialog(QString(), new QWidget, {}, parent), api_(api), reload_(std::move(reload)) {
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(serviceDialogTitle(QStringLiteral("card_giftcard"), QStringLiteral("礼品卡兑换")));
    column->addWidget(plainTextLabel(QStringLiteral("礼品卡代码"), authFont(13, 600), AppColors::textSecondary()));
    code_ = new AuthInput(QString::fromUtf8(giftcard::kEmptyCode), QStringLiteral("card_giftcard"));
    code_->setObjectName(QStringLiteral("code"));
    column->addWidget(code_);
    column->addWidget(plainTextLabel(QStringLiteral("输入礼品卡代码后，余额将自动充值到您的账户"), authFont(12),
                                     AppColors::textTertiary(), true));
    // The column's spacing of 8 still applies between the text and the buttons, so just the
    // remainder is added and the gap comes to actionsGap.
    column->addSpacing(ServiceDialogStyle::actionsGap - 8);

    cancel_ = new ServiceButton(QStringLiteral("取消"), ServiceButton::Look::text);
    redeem_ = new ServiceButton(QStringLiteral("兑换"), ServiceButton::Look::filled);
    cancel_->setObjectName(QStringLiteral("cancel"));
    redeem_->setObjectName(QStringLiteral("redeem"));
    // Busy: a grey of the text colour that shows on the dialog in either
    // appearance, the spinner in the secondary text colour on it.
    redeem_->setFillColor([this] {
        if (!busy_) return AppColors::primaryAction();
        QColor grey = AppColors::textPrimary();
        grey.setAlphaF(float(GiftCardStyle::busyFillAlpha));
        return grey;
    });
    redeem_->setLabelColor([this] { return busy_ ? AppColors::textSecondary() : AppColors::onPrimaryAction(); });
    auto* actions = new QHBoxLayout;
    actions->setSpacing(ServiceDialogStyle::actionSpacing);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(redeem_);
    column->addLayout(actions);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (!busy_) closeWith(std::nullopt);
    });
    connect(redeem_, &QAbstractButton::clicked, this, [this] { redeem(); });
    connect(code_, &TextField::submitted, this, [this] { redeem(); });
}

void GiftCardDialog::setBusy(bool busy) {
    busy_ = busy;
    code_->setEnabled(!busy);
    redeem_->setBusy(busy);
    // The colour callbacks read busy_ when asked, so a change of the flag needs a repaint to show.
    redeem_->update();
}

void GiftCardDialog::redeem() {
    // Enter in the field and the button both end here; the flag stops a second request for the
    // same code.
    if (busy_) return;
    // The bars go to the page beneath, which outlives the dialog.
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    const QString code = code_->text().trimmed();
    if (code.isEmpty()) {
        if (host) host->showMessage(QString::fromUtf8(giftcard::kEmptyCode));
        return;
    }
    setBusy(true);
    QFuture<ApiResponse> answer;
    try {
        answer = PanelEndpoints(api_).redeemGiftCard(code.toStdString());
    } catch (...) {
        // A throw while the request is being started becomes a failed future, so the callback
        // below handles it like a failed request and clears the busy state.
        answer = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    // Not tied to the dialog: a tap outside closes it, and a success still reloads.
    QPointer<GiftCardDialog> self(this);
    whenFinished(answer, QCoreApplication::instance(), [self, host, reload = reload_](QFuture<ApiResponse> done) {
        // The dialog may be destroyed already, or still exist with its route closed; in both cases
        // it must not be touched or closed again.
        const bool open = self && isRouteOpen(self);
        std::optional<ApiResponse> response;
        try {
            response = done.result();
        } catch (...) {
            // No answer came: the dialog is usable again and says so.
            if (!open) return;
            self->setBusy(false);
            if (host) host->showFailure(QString::fromUtf8(giftcard::kFailed));
            return;
        }
        if (open) {
            // The field has been disabled since the code was sent, so its text is still the
            // refused code. The signals go out before closeWith(), while the dialog is certainly
            // there.
            if (response->success) emit self->redeemed();
            else emit self->refused(self->code_->text().trimmed());
            self->closeWith(std::nullopt);
            if (host && response->success) host->showSuccess(QString::fromUtf8(giftcard::kRedeemed));
            if (host && !response->success)
                host->showFailure(QString::fromStdString(panelread::messageOr(*response, giftcard::kFailed)));
        }
        // Outside the open check on purpose: the captured copy of reload does not need the dialog.
        if (response->success && reload) reload();
    });
}

GiftCardDialog* showGiftCardDialog(QWidget* page, ServiceViewPorts& ports, std::function<void()> reload) {
    if (!page || !Navigator::rootOf(page)) return nullptr;
    auto* dialog = new GiftCardDialog(ports.api, std::move(reload));
    // The refused code waits on the page for the next dialog.
    static const char* const kDraft = "giftCardDraft";
    // The draft is a direct child of the page, so a second dialog finds the same object and the
    // code is dropped when the page is destroyed.
    QObject* draft = page->findChild<QObject*>(QString::fromLatin1(kDraft), Qt::FindDirectChildrenOnly);
    if (!draft) {
        draft = new QObject(page);
        draft->setObjectName(QString::fromLatin1(kDraft));
    }
    dialog->codeField()->setText(draft->property("code").toString());
    QObject::connect(dialog, &GiftCardDialog::refused, draft,
                     [draft](const QString& code) { draft->setProperty("code", code); });
    // A redeemed code is cleared, or the next dialog would offer an earlier refused one again.
    QObject::connect(dialog, &GiftCardDialog::redeemed, draft, [draft] { draft->setProperty("code", QString()); });
    (void)showServiceDialog(page, dialog, true);
    // The caret is in the field (the dialog route puts it there); the old
    // code is all selected, so typing replaces it.
    if (!dialog->codeField()->text().isEmpty()) dialog->codeField()->lineEdit()->selectAll();
    return dialog;
}

}  // namespace tessarin
