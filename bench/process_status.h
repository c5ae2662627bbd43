#pragma once

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace tessarin {

// A "VmHWM:"-style field of /proc/self/status, in MB; -1 when unreadable.
inline double statusMb(const char* key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').front().toDouble() / 1024;
    return -1;
}

// The peak resident size (VmHWM) starts again from the current one.
inline bool resetPeak() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

}  // namespace tessarin
