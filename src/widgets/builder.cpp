/*
 * Swaps in freshly built content on a repeating timer. Each scheduled task is single: it raises
 * the tick, rebuilds and then arms the next one, so timer_ holds the pending task for the
 * destructor to cancel.
 */
#include "widgets/builder.h"

#include <QVBoxLayout>

namespace tessarin {

TickBuilder::TickBuilder(std::chrono::milliseconds interval, Builder builder, QWidget* parent, Scheduler* scheduler)
    : QWidget(parent), interval_(interval), builder_(std::move(builder)),
      scheduler_(scheduler ? scheduler : &uiScheduler()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    arm();
}

TickBuilder::~TickBuilder() {
    scheduler_->cancel(timer_);
}

void TickBuilder::setBuilder(Builder builder) {
    builder_ = std::move(builder);
    rebuild();
}

void TickBuilder::arm() {
    // The task dies with the widget: the destructor cancels it.
    timer_ = scheduler_->schedule(interval_, [this] {
        ++tick_;
        rebuild();
        arm();
    });
}

// The builder must return a new widget on each call, because the previous one is hidden and
// deleted after the builder has run. A null result leaves the host empty.
void TickBuilder::rebuild() {
    QWidget* next = builder_ ? builder_(tick_) : nullptr;
    if (content_) content_->deleteLater();
    if (content_) content_->hide();
    content_ = next;
    if (next) layout()->addWidget(next);
}

}  // namespace tessarin
