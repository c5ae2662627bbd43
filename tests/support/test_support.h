#pragma once

#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/print.h"
#include "common/scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessarin::test {

// A fresh home folder installed as the process-wide AppPath for the life of
// the fixture; the previous one comes back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    AppPath& appPath() const;

private:
    QTemporaryDir dir_;
};

// The folder of the built programs (the core, the stand-ins): TESSARIN_BIN_DIR
// when set, else the test binary's own.
inline QString binDir() {
    const QString fromEnv = qEnvironmentVariable("TESSARIN_BIN_DIR");
    return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv;
}

// Runs the event loop until the condition holds or the limit passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs the event loop until the future finishes; false on time-out.
template <typename T>
bool waitFor(const QFuture<T>& future, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil([&] { return future.isFinished(); }, limit);
}

// Manual time that also counts how often a timer was armed, so a test can
// wait for a client to have re-armed its limit (seen bytes, sent a request).
class CountingScheduler final : public Scheduler {
public:
    [[nodiscard]] std::int64_t nowMs() const override { return manual.nowMs(); }
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        ++armed;
        return manual.schedule(delay, std::move(task));
    }
    void cancel(TimerId id) override { manual.cancel(id); }
    void advance(std::chrono::milliseconds by) { manual.advance(by); }
    ManualScheduler manual;
    int armed = 0;
};

// Collects the log lines and diagnostic records written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    std::vector<DiagnosticRecord> records() const;
    // What the diagnostic log printed ("[DIAG] ..." and write failures).
    std::vector<std::string> console() const;
    bool containsLine(const std::string& fragment) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<DiagnosticRecord> records_;
    std::vector<std::string> console_;
    int sinkId_ = 0;
    int consoleId_ = 0;
};

// Path of a file under tests/fixtures.
QString fixturePath(const QString& name);
QByteArray readFixture(const QString& name);

}  // namespace tessarin::test
