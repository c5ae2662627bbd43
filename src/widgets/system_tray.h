#pragma once

#include "platform/tray_platform.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tessarin {

// The tray through QSystemTrayIcon with a menu in the theme's colours.
class SystemTray final : public QObject, public TrayPlatform {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

    [[nodiscard]] QString unavailableReason() const override;
    void setListener(TrayListener* listener) override { listener_ = listener; }
    void setIcon(TrayIconKind icon) override;
    void setToolTip(const QString& text) override;
    void setMenu(const std::vector<TrayEntry>& entries) override;
    void destroy() override;

    // Built on first use: the first tray update comes after the first frame.
    [[nodiscard]] QMenu* menu();
    // Our own icons, painted: a hollow ring while stopped, a filled disc
    // while running, and the disc with a centre dot for TUN.
    [[nodiscard]] static QIcon iconFor(TrayIconKind kind);

private:
    void styleMenu();

    TrayListener* listener_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace tessarin
