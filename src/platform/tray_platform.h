#pragma once

// The notification-area icon as the tray manager reaches it: an icon for the
// proxy's state, a tooltip, a context menu and the clicks. Where the desktop
// has no tray the real form says so and does nothing else.

#include <QString>

#include <vector>

namespace tessarin {

enum class TrayItemKind { normal, checkbox, separator };
enum class TrayIconKind { stopped, started, tun };

struct TrayEntry {
    TrayItemKind kind = TrayItemKind::separator;
    QString label;
    bool checked = false;
    bool operator==(const TrayEntry&) const = default;
};

class TrayListener {
public:
    virtual ~TrayListener() = default;
    // A left click on the icon.
    virtual void onTrayIconClicked() = 0;
    // The entry at this index of the last menu handed over.
    virtual void onTrayItemChosen(int index) = 0;
};

class TrayPlatform {
public:
    virtual ~TrayPlatform() = default;
    // Empty when a tray is there, else why not.
    [[nodiscard]] virtual QString unavailableReason() const = 0;
    virtual void setListener(TrayListener* listener) = 0;
    virtual void setIcon(TrayIconKind icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Replaces the whole context menu.
    virtual void setMenu(const std::vector<TrayEntry>& entries) = 0;
    // Removes the icon.
    virtual void destroy() = 0;
};

class RecordingTrayPlatform final : public TrayPlatform {
public:
    [[nodiscard]] QString unavailableReason() const override { return unavailable; }
    void setListener(TrayListener* l) override { listener = l; }
    void setIcon(TrayIconKind i) override { icon = i; }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setMenu(const std::vector<TrayEntry>& entries) override {
        menu = entries;
        ++menuUpdates;
    }
    void destroy() override { destroyed = true; }

    QString unavailable;
    TrayListener* listener = nullptr;
    TrayIconKind icon = TrayIconKind::stopped;
    QString toolTip;
    std::vector<TrayEntry> menu;
    int menuUpdates = 0;
    bool destroyed = false;
};

}  // namespace tessarin
