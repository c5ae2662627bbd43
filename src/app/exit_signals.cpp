#include "app/exit_signals.h"

#include "common/error_sink.h"
#include "common/print.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace tessarin {

namespace {

// [0] written by the handler, [1] read on the UI loop.
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full socket already carries a request.
    (void)!::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> onExit, QObject* parent) : QObject(parent), onExit_(std::move(onExit)) {
    if (pipeEnds[0] >= 0) throw std::logic_error("the exit signals are followed once per process");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        throw std::runtime_error(std::string("no socket pair for the exit signals: ") + std::strerror(errno));
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(pipeEnds[1], buffer, sizeof buffer) > 0) {
        }
        requested();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

ExitSignals::~ExitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void ExitSignals::followSessionManager() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return;
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { requested(); });
}

void ExitSignals::requested() {
    if (fired_) return;
    fired_ = true;
    CommonPrint::log("exit requested from outside");
    if (onExit_) guarded("ExitSignals", onExit_);
}

}  // namespace tessarin
