#pragma once

// A Material icon as a small widget of its own, for rows and headers that
// lay a glyph out beside text.

#include "widgets/icons.h"

#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>

namespace tessarin {

// Square, `side` wide, the glyph inset by `inset` on every edge. The colour
// is read at each paint, so a glyph given a theme role follows the theme.
// Decorative: clicks reach the row beneath.
class GlyphView final : public QWidget {
public:
    GlyphView(QString name, int side, std::function<QColor()> color, int inset = 0, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), color_(std::move(color)), inset_(inset) {
        setFixedSize(side + 2 * inset, side + 2 * inset);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    GlyphView(QString name, int side, QColor color, QWidget* parent = nullptr)
        : GlyphView(std::move(name), side, [color] { return color; }, 0, parent) {}

    // Rows place their trailing part by the hint.
    [[nodiscard]] QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        MaterialIcons::paint(painter, QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_), name_, color_());
    }

private:
    QString name_;
    std::function<QColor()> color_;
    int inset_;
};

}  // namespace tessarin
