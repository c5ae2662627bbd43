#include "pages/placeholder_page.h"

#include "pages/back_handling.h"
#include "pages/navigation_items.h"
#include "widgets/pop_scope.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Fills the whole widget, then draws the title in a band 40 high starting at the xl inset. The
// body uses the same rectangle moved down by 40, so the two texts end 80 below the inset.
void paintTitle(QWidget* w, const QString& title, const QString& body) {
    QPainter painter(w);
    const Theme& theme = currentTheme();
    painter.fillRect(w->rect(), theme.colors.surface);
    painter.setPen(theme.colors.onSurface);
    painter.setFont(theme.text.headlineSmall.font());
    const QRect titleRect(SpacingTokens::xl, SpacingTokens::xl, w->width() - 2 * SpacingTokens::xl, 40);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(theme.colors.onSurfaceVariant);
    painter.setFont(theme.text.bodyMedium.font());
    painter.drawText(titleRect.translated(0, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, body);
}

QVBoxLayout* columnOf(QWidget* w) {
    auto* column = new QVBoxLayout(w);
    // The top margin of 112 keeps the widgets below the text that paintTitle() draws; the other
    // sides use the same xl inset as that text.
    column->setContentsMargins(SpacingTokens::xl, 112, SpacingTokens::xl, SpacingTokens::xl);
    column->setSpacing(SpacingTokens::m);
    return column;
}

}  // namespace

PlaceholderPage::PlaceholderPage(PageLabel label, QWidget* parent)
    : QWidget(parent), label_(label), field_(new QLineEdit(this)) {
    // The object name comes from the enum name, not the displayed label, so it stays the same if
    // the label text changes.
    setObjectName(QString::fromStdString(std::string(enumName(label))));
    auto* column = columnOf(this);
    field_->setPlaceholderText(QStringLiteral("Notes"));
    field_->setMinimumHeight(40);
    field_->setTextMargins(SpacingTokens::s, 0, SpacingTokens::s, 0);
    column->addWidget(field_);
    auto* row = new QHBoxLayout();
    row->setSpacing(SpacingTokens::s);
    auto* open = new QPushButton(QStringLiteral("Open a page"), this);
    auto* dialog = new QPushButton(QStringLiteral("Show a dialog"), this);
    for (auto* b : {open, dialog}) {
        b->setMinimumHeight(40);
        row->addWidget(b);
    }
    row->addStretch(1);
    column->addLayout(row);
    // This stretch has to remain the last item, because addEntry() inserts just before it.
    column->addStretch(1);
    // The label is read at the click and the result of the push is dropped, so text sent back by
    // the sub page goes unused here.
    connect(open, &QPushButton::clicked, this, [this] {
        (void)BaseNavigator::push<QString>(this, new PlaceholderSubPage(destinationLabel(label_)));
    });
    connect(dialog, &QPushButton::clicked, this, [this] {
        (void)showCommonDialog<bool>(this, new PlaceholderDialog(QStringLiteral("A dialog over the shell.")));
    });
}

void PlaceholderPage::addEntry(QWidget* row) {
    // The cast relies on the constructor having installed the QVBoxLayout from columnOf().
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Before the closing stretch.
    column->insertWidget(column->count() - 1, row);
}

void PlaceholderPage::paintEvent(QPaintEvent*) {
    paintTitle(this, destinationLabel(label_), QStringLiteral("This page's view is on its way."));
}

PlaceholderSubPage::PlaceholderSubPage(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), field_(new QLineEdit(this)) {
    auto* column = columnOf(this);
    field_->setPlaceholderText(QStringLiteral("Text"));
    field_->setMinimumHeight(40);
    field_->setTextMargins(SpacingTokens::s, 0, SpacingTokens::s, 0);
    column->addWidget(field_);
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setMinimumHeight(40);
    auto* row = new QHBoxLayout();
    row->addWidget(back);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // The text is read at the click, so the page below gets what the field holds then, even if it
    // is empty.
    connect(back, &QPushButton::clicked, this, [this] { safeNestedPop(this, QVariant(field_->text())); });
}

void PlaceholderSubPage::paintEvent(QPaintEvent*) {
    paintTitle(this, title_ + QStringLiteral(" · ") + QStringLiteral("Details"),
               QStringLiteral("Opened from the page; Back closes it."));
}

PlaceholderDialog::PlaceholderDialog(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    // The stretch above the row pushes the button to the bottom of the card, and the one inside
    // the row pushes it to the right.
    column->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setMinimumSize(80, 40);
    row->addWidget(ok);
    column->addLayout(row);
    // The value is a bool to match the result type that PlaceholderPage asks for when it shows
    // this dialog.
    connect(ok, &QPushButton::clicked, this, [this] { safeNestedPop(this, QVariant(true)); });
}

void PlaceholderDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.surfaceContainerHigh);
    // Only the rounded shape is filled; the corners outside it are left unpainted.
    painter.drawRoundedRect(QRectF(rect()), ShapeTokens::extraLarge, ShapeTokens::extraLarge);
    painter.setPen(theme.colors.onSurface);
    painter.setFont(theme.text.headlineSmall.font());
    const QRect title(SpacingTokens::xl, SpacingTokens::xl, width() - 2 * SpacingTokens::xl, 32);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tip"));
    painter.setPen(theme.colors.onSurfaceVariant);
    painter.setFont(theme.text.bodyMedium.font());
    // The title is 32 high and the body starts 40 below the title's top, which leaves a gap of 8.
    painter.drawText(title.translated(0, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
}

}  // namespace tessarin
