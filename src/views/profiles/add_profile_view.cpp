/*
 * Shows three rows for adding a profile and hands each choice to the profiles action holder. The
 * QR code and file rows call it directly, while the URL row first opens an input dialog that
 * checks the text with validateUrl. Each action returns a future, which the row taps discard.
 */
#include "views/profiles/add_profile_view.h"

#include "common/text_ops.h"
#include "l10n/l10n.h"
#include "pages/list_item.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/profiles_action.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/side_sheet.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

// Builds one row whose icon is a button used only as a picture; the tap belongs to the row.
ListItem* addRow(const QString& title, const QString& subtitle, const QString& icon, std::function<void()> onTap) {
    const Theme& theme = currentTheme();
    TextStyle subtitleStyle = theme.text.bodyMedium;
    subtitleStyle.color = theme.colors.onSurfaceVariant;
    auto* leading = new CommonIconButton(IconButtonRole::standard, icon);
    // Without this the button would take presses on the icon and the row's onTap would not see
    // them.
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    ListItemOptions options;
    options.subtitle = new TooltipText(subtitle, subtitleStyle, 2);
    options.leading = leading;
    options.titleAlignment = ListTileTitleAlignment::center;
    options.onTap = std::move(onTap);
    return new ListItem(title, options);
}

}  // namespace

AddProfileView::AddProfileView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const auto& texts = currentAppLocalizations();
    qrCode_ = addRow(texts.qrcode(), texts.qrcodeDesc(), QStringLiteral("qr_code"), [this] { (void)toScan(); });
    file_ = addRow(texts.file(), texts.fileDesc(), QStringLiteral("upload_file"), [this] { (void)addFromFile(); });
    url_ = addRow(texts.url(), texts.urlDesc(), QStringLiteral("cloud_download"), [this] { (void)toAdd(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, SpacingTokens::s, 0, SpacingTokens::s);
    layout->setSpacing(0);
    layout->addWidget(qrCode_);
    layout->addWidget(file_);
    layout->addWidget(url_);
    // The stretch takes up spare height, keeping the rows together at the top.
    layout->addStretch(1);
}

QSize AddProfileView::sizeHint() const {
    return {std::max(QWidget::sizeHint().width(), SideSheetMotion::defaultMaxWidth), QWidget::sizeHint().height()};
}

// An empty optional means the text is accepted. Emptiness is tested first, so a blank field gets
// its own message rather than the one for a malformed URL.
std::optional<QString> AddProfileView::validateUrl(const QString& text) {
    const auto& texts = currentAppLocalizations();
    if (text.isEmpty()) return texts.emptyTip(QString()).trimmed();
    if (!StringExtension::isUrl(text.toStdString())) return texts.urlTip(QString()).trimmed();
    return std::nullopt;
}

QFuture<void> AddProfileView::toScan() { return container_.holder(profilesActionProvider).addProfileFormQrCode(); }

QFuture<void> AddProfileView::addFromFile() { return container_.holder(profilesActionProvider).addProfileFormFile(); }

// The continuation itself returns a future; unwrapping it makes the result finish when the adding
// does, not when the dialog closes.
QFuture<void> AddProfileView::toAdd() {
    const auto& texts = currentAppLocalizations();
    InputDialogOptions options;
    options.title = texts.importFromURL();
    options.labelText = texts.url();
    options.validator = [](const QString& text) { return validateUrl(text); };
    options.mode = ValidationMode::onUnfocus;
    // The view may be destroyed while the dialog is open, and the continuation is bound to the
    // application object, so it can still run then.
    QPointer<AddProfileView> self(this);
    return showInputDialog(this, std::move(options))
        .then(QCoreApplication::instance(), [self](const std::optional<QString>& url) -> QFuture<void> {
            // No URL means the dialog was dismissed; a null pointer means the view is gone. Either
            // way the result is an already finished future.
            if (!url || !self) return readyVoid();
            return self->addFromUrl(*url);
        })
        .unwrap();
}

// Passes the text on unchecked; validation happens only in the dialog, so a direct caller has to
// do its own.
QFuture<void> AddProfileView::addFromUrl(const QString& url) {
    return container_.holder(profilesActionProvider).addProfileFormURL(url);
}

}  // namespace tessarin
