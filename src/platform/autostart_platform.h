#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <stdexcept>

namespace tessarin {

// A failure to read or write the autostart entry.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the desktop starts the application at log-in. Each call is quick and
// throws AutostartError when the entry cannot be read or written.
class AutostartPlatform {
public:
    virtual ~AutostartPlatform() = default;
    // Registered for this executable and not switched off by the user.
    [[nodiscard]] virtual bool isEnabled() = 0;
    // Registers this executable, approved; overwrites what is there.
    virtual void enable() = 0;
    // Removes the entry when there is one; nothing else is written.
    virtual void disable() = 0;
};

// The XDG autostart entry "<configHome>/autostart/tessarin.desktop". It
// counts as on when its Exec names exactly `executablePath` and neither
// "Hidden=true" nor "X-GNOME-Autostart-enabled=false" switches it off.
class LinuxAutostartPlatform final : public AutostartPlatform {
public:
    LinuxAutostartPlatform(QString appName, QString executablePath, QString configHome);

    [[nodiscard]] bool isEnabled() override;
    void enable() override;
    void disable() override;

    [[nodiscard]] QString entryPath() const;
    // The whole file enable() writes.
    [[nodiscard]] QByteArray entryContent() const;

private:
    QString appName_;
    QString executablePath_;
    QString configHome_;
};

// Keeps autostart in step with the setting. The answers are futures for the
// callers' sake; the work is done at once on the calling thread.
class AutoLaunch final {
public:
    explicit AutoLaunch(std::shared_ptr<AutostartPlatform> platform);

    [[nodiscard]] QFuture<bool> isEnable();
    [[nodiscard]] QFuture<bool> enable();
    [[nodiscard]] QFuture<bool> disable();
    // Writes only when the entry's state differs from the wanted one. A
    // failure reaches the returned future.
    QFuture<void> updateStatus(bool isAutoLaunch);

private:
    std::shared_ptr<AutostartPlatform> platform_;
};

// The process-wide instance for this executable and the user's folders,
// made on first use (start-up may install another first).
AutoLaunch& autoLaunch();
void installAutoLaunch(std::unique_ptr<AutoLaunch> instance);

}  // namespace tessarin
