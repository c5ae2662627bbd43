/*
 * Answers the placement questions from Qt's live application state: each call asks anew and
 * nothing is cached, so changes of screens show up in the next call.
 */
#include "platform/window_platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessarin {

std::vector<DisplayArea> QtWindowPlatform::displays() const {
    std::vector<DisplayArea> out;
    // The primary display first: placement falls back to the first one.
    QList<QScreen*> screens = QGuiApplication::screens();
    if (auto* primary = QGuiApplication::primaryScreen()) {
        // Moves the primary without listing it twice: A, B with B primary becomes B, A.
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (auto* screen : screens) out.push_back({screen->geometry(), screen->availableGeometry()});
    return out;
}

QPoint QtWindowPlatform::cursor() const {
    return QCursor::pos();
}

QString QtWindowPlatform::placementUnavailable() const {
    // The prefix test also covers variants such as "wayland-egl".
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        return QStringLiteral("Wayland places windows itself");
    }
    return {};
}

}  // namespace tessarin
