#include "common/frame_clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace tessarin {
namespace {

FrameClock* currentClock = nullptr;

}  // namespace

FrameClock::FrameClock() {
    realTime_.start();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kFrameInterval);
    connect(timer_, &QTimer::timeout, this, &FrameClock::tick);
}

FrameClock::FrameClock(ManualScheduler& scheduler) : manual_(&scheduler) {}

FrameClock::~FrameClock() {
    if (manual_ && manualTimer_) manual_->cancel(manualTimer_);
    if (currentClock == this) {
        currentClock = previous_;
        if (installed_) uninstall();
        if (previous_) {
            previous_->install();
            previous_->installed_ = true;
        }
    } else {
        unlink();
    }
}

void FrameClock::unlink() {
    // A clock further down the chain may go first: whoever came after it
    // then falls back to the one before it, never to freed memory.
    for (FrameClock* clock = currentClock; clock; clock = clock->previous_) {
        if (clock->previous_ == this) {
            clock->previous_ = previous_;
            break;
        }
    }
    previous_ = nullptr;
}

FrameClock& FrameClock::current() {
    if (!currentClock) {
        auto* clock = new FrameClock();
        if (QCoreApplication::instance()) clock->setParent(QCoreApplication::instance());
        clock->makeCurrent();
    }
    return *currentClock;
}

void FrameClock::makeCurrent() {
    if (currentClock == this) return;
    // Made current again from further down: it leaves its old place, or the
    // chain would loop.
    unlink();
    previous_ = currentClock;
    // Qt keeps one driver: the clock before steps aside until this one goes.
    if (previous_ && previous_->installed_) {
        previous_->uninstall();
        previous_->installed_ = false;
    }
    currentClock = this;
    install();
    installed_ = true;
}

qint64 FrameClock::elapsed() const {
    const qint64 base = manual_ ? manual_->nowMs() : realTime_.elapsed();
    return base + skipped_;
}

FrameClock::TickerId FrameClock::addTicker(std::function<void(qint64)> onFrame) {
    const auto id = nextTicker_++;
    tickers_.emplace(id, std::move(onFrame));
    updateFrameSource();
    return id;
}

void FrameClock::removeTicker(TickerId id) {
    tickers_.erase(id);
    updateFrameSource();
}

void FrameClock::setAnimationsEnabled(bool on) {
    animationsEnabled_ = on;
    if (!on) tick();
}

void FrameClock::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    updateFrameSource();
}

void FrameClock::start() {
    QAnimationDriver::start();
    qtRunning_ = true;
    updateFrameSource();
}

void FrameClock::stop() {
    QAnimationDriver::stop();
    qtRunning_ = false;
    updateFrameSource();
}

void FrameClock::tick() {
    if (paused_) return;
    // Far enough ahead that any finite Qt animation is over.
    if (!animationsEnabled_) skipped_ += 3600 * 1000;
    const qint64 time = elapsed();
    if (qtRunning_) advance();
    std::vector<TickerId> ids;
    ids.reserve(tickers_.size());
    for (const auto& entry : tickers_) ids.push_back(entry.first);
    for (auto id : ids) {
        auto it = tickers_.find(id);  // an earlier ticker may have removed it
        if (it == tickers_.end()) continue;
        auto onFrame = it->second;
        onFrame(time);
    }
    updateFrameSource();
}

void FrameClock::updateFrameSource() {
    const bool needed = !paused_ && (qtRunning_ || !tickers_.empty());
    if (manual_) {
        if (needed && !manualTimer_) scheduleManualFrame();
        if (!needed && manualTimer_) {
            manual_->cancel(manualTimer_);
            manualTimer_ = 0;
        }
        return;
    }
    if (needed && !timer_->isActive()) timer_->start();
    if (!needed && timer_->isActive()) timer_->stop();
}

void FrameClock::scheduleManualFrame() {
    manualTimer_ = manual_->schedule(kFrameInterval, [this] {
        manualTimer_ = 0;
        tick();
    });
}

}  // namespace tessarin
