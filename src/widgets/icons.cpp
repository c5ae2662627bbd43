#include "widgets/icons.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace tessarin {

bool MaterialIcons::ensureLoaded() {
    static const bool loaded = [] {
        // Debian's fonts-material-design-icons-iconfont, registered from its
        // TrueType file even when the system lists the family: the package
        // installs it as WOFF2 too, which the font database may pick, and a
        // WOFF2 face is decompressed whole as it opens (about 10 ms on the
        // first frame, against a tenth of a millisecond).
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        return id >= 0 || QFontDatabase::families().contains(QLatin1String(kFamily));
    }();
    return loaded;
}

QFont MaterialIcons::font(double pixelSize) {
    ensureLoaded();
    QFont f(QString::fromLatin1(kFamily));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setStyleStrategy(QFont::NoFontMerging);  // never draw a name in a fallback font
    return f;
}

bool MaterialIcons::isSingleGlyph(const QString& name) {
    QTextLayout layout(name, font(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const auto indexes = runs.front().glyphIndexes();
    return indexes.size() == 1 && indexes.front() != 0 &&
           runs.front().rawFont().familyName() == QLatin1String(kFamily);
}

void MaterialIcons::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const double side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setFont(font(side));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, name);
    painter.restore();
}

}  // namespace tessarin
