/*
 * Paints and lays out the dialog that offers an update, and opens it and the plain check result on
 * the root navigator. lines() measures each text block at the current content width; sizeHint(),
 * resizeEvent() and paintEvent() add the same gaps to those heights, so the three must change
 * together or the painted text and the child widgets drift apart. The buttons end in close(),
 * which pops the route with the answer that the future of showUpdateDialog() delivers.
 */
#include "accel/views/account/update_dialog.h"

#include "l10n/l10n.h"
#include "providers/actions/async_chain.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// The version line is both measured in lines() and painted with this font; a different one in
// either place would make the height wrong.
QFont versionFont() {
    QFont font = currentTheme().text.titleMedium.font();
    font.setBold(true);
    return font;
}

// Height of the text once wrapped at word boundaries to the width. The 10000 only leaves room
// downwards; the result is the height the text takes.
int notesHeight(const QFont& font, int width, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
}

}  // namespace

// Builds only the children this update needs: notes_ stays null without notes and cancel_ stays
// null when forced, so the layout code tests both before use.
UpdateDialog::UpdateDialog(const UpdateCheckResult& result, QWidget* parent)
    : QWidget(parent),
      version_(QStringLiteral("v") + QString::fromStdString(result.latestVersion)),
      forced_(result.forceUpdate) {
    const auto& texts = currentAppLocalizations();
    title_ = forced_ ? QString::fromUtf8(kForcedTitle) : texts.discoverNewVersion();
    if (!result.notes.empty()) {
        notes_ = new QTextEdit(this);
        notes_->setReadOnly(true);
        notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        notes_->setFrameShape(QFrame::NoFrame);
        notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // With the horizontal bar off, a long unbroken word such as a link would be cut at the
        // edge; this mode breaks it anywhere when no word boundary fits.
        notes_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        notes_->viewport()->setAutoFillBackground(false);
        notes_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        // Without a margin the notes start at the same left edge as the painted title, and the
        // document height measured in lines() is that of the text alone.
        notes_->document()->setDocumentMargin(0);
        // Set as plain text, so any markup in the notes shows as typed.
        notes_->setPlainText(QString::fromStdString(result.notes));
    }
    if (!forced_) {
        cancel_ = new TextButton(texts.cancel(), this);
        connect(cancel_, &TextButton::clicked, this, [this] { close(false); });
    }
    if (forced_) {
        // Only the download leaves a forced update: back requests (Escape,
        // Alt+Left, the shell's back) are refused like taps outside.
        auto* guard = new CommonPopScope(
            new QWidget(), [](QWidget*) { return QtFuture::makeReadyFuture(false); }, this);
        // The guard is there for its callback only; with no size it covers neither the painted
        // text nor the buttons.
        guard->setGeometry(0, 0, 0, 0);
    }
    download_ = new CommonButton(ButtonRole::filled, texts.goDownload(), this);
    connect(download_, &CommonButton::clicked, this, [this] { close(true); });
    restyle();
    // restyle() comes first because the notes' font decides their measured height, which
    // updateGeometry() then makes the parent layout ask for again.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        restyle();
        updateGeometry();
        update();
    });
}

// Only the notes keep a font and palette of their own. The painted texts read the theme on each
// paint, so without notes there is nothing to do.
void UpdateDialog::restyle() {
    if (!notes_) return;
    const Theme& theme = currentTheme();
    notes_->setFont(theme.text.bodyMedium.font());
    QPalette palette = notes_->palette();
    palette.setColor(QPalette::Text, theme.colors.onSurfaceVariant);
    palette.setColor(QPalette::Highlight, theme.colors.primaryContainer);
    palette.setColor(QPalette::HighlightedText, theme.colors.onPrimaryContainer);
    notes_->setPalette(palette);
}

// Without a parent, window() would be the dialog itself and its own size would feed its size hint,
// so the fixed style width stands in until it has one.
int UpdateDialog::contentWidth() const {
    const QWidget* top = parentWidget() ? window() : nullptr;
    // The same box as every dialog frame.
    return top ? dialogContentBox(top->size()).width : CommonDialogStyle::contentWidth;
}

// Heights of the text blocks at the current content width. A 0 for the notice or the notes means
// the block is absent, and callers then leave out its gap too.
UpdateDialog::Lines UpdateDialog::lines() const {
    const Theme& theme = currentTheme();
    const int width = contentWidth();
    Lines l;
    l.title = notesHeight(theme.text.headlineSmall.font(), width, title_);
    l.version = notesHeight(versionFont(), width, version_);
    if (forced_) l.notice = notesHeight(theme.text.bodyMedium.font(), width, QString::fromUtf8(kForcedNotice));
    if (notes_) {
        QTextDocument* doc = notes_->document();
        doc->setTextWidth(width);
        // Rounded up so the last line is not short of a fraction of a pixel: 47.2 gives 48. A
        // height of 213 is cut to 160 and the rest scrolls.
        const int height = int(std::ceil(doc->documentLayout()->documentSize().height()));
        l.notes = std::min(height, UpdateDialogStyle::notesMaxHeight);
    }
    return l;
}

