/*
 * Hands the task to the application object's event queue; the queued connection defers it even
 * when called on the UI thread.
 */
#include "platform/frame_tasks.h"

#include "common/error_sink.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tessarin {

void EventLoopFrameTasks::afterNextFrame(std::function<void()> task) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [task = std::move(task)] { guarded("after next frame", task); },
        Qt::QueuedConnection);
}

}  // namespace tessarin
