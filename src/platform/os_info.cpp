/*
 * Answers which system and kernel the program runs on, from the build target and QSysInfo.
 */
#include "platform/os_info.h"

#include <QString>
#include <QSysInfo>

namespace tessarin {

std::string platformName() {
#ifdef Q_OS_WIN
    return "windows";
#else
    return QSysInfo::kernelType().toStdString();
#endif
}

int kernelMajorVersion() {
    // "6.1.0-18-amd64": the digits before the first dot.
    const QString version = QSysInfo::kernelVersion();
    bool ok = false;
    // Text such as "6-rc" does not parse and gives 0.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? major : 0;
}

}  // namespace tessarin
