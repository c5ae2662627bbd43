/*
 * Reads, writes and removes the desktop entry that starts the application at log-in. AutoLaunch
 * sits on top of the platform object and turns its thrown errors into failed futures. Its
 * updateStatus first asks whether the entry is on and touches the file only on a difference. The
 * process shares one AutoLaunch, held in a replaceable slot.
 */
#include "platform/autostart_platform.h"

#include "common/file_ops.h"
#include "platform/desktop_entry.h"
#include "platform/xdg_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessarin {
namespace {

const QString kGroup = QStringLiteral("Desktop Entry");

// Runs the work before returning, so the future is already finished; a throw becomes an exception
// stored in it.
template <typename T, typename F>
QFuture<T> settle(F&& work) {
    try {
        return QtFuture::makeReadyFuture<T>(work());
    } catch (...) {
        return QtFuture::makeExceptionalFuture<T>(std::current_exception());
    }
}

}  // namespace

LinuxAutostartPlatform::LinuxAutostartPlatform(QString appName, QString executablePath, QString configHome)
    : appName_(std::move(appName)), executablePath_(std::move(executablePath)), configHome_(std::move(configHome)) {}

QString LinuxAutostartPlatform::entryPath() const {
    return QDir(configHome_).filePath(QStringLiteral("autostart/tessarin.desktop"));
}

QByteArray LinuxAutostartPlatform::entryContent() const {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + appName_.toUtf8() + '\n';
    // isEnabled splits this value and compares it with the plain path, so quoting here and
    // splitting there must undo each other; otherwise an entry just written would read as off.
    out += "Exec=" + quoteExecArgument(executablePath_).toUtf8() + '\n';
    out += "Terminal=false\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

bool LinuxAutostartPlatform::isEnabled() {
    QFile file(entryPath());
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) {
        throw AutostartError("cannot read " + entryPath().toStdString() + ": " + file.errorString().toStdString());
    }
    const auto entry = DesktopEntryFile::parse(file.readAll());
    const auto exec = entry.rawValue(kGroup, QStringLiteral("Exec"));
    if (!exec) return false;
    const auto args = splitExecValue(*exec);
    // Exactly this executable, without arguments; another copy counts as off.
    if (!args || args->size() != 1 || args->front() != executablePath_) return false;
    // Hidden switches the entry off only when it reads true, the GNOME key only when it reads
    // false.
    if (entry.boolean(kGroup, QStringLiteral("Hidden")) == true) return false;
    if (entry.boolean(kGroup, QStringLiteral("X-GNOME-Autostart-enabled")) == false) return false;
    return true;
}

void LinuxAutostartPlatform::enable() {
    try {
        files::write(entryPath(), entryContent());
    } catch (const FileError& e) {
        throw AutostartError(e.what());
    }
}

void LinuxAutostartPlatform::disable() {
    // exists() follows links and is false for a dangling one, so isSymLink is asked too; without
    // it a broken link would stay.
    if (!QFileInfo::exists(entryPath()) && !QFileInfo(entryPath()).isSymLink()) return;
    try {
        files::remove(entryPath());
    } catch (const FileError& e) {
        throw AutostartError(e.what());
    }
}

AutoLaunch::AutoLaunch(std::shared_ptr<AutostartPlatform> platform) : platform_(std::move(platform)) {}

QFuture<bool> AutoLaunch::isEnable() {
    return settle<bool>([&] { return platform_->isEnabled(); });
}

QFuture<bool> AutoLaunch::enable() {
    return settle<bool>([&] {
        platform_->enable();
        // Says that the write went through; a failure arrives as an exception in the future, not
        // as false.
        return true;
    });
}

QFuture<bool> AutoLaunch::disable() {
    return settle<bool>([&] {
        platform_->disable();
        return true;
    });
}

QFuture<void> AutoLaunch::updateStatus(bool isAutoLaunch) {
    try {
        // An entry for another executable reads as off, so wanting false leaves it alone and
        // wanting true overwrites it.
        if (platform_->isEnabled() == isAutoLaunch) return QtFuture::makeReadyFuture();
        // The write is quick and done here; its failure still reaches the
        // future, so an uncaught-error handler can see it.
        if (isAutoLaunch) {
            platform_->enable();
        } else {
            platform_->disable();
        }
        return QtFuture::makeReadyFuture();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
}

namespace {
std::unique_ptr<AutoLaunch>& autoLaunchSlot() {
    static std::unique_ptr<AutoLaunch> instance;
    return instance;
}
}  // namespace

AutoLaunch& autoLaunch() {
    auto& slot = autoLaunchSlot();
    if (!slot) {
        slot = std::make_unique<AutoLaunch>(std::make_shared<LinuxAutostartPlatform>(
            QStringLiteral("Tessarin"), runningExecutablePath(), xdgConfigHome()));
    }
    return *slot;
}

void installAutoLaunch(std::unique_ptr<AutoLaunch> instance) {
    // Destroys the previous instance, so references taken from autoLaunch() before this become
    // invalid. Installing null makes the next autoLaunch() build the default again.
    autoLaunchSlot() = std::move(instance);
}

}  // namespace tessarin
