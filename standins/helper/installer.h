#pragma once

#include <QString>

namespace tessarin::helper {

// Where and how the install mode puts the service. Tests point the folders
// at a temporary root and systemctl at a program of their own.
struct InstallOptions {
    QString corePath;
    bool replace = false;
    QString installDir = QStringLiteral("/opt/tessarin-helper");
    QString unitDir = QStringLiteral("/etc/systemd/system");
    QString systemctl = QStringLiteral("systemctl");
    QString selfPath;  // this executable, copied into installDir
    // The user the service answers; empty: the user pkexec or sudo ran the
    // install for, else the one running it.
    QString ownerUid;
};

inline constexpr auto kServiceUnit = "tessarinHelperService.service";

// Copies this executable into the install folder, writes a unit that runs
// the copy pinned to the core's current digest, and (re)starts it.
// Returns an empty text on success, else the reason.
[[nodiscard]] QString install(const InstallOptions& options);

// The unit's text; paths quoted and escaped for systemd.
[[nodiscard]] QString unitText(const QString& helperCopy, const QString& corePath, const QString& coreSha256,
                               uint ownerUid);

}  // namespace tessarin::helper
