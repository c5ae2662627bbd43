/*
 * Queues the task on the application object's thread, so it never runs inside the call that hands
 * it in.
 */
#include "platform/frame_clock.h"

#include "common/error_sink.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tessarin {

void EventLoopFrameClock::afterNextFrame(std::function<void()> task) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [task = std::move(task)] { guarded("after next frame", task); },
        Qt::QueuedConnection);
}

}  // namespace tessarin
