#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace tessarin {

struct CommandResult {
    bool started = false;  // false: the program is missing or could not run
    int exitCode = -1;
    QString output;  // standard output
    QString errors;  // standard error
    [[nodiscard]] bool ok() const { return started && exitCode == 0; }
};

// Runs a program with an argument list (never a shell line) and waits.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const QString& program, const QStringList& arguments) = 0;
};

class ProcessCommandRunner final : public CommandRunner {
public:
    explicit ProcessCommandRunner(int timeoutMs = 10000) : timeoutMs_(timeoutMs) {}
    CommandResult run(const QString& program, const QStringList& arguments) override;

private:
    int timeoutMs_;
};

// Records every call and answers from a script of results (then "ok, no output").
class RecordingCommandRunner final : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        bool operator==(const Call&) const = default;
    };
    CommandResult run(const QString& program, const QStringList& arguments) override;

    // The answer for calls whose program and first arguments match.
    void answer(const QString& program, const QStringList& argumentsPrefix, CommandResult result);
    [[nodiscard]] std::vector<Call> calls() const;
    void clear();

private:
    struct Answer {
        QString program;
        QStringList prefix;
        CommandResult result;
    };
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Answer> answers_;
};

}  // namespace tessarin
