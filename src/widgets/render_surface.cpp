/*
 * Ties a window's updates to the render pause through a callback that does nothing once the window
 * is destroyed.
 */
#include "widgets/render_surface.h"

#include <QPointer>

namespace tessarin {

void registerRenderSurface(Render& render, QWidget* window) {
    QPointer<QWidget> guarded(window);
    render.addSurface(window, [guarded](bool enabled) {
        if (!guarded) return;
        guarded->setUpdatesEnabled(enabled);
        if (enabled && guarded->isVisible()) guarded->repaint();
    });
}

}  // namespace tessarin
