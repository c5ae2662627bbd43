/*
 * Turns termination signals and the session manager's request into one call of the exit callback,
 * with a watchdog thread as the second way out. The signal handler does two things: it writes a
 * byte that wakes the UI loop and posts a semaphore that wakes the watchdog. If the process is
 * still alive near the limit, the watchdog runs the fallback cleanup and ends it. The handler can
 * reach only globals, so the socket pair and semaphore live outside the object, and the
 * constructor and destructor order their steps around that.
 */
#include "app/exit_signals.h"

#include "common/error_sink.h"
#include "common/print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>

#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessarin {

namespace {

// [0] written by the handler, [1] read on the UI loop.
int pipeEnds[2] = {-1, -1};
// Posted by each request; the watchdog waits on it.
sem_t armed;

extern "C" void onSignal(int) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full socket already carries a request.
    (void)!::write(pipeEnds[0], &byte, 1);
    (void)::sem_post(&armed);
    errno = saved;
}

// Bypasses stdio, whose lock a stuck thread may hold and whose buffer _exit() does not flush.
void say(const char* line) { (void)!::write(STDOUT_FILENO, line, std::strlen(line)); }

}  // namespace

ExitSignals::ExitSignals(std::function<void()> onExit, QObject* parent) : QObject(parent), onExit_(std::move(onExit)) {
    // The destructor sets the ends back to -1, so this refuses a second instance only while one is
    // alive.
    if (pipeEnds[0] >= 0) throw std::logic_error("the exit signals are followed once per process");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        throw std::runtime_error(std::string("no socket pair for the exit signals: ") + std::strerror(errno));
    ::sem_init(&armed, 0, 0);
    watchdog_ = std::thread([this] { watch(); });
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Empties the non-blocking socket, so several signals become one request and the notifier
        // does not fire again for old bytes.
        while (::read(pipeEnds[1], buffer, sizeof buffer) > 0) {
        }
        requested();
    });
    // Installed last: from here a signal may arrive at once, and the handler needs the open socket
    // and the initialised semaphore.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

ExitSignals::~ExitSignals() {
    // Default handling comes back first, so a later signal does not use the socket and semaphore
    // released below.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    {
        // Set under the mutex, so the watchdog cannot test the flag, miss the notify and then
        // sleep on. The post below covers a watchdog still waiting for its first request.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    ::sem_post(&armed);
    watchdog_.join();
    ::sem_destroy(&armed);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void ExitSignals::followSessionManager() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return;
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        // The watchdog guards this end too: the orderly one may yet be held.
        ::sem_post(&armed);
        requested();
    });
}

void ExitSignals::setFallbackCleanup(std::function<void()> cleanup) {
    std::lock_guard lock(mutex_);
    cleanup_ = std::move(cleanup);
}

void ExitSignals::requested() {
    // Both sources call this on the object's own thread, so a plain bool is enough.
    if (fired_) return;
    fired_ = true;
    CommonPrint::log("exit requested from outside");
    if (onExit_) guarded("ExitSignals", onExit_);
}

void ExitSignals::watch() {
    while (::sem_wait(&armed) != 0) {
        if (errno != EINTR) return;
    }
    using Clock = std::chrono::steady_clock;
    // Both deadlines count from here: with 2900 and 600 ms, the cleanup starts after 2300 ms and
    // is waited for until 2900 ms.
    const Clock::time_point start = Clock::now();
    std::function<void()> cleanup;
    {
        std::unique_lock lock(mutex_);
        // When the UI loop is free, the orderly exit ends the process before this.
        if (wake_.wait_until(lock, start + ExitFallback::limit - ExitFallback::cleanupTime,
                             [this] { return stopping_.load(); }))
            return;
        cleanup = cleanup_;
    }
    if (cleanup) {
        // On a thread of its own: a cleanup that hangs is left behind at the limit.
        struct Done {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        auto done = std::make_shared<Done>();
        std::thread([cleanup = std::move(cleanup), done] {
            // An exception leaving a thread's function would terminate the process; swallowed, it
            // counts as a finished cleanup.
            try {
                cleanup();
            } catch (...) {
            }
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        }).detach();
        std::unique_lock lock(done->mutex);
        done->cv.wait_until(lock, start + ExitFallback::limit, [&] { return done->done; });
    }
    say("[APP] exit: the window did not end the run in time; ended without it\n");
    ::_exit(0);
}

void ExitSignals::killChildrenRunning(const QString& program) {
    const QString wanted = QFileInfo(program).canonicalFilePath();
    // An exe link that cannot be resolved also gives an empty path, so an empty `wanted` would
    // match unrelated children.
    if (wanted.isEmpty()) return;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(::getpid());
    // The kernel lists children by the thread that started them, so each thread's list is read.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + "/" + task + "/children");
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& field : file.readAll().split(' ')) {
            bool number = false;
            const int pid = field.trimmed().toInt(&number);
            // A trailing space leaves an empty field, which fails to parse; zero or a negative
            // number would make kill() address a group of processes.
            if (!number || pid <= 0) continue;
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == wanted) ::kill(pid, SIGKILL);
        }
    }
}

}  // namespace tessarin
