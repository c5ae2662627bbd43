#pragma once

#include "common/render.h"

#include <QWidget>

namespace tessarin {

// Registers a top-level window with the render pause: paused, it stops
// updating; resumed, it repaints at once.
void registerRenderSurface(Render& render, QWidget* window);

}  // namespace tessarin
