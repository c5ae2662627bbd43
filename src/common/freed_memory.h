#pragma once

// Memory a large piece of work freed (a profile parsed, every proxy of a
// big answer decoded) stays in the allocator's arenas, resident, until it
// is trimmed. Under AddressSanitizer its own allocator holds the memory,
// and trimming glibc's idle arenas there crashed a test run.

#include "common/sanitizer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <utility>

#include <malloc.h>

namespace tessarin {

// Returns what every arena holds free to the system, on a pool thread: the
// trim takes each arena's lock in turn and should not hold the UI thread.
inline void trimFreedMemoryLater() {
#if !TESSARIN_ASAN
    QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
#endif
}

// Trims once big work has paused for `idle`, each call restarting the wait.
// Refreshes come in bursts (a choice, a delay test), and a trim after each
// made the next fault all its memory in again: a 20,000-proxy refresh then
// took about three times as long. Call on the UI thread.
inline void trimFreedMemoryWhenIdle(std::chrono::milliseconds idle = std::chrono::seconds(3)) {
    static QPointer<QTimer> timer;
    if (!QCoreApplication::instance()) return trimFreedMemoryLater();
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] { trimFreedMemoryLater(); });
    }
    timer->start(idle);
}

// Takes a large value apart (a list of thousands of rows a reload replaced)
// on a pool thread rather than in the UI turn that replaced it.
template <typename T>
void releaseOffTheUiThread(T&& value) {
    QThreadPool::globalInstance()->start([kept = std::forward<T>(value)]() mutable { T{}.swap(kept); });
}

// Makes every thread allocate from one arena. Each thread's own arena keeps
// what it freed resident between trims (about 6 MB with 20,000 proxies,
// where the socket, pool and UI threads each handled part of an answer);
// the client's threads seldom allocate at the same moment. Call before
// any thread starts.
inline void useOneMallocArena() {
#if !TESSARIN_ASAN && defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace tessarin
