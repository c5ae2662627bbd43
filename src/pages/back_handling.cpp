#include "pages/back_handling.h"

#include <QVBoxLayout>

namespace tessarin {
namespace {

// Runs `task` once, on the next frame of `clock`.
void afterFrame(FrameClock& clock, std::function<void()> task) {
    auto id = std::make_shared<FrameClock::TickerId>(0);
    *id = clock.addTicker([&clock, id, task = std::move(task)](qint64) {
        clock.removeTicker(*id);
        task();
    });
}

}  // namespace

SystemBackBlock::SystemBackBlock(QWidget* child, QWidget* parent, HomeStatePort* port, FrameClock* clock)
    : QWidget(parent),
      port_(port ? port : homeStatePort()),
      clock_(clock ? clock : &FrameClock::current()),
      blocked_(std::make_shared<bool>(false)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
    QPointer<HomeStatePort> port_ptr(port_);
    afterFrame(*clock_, [port_ptr, blocked = blocked_] {
        if (!port_ptr || *blocked) return;
        *blocked = true;
        port_ptr->backBlock();
    });
}

SystemBackBlock::~SystemBackBlock() {
    QPointer<HomeStatePort> port_ptr(port_);
    auto blocked = blocked_;
    // Gone before its block began: the pending block is simply cancelled.
    if (!*blocked) {
        *blocked = true;
        return;
    }
    afterFrame(*clock_, [port_ptr] {
        if (port_ptr) port_ptr->unBackBlock();
    });
}

std::unique_ptr<Route> BaseNavigator::routeFor(QWidget* page, bool mobile) {
    if (mobile) return std::make_unique<CommonRoute>(page);
    return std::make_unique<CommonDesktopRoute>(page);
}

std::unique_ptr<Route> BaseNavigator::reshape(std::unique_ptr<Route> route, bool mobile) {
    if (route->modal) return route;
    auto next = routeFor(nullptr, mobile);
    route->handOver(*next);
    return next;
}

}  // namespace tessarin
