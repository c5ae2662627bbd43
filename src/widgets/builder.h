#pragma once

#include "common/scheduler.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tessarin {

// Rebuilds its content every `interval` on the scheduler: the content is
// built with tick 0 at once and with tick n after n intervals. The timer
// runs from creation to removal.
class TickBuilder final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(int tick)>;
    TickBuilder(std::chrono::milliseconds interval, Builder builder, QWidget* parent = nullptr,
                Scheduler* scheduler = nullptr);
    ~TickBuilder() override;

    [[nodiscard]] int tick() const { return tick_; }
    [[nodiscard]] QWidget* content() const { return content_; }
    // A new builder takes effect at once; the timer and the count go on.
    void setBuilder(Builder builder);

private:
    void arm();
    void rebuild();

    std::chrono::milliseconds interval_;
    Builder builder_;
    Scheduler* scheduler_;
    Scheduler::TimerId timer_ = 0;
    int tick_ = 0;
    QPointer<QWidget> content_;
};

}  // namespace tessarin
