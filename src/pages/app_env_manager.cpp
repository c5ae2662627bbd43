#include "pages/app_env_manager.h"

#include "widgets/theme.h"

#include <QPainter>

namespace tessarin {

namespace {

// A diagonal ribbon across the top end corner, clicks passing through.
class PreReleaseBanner final : public QWidget {
public:
    explicit PreReleaseBanner(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("preReleaseBanner"));
        connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        using S = AppEnvBannerStyle;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ribbon runs at 45 degrees through the point `inset` from the corner on both edges.
        painter.translate(width(), 0);
        painter.rotate(45);
        const double along = S::inset * 1.41421356;
        const QRectF band(-along, S::inset / 1.41421356 - S::ribbon / 2.0, 2 * along, S::ribbon);
        painter.fillRect(band, currentTheme().colors.error);
        TextStyle style = currentTheme().text.labelSmall;
        style.size = S::fontSize;
        style.weight = S::fontWeight;
        style.letterSpacing = 0;
        const QFont font = style.font();
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(band, Qt::AlignCenter, QStringLiteral("PRE"));
    }
};

}  // namespace

AppEnvManager::AppEnvManager(QWidget* child, bool preRelease, QWidget* parent) : QWidget(parent), child_(child) {
    child->setParent(this);
    if (preRelease) banner_ = new PreReleaseBanner(this);
}

void AppEnvManager::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
    if (!banner_) return;
    const int side = 2 * AppEnvBannerStyle::inset;
    banner_->setGeometry(width() - side, 0, side, side);
    banner_->raise();
}

}  // namespace tessarin
