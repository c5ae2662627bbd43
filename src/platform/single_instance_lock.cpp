/*
 * Takes an exclusive flock on a file and keeps its descriptor open as the sign of holding it; on
 * systems other than Unix, acquire reports failure.
 */
#include "platform/single_instance_lock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tessarin {

SingleInstanceLock::~SingleInstanceLock() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0) ::close(fd_);
#endif
}

bool SingleInstanceLock::acquire(const QString& path) {
#ifdef Q_OS_UNIX
    if (fd_ >= 0) return true;
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC: children (the core, the helper) must not inherit the lock.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Stored only once locked, so held() does not count a file that was merely opened.
    fd_ = fd;
    return true;
#else
    Q_UNUSED(path);
    return false;
#endif
}

SingleInstanceLock& singleInstanceLock() {
    // Not deleted at exit, so the lock outlasts the destruction of other statics.
    static auto* lock = new SingleInstanceLock();
    return *lock;
}

}  // namespace tessarin
