/*
 * Asks systemctl for a unit's state and runs programs through pkexec, each as a job on a private
 * pool, so the caller gets a future and does not wait. A job first checks that its tool exists,
 * then runs it through the command runner and turns the outcome into a state or a yes or no. A
 * missing tool or a failed command is logged and comes back as an empty state or false.
 */
#include "platform/service_control.h"

#include "common/print.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace tessarin {

namespace {

// An absolute path is tested itself; other names are looked up on PATH.
bool available(const QString& program) {
    return QFileInfo(program).isAbsolute() ? QFileInfo(program).isExecutable()
                                           : !QStandardPaths::findExecutable(program).isEmpty();
}

}  // namespace

SystemServiceControl::SystemServiceControl(std::shared_ptr<CommandRunner> runner, QString systemctl, QString pkexec)
    : runner_(std::move(runner)), systemctl_(std::move(systemctl)), pkexec_(std::move(pkexec)) {
    // One thread runs the jobs in the order they were asked, so a state query made after
    // runElevated sees the effect of that run, but also waits until the user has answered.
    pool_.setMaxThreadCount(1);
}

// The jobs use this object's members, so they have to finish before those go away.
SystemServiceControl::~SystemServiceControl() { pool_.waitForDone(); }

bool SystemServiceControl::isElevated() const { return ::geteuid() == 0; }

ServiceUnitState SystemServiceControl::parseShow(const QString& output) {
    ServiceUnitState state;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        // Taking everything from the second section on keeps further '=' signs in the value: A=b=c
        // gives b=c.
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("LoadState")) state.loadState = value;
        else if (key == QLatin1String("ActiveState")) state.activeState = value;
    }
    return state;
}

QFuture<std::optional<ServiceUnitState>> SystemServiceControl::unitState(const QString& unit) {
    return QtConcurrent::run(&pool_, [this, unit]() -> std::optional<ServiceUnitState> {
        if (!available(systemctl_)) {
            CommonPrint::log("helper service: no " + systemctl_.toStdString() + " to ask", LogLevel::warning);
            return std::nullopt;
        }
        const CommandResult result =
            runner_->run(systemctl_, {QStringLiteral("show"), QStringLiteral("-p"),
                                      QStringLiteral("LoadState,ActiveState"), unit});
        if (!result.ok()) {
            // No running systemd (a container, another init): nothing to ask.
            CommonPrint::log("helper service: systemctl show failed: " + result.errors.trimmed().toStdString(),
                             LogLevel::warning);
            return std::nullopt;
        }
        return parseShow(result.output);
    });
}

QFuture<bool> SystemServiceControl::runElevated(const QString& program, const QStringList& arguments) {
    return QtConcurrent::run(&pool_, [this, program, arguments] {
        if (!available(pkexec_)) {
            CommonPrint::log("helper service: no " + pkexec_.toStdString() + " to ask for administrator rights",
                             LogLevel::warning);
            return false;
        }
        const CommandResult result = runner_->run(pkexec_, QStringList{program} + arguments);
        CommonPrint::log("pkexec: " + program.toStdString() + " " + arguments.join(' ').toStdString() +
                             " exitCode:" + std::to_string(result.exitCode),
                         LogLevel::warning);
        return result.ok();
    });
}

}  // namespace tessarin