// With a title of 32, a version line of 24, notes of 100, no notice and buttons of 40, the height
// is 24+32+16+24+12+100+24+40+24 = 296. The width grows past the content width when the buttons
// need more.
QSize UpdateDialog::sizeHint() const {
    using S = UpdateDialogStyle;
    const Lines l = lines();
    int buttons = download_->sizeHint().width();
    if (cancel_) buttons += S::actionSpacing + cancel_->sizeHint().width();
    const int width = std::max(contentWidth(), buttons) + 2 * S::padding;
    int height = S::padding + l.title + S::titleGap + l.version;
    if (l.notice) height += S::lineGap + l.notice;
    if (l.notes) height += S::notesGap + l.notes;
    height += S::actionsGap + download_->sizeHint().height() + S::padding;
    return {width, height};
}

// Places the notes from the top and the buttons from the bottom. If the dialog is lower than its
// hint, the notes give way: in the 296 example they start at 108 and get 100, but at a height of
// 250 the buttons start at 186 and the notes get 186-24-108 = 54, never less than 0.
void UpdateDialog::resizeEvent(QResizeEvent*) {
    using S = UpdateDialogStyle;
    const Lines l = lines();
    int top = S::padding + l.title + S::titleGap + l.version;
    if (l.notice) top += S::lineGap + l.notice;
    const int actionsHeight = download_->sizeHint().height();
    const int actionsTop = height() - S::padding - actionsHeight;
    if (notes_) {
        top += S::notesGap;
        notes_->setGeometry(S::padding, top, width() - 2 * S::padding,
                            std::max(0, std::min(l.notes, actionsTop - S::actionsGap - top)));
    }
    int right = width() - S::padding;
    // Runs from right to left, so the download button takes the right corner and cancel, if there
    // is one, sits to its left.
    for (QWidget* button : {static_cast<QWidget*>(download_), static_cast<QWidget*>(cancel_)}) {
        if (!button) continue;
        const QSize size = button->sizeHint();
        button->setGeometry(right - size.width(), actionsTop + (actionsHeight - size.height()) / 2, size.width(),
                            size.height());
        right -= size.width() + S::actionSpacing;
    }
}

void UpdateDialog::paintEvent(QPaintEvent*) {
    using S = UpdateDialogStyle;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlaySurface(theme.colors, OverlayKind::dialog));
    painter.drawRoundedRect(QRectF(rect()), ShapeTokens::extraLarge, ShapeTokens::extraLarge);

    const Lines l = lines();
    const int width = this->width() - 2 * S::padding;
    int top = S::padding;
    // Draws one block and moves top down by its measured height, so the calls must keep the order
    // title, version, notice that resizeEvent() counts on to place the notes below.
    const auto text = [&](const QFont& font, const QColor& color, int height, const QString& value) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRect(S::padding, top, width, height), Qt::AlignLeft | Qt::TextWordWrap, value);
        top += height;
    };
    text(theme.text.headlineSmall.font(), theme.colors.onSurface, l.title, title_);
    top += S::titleGap;
    text(versionFont(), theme.colors.onSurface, l.version, version_);
    if (l.notice) {
        top += S::lineGap;
        text(theme.text.bodyMedium.font(), theme.colors.error, l.notice, QString::fromUtf8(kForcedNotice));
    }
}

// Both buttons end here. A second click during the closing finds another route on top, or none,
// and must not pop that one.
void UpdateDialog::close(bool result) {
    auto* navigator = Navigator::of(this);
    // Only the dialog on top answers; a closing one has answered already.
    if (!navigator || !navigator->topRoute() || navigator->topRoute()->page() != this) return;
    navigator->pop(QVariant(result));
}

// Without a root navigator the future is ready at once and holds none, the same answer as a
// dismissal, so callers need not tell the two apart.
QFuture<std::optional<bool>> showUpdateDialog(QWidget* context, const UpdateCheckResult& result) {
    auto* root = context ? Navigator::rootOf(context) : nullptr;
    if (!root) return QtFuture::makeReadyFuture(std::optional<bool>());
    auto route = std::make_unique<DialogRoute>(new UpdateDialog(result), true);
    route->barrierDismissible = !result.forceUpdate;
    return root->push<bool>(std::move(route));
}

QFuture<void> showUpdateResultDialog(QWidget* context, bool error) {
    // Checked before the dialog is built, since without a navigator nothing would show it.
    if (!context || !Navigator::rootOf(context)) return readyVoid();
    const auto& texts = currentAppLocalizations();
    const QString message = error ? texts.checkUpdateError() : QStringLiteral("已是最新版本");
    auto* dialog = new MessageDialog(texts.checkUpdate(), {{message, false}}, {texts.cancel(), texts.confirm()}, false);
    // Either button, or a dismissal, means the same to the caller, so the answer is dropped and
    // only the closing is reported.
    return showMessageDialog(context, dialog).then([](std::optional<bool>) {});
}

// The context is asked for on each call, so a widget replaced since the last one is not used; an
// empty function counts as no context.
QFuture<std::optional<bool>> NavigatorUpdateDialogs::showUpdate(const UpdateCheckResult& result) {
    return showUpdateDialog(context_ ? context_() : nullptr, result);
}

QFuture<void> NavigatorUpdateDialogs::showResult(bool error) {
    return showUpdateResultDialog(context_ ? context_() : nullptr, error);
}

}  // namespace tessarin
