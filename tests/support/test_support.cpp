/*
 * Gives tests a temporary home, a bounded wait on the event loop, a recorder for log output and
 * access to fixture files. The home and the recorder hook into process-wide state in their
 * constructors and unhook in their destructors, so their scope decides how long they apply.
 */
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace tessarin::test {

TempHome::TempHome() {
    AppPath::Dirs dirs{dir_.filePath(QStringLiteral("home")), dir_.filePath(QStringLiteral("downloads")),
                       dir_.filePath(QStringLiteral("tmp"))};
    QDir().mkpath(dirs.home);
    QDir().mkpath(dirs.downloads);
    QDir().mkpath(dirs.temporary);
    installAppPath(std::make_unique<AppPath>(dirs));
}

// The body runs before dir_ is destroyed, so the switch is made while the temporary folders still
// exist.
TempHome::~TempHome() {
    installAppPath(nullptr);
}

AppPath& TempHome::appPath() const {
    return tessarin::appPath();
}

// The condition is tested before the clock, so one that already holds succeeds without running any
// events, even with a limit of zero.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

LogCapture::LogCapture() {
    // The callbacks capture this, which is why the destructor detaches them before the members go.
    // The lock lets lines be written on one thread and read on another.
    CommonPrint::attach([this](LogLevel, const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
    });
    sinkId_ = diagnosticLog().addSink([this](const DiagnosticRecord& record) {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    });
    consoleId_ = diagnosticLog().addConsoleSink([this](const std::string& text) {
        std::lock_guard lock(mutex_);
        console_.push_back(text);
    });
}

LogCapture::~LogCapture() {
    CommonPrint::attach({});
    diagnosticLog().removeSink(sinkId_);
    diagnosticLog().removeConsoleSink(consoleId_);
}

// The copy is made while the lock is held, so the caller's list cannot change under it.
std::vector<std::string> LogCapture::console() const {
    std::lock_guard lock(mutex_);
    return console_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<DiagnosticRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool LogCapture::containsLine(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
}

QString fixturePath(const QString& name) {
    return QStringLiteral(TESSARIN_FIXTURES_DIR) + QLatin1Char('/') + name;
}

// A fixture that cannot be opened gives an empty array, the same as an empty file.
QByteArray readFixture(const QString& name) {
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace tessarin::test
