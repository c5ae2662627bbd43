#pragma once

// What the window's placement asks of the desktop: the displays, the cursor
// and whether an application may place its own windows at all (Wayland does
// not let it). Tests hand in the recording form with made-up displays.

#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace tessarin {

struct DisplayArea {
    QRect geometry;
    QRect available;  // without panels and taskbars
};

class WindowPlatform {
public:
    virtual ~WindowPlatform() = default;
    [[nodiscard]] virtual std::vector<DisplayArea> displays() const = 0;
    [[nodiscard]] virtual QPoint cursor() const = 0;
    // Empty when windows can be placed, else why not.
    [[nodiscard]] virtual QString placementUnavailable() const = 0;
};

// The desktop as QGuiApplication reports it.
class QtWindowPlatform final : public WindowPlatform {
public:
    [[nodiscard]] std::vector<DisplayArea> displays() const override;
    [[nodiscard]] QPoint cursor() const override;
    [[nodiscard]] QString placementUnavailable() const override;
};

class RecordingWindowPlatform final : public WindowPlatform {
public:
    [[nodiscard]] std::vector<DisplayArea> displays() const override { return displayList; }
    [[nodiscard]] QPoint cursor() const override { return cursorAt; }
    [[nodiscard]] QString placementUnavailable() const override { return unavailable; }

    std::vector<DisplayArea> displayList;
    QPoint cursorAt;
    QString unavailable;
};

}  // namespace tessarin
