#include "accel/views/invite/invite_parts.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace tessarin {

using InviteS = InviteViewStyle;

QColor inviteGreen() { return QColor::fromRgba(AppColors::kSuccessGreen); }
QColor inviteAmber() { return QColor::fromRgba(InviteS::pendingAmber); }

// A tinted box of the statistics card, or the withdrawable panel.
InviteTintBox::InviteTintBox(std::function<QColor()> fill) : fill_(std::move(fill)) {}

void InviteTintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_());
    painter.drawRoundedRect(QRectF(rect()), InviteS::boxRadius, InviteS::boxRadius);
}

QColor inviteTint(QColor color) {
    color.setAlphaF(AppColors::isDark() ? 0.16f : 0.10f);
    return color;
}

// A figure over its label, centred.
QVBoxLayout* inviteFigureColumn(QLabel* figure, const QString& label, const QColor& labelColor) {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    figure->setAlignment(Qt::AlignCenter);
    column->addWidget(figure);
    QLabel* caption = plainTextLabel(label, authFont(12), labelColor);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    return column;
}

// An icon over a line of text in the middle of the space it has.
QWidget* inviteEmptyState(const QString& icon, const QString& text, int iconSize) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(serviceIcon(icon, [] { return AppColors::textTertiary(); }, iconSize), 0, Qt::AlignHCenter);
    column->addWidget(plainTextLabel(text, authFont(14), AppColors::textSecondary()), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// A page column centred at a readable width.
QWidget* inviteCentredColumn(QVBoxLayout*& column) {
    auto* outer = new QWidget;
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(InviteS::margin - ServiceCardStyle::shadowMargin, InviteS::margin,
                            InviteS::margin - ServiceCardStyle::shadowMargin, InviteS::margin);
    auto* inner = new QWidget;
    inner->setMaximumWidth(InviteS::maxContentWidth);
    column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(InviteS::gap - 2 * ServiceCardStyle::shadowMargin);
    // Wider windows keep the column in the middle.
    row->addStretch(1);
    row->addWidget(inner, 100);
    row->addStretch(1);
    return outer;
}

}  // namespace tessarin
