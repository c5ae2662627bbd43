/*
 * Filters a child widget's picture to a lightened grey and, in a second wrapper, switches mouse
 * input to a child on and off. Drawing the masked child hands its pixels to the effect, which
 * filters a copy and paints that in their place. Both wrappers fill themselves with one child
 * through a margin-free layout, and their constructors apply the first flag through the same
 * setter that later changes use.
 */
#include "widgets/disabled_mask.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// The three weights add up to 1, so only the lift can push a pixel past the top: white gives 255 +
// 30 and is clamped to 255, while black becomes 30.
constexpr double kRed = 0.2126;
constexpr double kGreen = 0.7152;
constexpr double kBlue = 0.0722;
constexpr double kLift = 30;

void wrapInto(QWidget* host, QWidget* child) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
}

}  // namespace

QImage luminanceMask(const QImage& image) {
    // The matrix works on straight (not premultiplied) channels.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double luminance = kRed * qRed(p) + kGreen * qGreen(p) + kBlue * qBlue(p) + kLift;
            const int grey = std::clamp(static_cast<int>(std::lround(luminance)), 0, 255);
            line[x] = qRgba(grey, grey, grey, qAlpha(p));
        }
    }
    return out;
}

void LuminanceMaskEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    QImage masked = luminanceMask(source.toImage());
    masked.setDevicePixelRatio(source.devicePixelRatio());
    painter->save();
    // The source and its offset are in device coordinates, so the painter's own transform must go,
    // or it would be applied to the picture a second time.
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, masked);
    painter->restore();
}

DisabledMask::DisabledMask(QWidget* child, bool disabled, QWidget* parent) : QWidget(parent), child_(child) {
    wrapInto(this, child_);
    setDisabled(disabled);
}

void DisabledMask::setDisabled(bool disabled) {
    disabled_ = disabled;
    if (!child_) return;
    // Swapping only the effect leaves the child widget, and its state, alone.
    child_->setGraphicsEffect(disabled ? new LuminanceMaskEffect(child_) : nullptr);
}

ActivateBox::ActivateBox(QWidget* child, bool active, QWidget* parent) : QWidget(parent), child_(child) {
    wrapInto(this, child_);
    setActive(active);
}

void ActivateBox::setActive(bool active) {
    active_ = active;
    // Transparent for the mouse: the child and everything below it.
    if (child_) child_->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
}

}  // namespace tessarin
