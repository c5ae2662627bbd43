/*
 * Asks whether the user wants to see the plans and runs a callback if so. The dialog closes with
 * true or false from its two buttons, and showExhaustedDialog() returns that as a future, with an
 * empty value when there was no navigator to show it on.
 * NavigatorExhaustedDialogs::showExhausted() acts on true alone.
 */
#include "accel/views/home/exhausted_dialog.h"

#include "common/error_sink.h"
#include "widgets/buttons.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QLabel>

namespace tessarin {

ExhaustedDialog::ExhaustedDialog(QWidget* parent)
    : CommonDialog(QString::fromUtf8(ExhaustedDialogTexts::title), std::nullopt, parent) {
    text_ = new QLabel(QString::fromUtf8(ExhaustedDialogTexts::text));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    setContent(text_);
    dismiss_ = new TextButton(QString::fromUtf8(ExhaustedDialogTexts::dismiss));
    connect(dismiss_, &TextButton::clicked, this, [this] { closeWith(QVariant(false)); });
    viewPlans_ = new CommonButton(ButtonRole::filled, QString::fromUtf8(ExhaustedDialogTexts::viewPlans));
    connect(viewPlans_, &CommonButton::clicked, this, [this] { closeWith(QVariant(true)); });
    setActions({dismiss_, viewPlans_});
    restyle();
    // A theme change can alter the font and so the text's height, hence the new layout after
    // restyling.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        restyle();
        relayout();
    });
}

void ExhaustedDialog::restyle() {
    const Theme& theme = currentTheme();
    text_->setFont(theme.text.bodyMedium.font());
    QPalette palette = text_->palette();
    // QLabel draws plain text in the WindowText colour, so that is the role to change.
    palette.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    text_->setPalette(palette);
}

QFuture<std::optional<bool>> showExhaustedDialog(QWidget* context) {
    auto* root = context ? Navigator::rootOf(context) : nullptr;
    if (!root) return QtFuture::makeReadyFuture(std::optional<bool>());
    auto route = std::make_unique<DialogRoute>(new ExhaustedDialog, true);
    route->barrierDismissible = true;
    return root->push<bool>(std::move(route));
}

void NavigatorExhaustedDialogs::showExhausted() {
    // Copied into a local so that the continuation does not use this object, which may be gone
    // when the dialog closes.
    auto viewPlans = viewPlans_;
    showExhaustedDialog(context_ ? context_() : nullptr).then([viewPlans](std::optional<bool> chosen) {
        if (chosen.value_or(false) && viewPlans) guarded("ExhaustedDialog.viewPlans", viewPlans);
    });
}

}  // namespace tessarin
