#pragma once

#include "platform/command_runner.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace tessarin {

// What the service manager says of a unit.
struct ServiceUnitState {
    QString loadState;    // "loaded", "not-found", ...
    QString activeState;  // "active", "inactive", "failed", ...
    bool operator==(const ServiceUnitState&) const = default;
};

// The system's service manager and the way to run a program with
// administrator rights, as argument lists.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // This process runs with administrator rights (effective user root).
    [[nodiscard]] virtual bool isElevated() const = 0;
    // None when there is no service manager to ask (the reason is logged).
    virtual QFuture<std::optional<ServiceUnitState>> unitState(const QString& unit) = 0;
    // Runs the program elevated once the user agrees; false when refused,
    // failed, or nothing here can elevate (the reason is logged).
    virtual QFuture<bool> runElevated(const QString& program, const QStringList& arguments) = 0;
};

// systemd's systemctl and polkit's pkexec, run on a worker thread (pkexec
// waits for the user).
class SystemServiceControl final : public ServiceControl {
public:
    explicit SystemServiceControl(std::shared_ptr<CommandRunner> runner, QString systemctl = QStringLiteral("systemctl"),
                                  QString pkexec = QStringLiteral("pkexec"));
    ~SystemServiceControl() override;

    [[nodiscard]] bool isElevated() const override;
    QFuture<std::optional<ServiceUnitState>> unitState(const QString& unit) override;
    QFuture<bool> runElevated(const QString& program, const QStringList& arguments) override;

    // The unit's state from `systemctl show` output.
    [[nodiscard]] static ServiceUnitState parseShow(const QString& output);

private:
    std::shared_ptr<CommandRunner> runner_;
    QString systemctl_, pkexec_;
    QThreadPool pool_;
};

}  // namespace tessarin
