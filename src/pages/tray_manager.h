#pragma once

#include "manager/tray_menu.h"
#include "platform/tray_platform.h"
#include "providers/actions/system_action.h"

#include <QObject>

#include <vector>

namespace tessarin {

// Draws the tray from the tray state (icon, tooltip, menu) and runs what the
// user picks there. Without a tray on the desktop it says why once and
// draws nothing; nothing else depends on it.
class TrayManager final : public QObject, public TrayPort, public TrayListener {
    Q_OBJECT
public:
    static constexpr const char* kToolTip = "Tessarin";

    TrayManager(TrayPlatform& platform, TrayActions actions, QObject* parent = nullptr);
    ~TrayManager() override;
    TrayManager(const TrayManager&) = delete;
    TrayManager& operator=(const TrayManager&) = delete;

    QFuture<void> update(const TrayState& state) override;
    QFuture<void> destroy() override;

    void onTrayIconClicked() override;
    void onTrayItemChosen(int index) override;

    [[nodiscard]] const std::vector<TrayMenuItem>& items() const { return items_; }

private:
    TrayPlatform& platform_;
    TrayActions actions_;
    bool available_;
    TrayState state_;
    std::vector<TrayMenuItem> items_;
};

}  // namespace tessarin
