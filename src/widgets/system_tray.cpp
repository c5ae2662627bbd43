/*
 * Shows a tray icon with a context menu and passes clicks and menu choices to the listener. The
 * menu is built on the first call of menu(), which setIcon and setMenu both make, and it is styled
 * again when the theme changes. icon_ is null if the desktop had no tray at construction, and
 * after destroy(); the icon and tooltip calls then do nothing, while the menu can still be filled.
 */
#include "widgets/system_tray.h"

#include "widgets/theme.h"

#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace tessarin {

namespace {

QPixmap paintIcon(TrayIconKind kind, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = currentTheme().colors;
    const QRectF disc = QRectF(0, 0, side, side).adjusted(side * 0.1, side * 0.1, -side * 0.1, -side * 0.1);
    if (kind == TrayIconKind::stopped) {
        painter.setPen(QPen(colors.outline, side * 0.1));
        // The pen straddles the ellipse, so insetting by half its width keeps the ring's outer
        // edge on the disc's edge: at side 32 the pen is 3.2 wide and the inset 1.6.
        painter.drawEllipse(disc.adjusted(side * 0.05, side * 0.05, -side * 0.05, -side * 0.05));
        return pixmap;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primary);
    painter.drawEllipse(disc);
    if (kind == TrayIconKind::tun) {
        painter.setBrush(colors.onPrimary);
        const double r = side * 0.16;
        painter.drawEllipse(disc.center(), r, r);
    }
    return pixmap;
}

}  // namespace

SystemTray::SystemTray(QObject* parent) : QObject(parent) {
    if (!unavailableReason().isEmpty()) return;
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu opens by itself on a right click.
        if (reason == QSystemTrayIcon::Trigger && listener_) listener_->onTrayIconClicked();
    });
}

// Defined here because the unique_ptr needs the full QMenu type to delete it, and the header only
// declares the class.
SystemTray::~SystemTray() = default;

QMenu* SystemTray::menu() {
    if (menu_) return menu_.get();
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("trayMenu"));
    styleMenu();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &SystemTray::styleMenu);
    // The icon does not take ownership of the menu; menu_ keeps it.
    if (icon_) icon_->setContextMenu(menu_.get());
    return menu_.get();
}

QString SystemTray::unavailableReason() const {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return QStringLiteral("the desktop shows no system tray");
    return {};
}

void SystemTray::setIcon(TrayIconKind icon) {
    if (!icon_) return;
    (void)menu();  // the icon never shows without its menu
    icon_->setIcon(iconFor(icon));
    icon_->show();
}

void SystemTray::setToolTip(const QString& text) {
    if (icon_) icon_->setToolTip(text);
}

void SystemTray::setMenu(const std::vector<TrayEntry>& entries) {
    QMenu* menu = this->menu();
    // Deletes the old actions and their connections with them, so an index from the previous list
    // is not reported.
    menu->clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.kind == TrayItemKind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.label);
        action->setCheckable(entry.kind == TrayItemKind::checkbox);
        action->setChecked(entry.checked);
        // The index counts separators too: in item, separator, item the last one reports 2.
        // triggered comes from a user's choice, not from setChecked, so a rebuild reports nothing.
        const int index = static_cast<int>(i);
        connect(action, &QAction::triggered, this, [this, index] {
            if (listener_) listener_->onTrayItemChosen(index);
        });
    }
}

void SystemTray::destroy() {
    if (icon_) icon_->hide();
    delete icon_;
    // Makes a later setIcon or setToolTip do nothing instead of using the deleted icon.
    icon_ = nullptr;
}

QIcon SystemTray::iconFor(TrayIconKind kind) {
    QIcon icon;
    for (int side : {16, 24, 32, 64}) icon.addPixmap(paintIcon(kind, side));
    return icon;
}

void SystemTray::styleMenu() {
    const auto& c = currentTheme().colors;
    const QColor hover = stateLayer(c.surfaceContainer, c.onSurface, StateLayerTokens::hover);
    // Each single arg fills the lowest number left, in all its places, so %4 sets both the menu's
    // padding and the separator's margin. The args must therefore stay in the order of the
    // numbers.
    menu_->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: none; border-radius: %3px;"
                                        " padding: %4px 0px; }"
                                        "QMenu::item { padding: %5px %6px; min-height: %7px; }"
                                        "QMenu::item:selected { background: %8; }"
                                        "QMenu::separator { height: 1px; background: %9; margin: %4px 0px; }")
                             .arg(c.surfaceContainer.name(), c.onSurface.name())
                             .arg(static_cast<int>(ShapeTokens::extraSmall))
                             .arg(SpacingTokens::s)
                             .arg(SpacingTokens::s)
                             .arg(SpacingTokens::m)
                             .arg(SpacingTokens::l)
                             .arg(hover.name(), c.outlineVariant.name()));
}

}  // namespace tessarin
