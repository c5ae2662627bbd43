#pragma once

#include <QString>

namespace tessarin {

// One running instance per home: an exclusive lock on a file there, taken
// without waiting and held until the object goes away (or the process ends,
// when the system drops it, so a crash never leaves a stale lock).
class SingleInstanceLock final {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Creates the file when missing (owner-only), opens it and locks it.
    // False on any failure, above all a lock another process holds.
    [[nodiscard]] bool acquire(const QString& path);
    [[nodiscard]] bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lock of the process, kept for the whole run.
SingleInstanceLock& singleInstanceLock();

}  // namespace tessarin
