/*
 * Switches the frame clock and the registered surfaces together, behind one flag. pause arms
 * pauseNow on the throttler, and resume disarms it and undoes a pause that has already happened.
 */
#include "common/render.h"

#include "common/print.h"

#include <algorithm>

namespace tessarin {

void Render::addSurface(QObject* owner, Surface surface) {
    surfaces_.emplace_back(owner, std::move(surface));
    // pauseNow does nothing while already paused, so a surface added meanwhile has to be stopped
    // here.
    if (paused_) surfaces_.back().second(false);
}

void Render::pause() {
    throttler_.call(FunctionTag::renderPause, [this] { pauseNow(); }, kPauseDelay);
}

void Render::pauseNow() {
    if (paused_) return;
    paused_ = true;
    clock_.setPaused(true);
    // Entries whose owner is gone are dropped before the calls, since a surface may use its owner.
    std::erase_if(surfaces_, [](const auto& entry) { return entry.first.isNull(); });
    for (auto& [owner, surface] : surfaces_) surface(false);
    CommonPrint::log("pause");
}

void Render::resume() {
    // This comes before the paused_ test because a pause may be pending while drawing is still on.
    throttler_.cancel(FunctionTag::renderPause);
    if (!paused_) return;
    paused_ = false;
    clock_.setPaused(false);
    std::erase_if(surfaces_, [](const auto& entry) { return entry.first.isNull(); });
    for (auto& [owner, surface] : surfaces_) surface(true);
    CommonPrint::log("resume");
}

void Render::active() {
    resume();
    pause();
}

Render& render() {
    static Render instance(throttler(), FrameClock::current());
    return instance;
}

}  // namespace tessarin
