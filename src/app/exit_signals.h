#pragma once

// The requests to end that come from outside the window: SIGTERM and SIGINT
// (written by the handler into a socket pair, read on the UI loop) and the
// session manager's commitDataRequest. Each reaches the orderly exit once.
//
// The orderly exit runs on the UI loop, which a long layout or a stuck call
// can hold; so each request also wakes a watchdog thread, which ends the
// process itself once ExitFallback::limit has passed: it runs the cleanup
// the application gave (on a thread of its own, never the UI thread, for at
// most ExitFallback::cleanupTime) and _exit()s with code 0.

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace tessarin {

struct ExitFallback {
    // From a request to the end of the process, whatever the UI thread does.
    static constexpr std::chrono::milliseconds limit{2'900};
    // The cleanup's share of it, at the end.
    static constexpr std::chrono::milliseconds cleanupTime{600};
};

class ExitSignals final : public QObject {
    Q_OBJECT
public:
    // One instance per process; `onExit` runs on the UI loop, at most once.
    explicit ExitSignals(std::function<void()> onExit, QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // Also listens to the GUI application's session manager, when there is one.
    void followSessionManager();

    // What the watchdog undoes before it ends the process: it must not need
    // the UI thread (nor anything the UI thread may hold).
    void setFallbackCleanup(std::function<void()> cleanup);

    // Sends SIGKILL to this process's children running `program` (an
    // absolute path); safe on any thread.
    static void killChildrenRunning(const QString& program);

private:
    void requested();
    void watch();

    std::function<void()> onExit_;
    QSocketNotifier* notifier_ = nullptr;
    bool fired_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> cleanup_;
    std::atomic<bool> stopping_{false};
    std::thread watchdog_;
};

}  // namespace tessarin
