/*
 * Shows how much of a subscription's traffic is spent, as a bar with a line of text below it.
 * subscriptionUsage turns the byte counts and the expiry into a fraction and a string, and the
 * widget keeps that result in usage_. refresh() rebuilds it on construction and on a language
 * change; sizeHint and paintEvent only read it, so an empty result takes no space and draws
 * nothing.
 */
#include "widgets/subscription_info_view.h"

#include "common/colors.h"
#include "common/format.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "widgets/theme.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

constexpr double kBarHeight = 6;
constexpr double kTextGap = 8;
constexpr double kBottomGap = 4;

QString traffic(std::int64_t bytes) {
    return QString::fromStdString(TrafficShowExt::show(NumExt::traffic(static_cast<double>(bytes))));
}

TextStyle lineStyle() {
    TextStyle style = currentTheme().text.labelMedium;
    style.color = currentTheme().colors.onSurface;
    return TextStyleExtension::toLight(style);
}

}  // namespace

std::optional<SubscriptionUsage> subscriptionUsage(const std::optional<SubscriptionInfo>& info,
                                                   const QString& infiniteText, const QTimeZone& zone) {
    // A total of 0 stops here, which also keeps the division below from dividing by zero.
    if (!info || info->total == 0) return std::nullopt;
    const std::int64_t used = info->upload + info->download;
    SubscriptionUsage usage;
    // Use beyond the total just fills the bar: 150 of 100 gives 1.5, clamped to 1.0, while the
    // text still shows the full amount.
    usage.fraction = std::clamp(static_cast<double>(used) / static_cast<double>(info->total), 0.0, 1.0);
    // expire counts seconds and Qt takes milliseconds, hence the factor of 1000.
    const QString expiry =
        info->expire == 0
            ? infiniteText
            : QDateTime::fromMSecsSinceEpoch(info->expire * 1000, zone).toString(QStringLiteral("yyyy-MM-dd"));
    usage.text = traffic(used) + QStringLiteral(" / ") + traffic(info->total) + QStringLiteral(" · ") + expiry;
    return usage;
}

SubscriptionInfoView::SubscriptionInfoView(std::optional<SubscriptionInfo> info, QWidget* parent)
    : QWidget(parent), info_(std::move(info)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

void SubscriptionInfoView::refresh() {
    usage_ = subscriptionUsage(info_, AppLocalizations::of(this).infiniteTime());
    // The new text may have another width, so the layout has to ask sizeHint again.
    updateGeometry();
    update();
}

void SubscriptionInfoView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

QSize SubscriptionInfoView::sizeHint() const {
    if (!usage_) return {0, 0};
    const TextStyle style = lineStyle();
    const double scale = TextScale::current();
    const QFontMetricsF fm(style.font(scale));
    // Must match the rows paintEvent draws: a line height of 16 at scale 1 gives 6 + 8 + 16 + 4 =
    // 34.
    const double height = kBarHeight + kTextGap + style.lineHeight * scale + kBottomGap;
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(usage_->text))), static_cast<int>(std::ceil(height))};
}

void SubscriptionInfoView::paintEvent(QPaintEvent*) {
    if (!usage_) return;
    const auto& scheme = currentTheme().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), kBarHeight);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    painter.fillPath(trackPath, ColorExtension::opacity15(scheme.primary));
    if (usage_->fraction > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(0, 0, track.width() * usage_->fraction, kBarHeight), kBarHeight / 2, kBarHeight / 2);
        painter.fillPath(fill, scheme.primary);
    }
    const TextStyle style = lineStyle();
    const double scale = TextScale::current();
    painter.setFont(style.font(scale));
    painter.setPen(*style.color);
    const QFontMetricsF fm(style.font(scale));
    // The layout may grant less width than sizeHint asked for, so the text is elided to the real
    // width.
    painter.drawText(QRectF(0, kBarHeight + kTextGap, width(), style.lineHeight * scale),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(usage_->text, Qt::ElideRight, width()));
}

}  // namespace tessarin
