/*
 * Runs external programs and waits for them; a second runner starts nothing, records the calls it
 * gets and replies from prepared answers. A lock covers both of its lists, so calls may come from
 * several threads.
 */
#include "platform/command_runner.h"

#include <QProcess>

namespace tessarin {

CommandResult ProcessCommandRunner::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(timeoutMs_)) {
        result.errors = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeoutMs_)) {
        // The short wait after the kill lets the process end before its QProcess is destroyed.
        // With the default timeout a call can take about 10 + 10 + 1 = 21 seconds.
        process.kill();
        process.waitForFinished(1000);
        result.errors = QStringLiteral("timed out");
        return result;
    }
    // A crash leaves no usable exit code, so it reports -1 and ok() is false.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

CommandResult RecordingCommandRunner::run(const QString& program, const QStringList& arguments) {
    std::lock_guard lock(mutex_);
    calls_.push_back({program, arguments});
    // The last matching answer wins, so a test can override an earlier one.
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it) {
        // An empty prefix matches any call of the program; a prefix longer than the arguments
        // matches none.
        if (it->program == program && arguments.mid(0, it->prefix.size()) == it->prefix) return it->result;
    }
    return CommandResult{true, 0, {}, {}};
}

void RecordingCommandRunner::answer(const QString& program, const QStringList& argumentsPrefix, CommandResult result) {
    std::lock_guard lock(mutex_);
    answers_.push_back({program, argumentsPrefix, std::move(result)});
}

std::vector<RecordingCommandRunner::Call> RecordingCommandRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingCommandRunner::clear() {
    std::lock_guard lock(mutex_);
    // Only the recorded calls go; the prepared answers stay.
    calls_.clear();
}

}  // namespace tessarin
