/*
 * Turns the running program into a systemd service bound to one core file and one user. install()
 * first settles the owner, hashes the core and reads its own executable, so bad input fails before
 * the system is touched. It then stops the old service when replacing, writes the copy and the
 * unit, and lets systemctl bring the unit up. The helpers share one convention: an empty text
 * means success, other text is the reason, and the first reason ends the install.
 */
#include "installer.h"

#include "platform/file_digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <unistd.h>

namespace tessarin::helper {

namespace {

// One word of an ExecStart line: quoted, with systemd's specifiers ("%"),
// variable references ("$") and C escapes defused.
QString execWord(const QString& word) {
    // Backslashes go first, because the quote step adds backslashes of its own that must not be
    // doubled. The word a"b%c becomes a\"b%c, then a\"b%%c, and last gets its outer quotes.
    QString out = word;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    out.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString runSystemctl(const QString& systemctl, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(systemctl, arguments);
    // waitForFinished() also returns false when the program cannot be started, so a missing
    // systemctl ends up here too. The limit is 30 seconds per call.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3")
            .arg(systemctl, arguments.join(QLatin1Char(' ')),
                 QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString());
    return {};
}

QString writeWhole(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit(), so a failure leaves an
    // existing file as it was. The permissions are set before the rename, so the new file never
    // appears under its name with another mode.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.setPermissions(permissions) ||
        !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}  // namespace

QString unitText(const QString& helperCopy, const QString& corePath, const QString& coreSha256, uint ownerUid) {
    // One arg() call fills all four places at once. Chained calls would rescan text already
    // inserted, and a path holding "%2" would be taken for a placeholder. The digest and the uid
    // go in unescaped, so callers must pass plain words.
    return QStringLiteral(
               "[Unit]\n"
               "Description=Tessarin helper service\n"
               "\n"
               "[Service]\n"
               "ExecStart=%1 --core %2 --core-sha256 %3 --owner-uid %4\n"
               "Restart=on-failure\n"
               "\n"
               "[Install]\n"
               "WantedBy=multi-user.target\n")
        .arg(execWord(helperCopy), execWord(corePath), coreSha256, QString::number(ownerUid));
}

QString install(const InstallOptions& options) {
    // The service answers one user only: the one the install was made for.
    QString ownerText = options.ownerUid;
    // The first non-empty source wins: the option, then pkexec, then sudo. Without the two
    // variables, an install through sudo by user 1000 would name root as the owner.
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"})
        if (ownerText.isEmpty()) ownerText = qEnvironmentVariable(variable);
    if (ownerText.isEmpty()) ownerText = QString::number(::getuid());
    bool ownerOk = false;
    const uint owner = ownerText.toUInt(&ownerOk);
    if (!ownerOk) return QStringLiteral("not a user id: ") + ownerText;

    const QFileInfo core(options.corePath);
    if (options.corePath.isEmpty() || !core.isAbsolute() || !core.isFile())
        return QStringLiteral("the core is not an existing file given by its full path: ") + options.corePath;
    // The digest and the unit both use the path with symbolic links resolved, so pointing a link
    // elsewhere later does not change which file the service is given.
    const QString digest = sha256HexOfFile(core.canonicalFilePath());
    if (digest.isEmpty()) return QStringLiteral("cannot read the core: ") + options.corePath;

    QFile self(options.selfPath);
    if (!self.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read this program: ") + options.selfPath;
    // Read whole before the stop below, so an unreadable program cannot leave the old service
    // down.
    const QByteArray program = self.readAll();

    const QString unit = QString::fromLatin1(kServiceUnit);
    // A running copy is stopped first so it never serves a half-replaced install.
    if (options.replace) {
        if (QString failed = runSystemctl(options.systemctl, {QStringLiteral("stop"), unit}); !failed.isEmpty())
            return failed;
    }

    if (!QDir().mkpath(options.installDir) || !QDir().mkpath(options.unitDir))
        return QStringLiteral("cannot create the install folders");
    // Owner-writable only: with root as the owner, no user can swap the copy.
    QFile::setPermissions(options.installDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther);
    const QString copy = QDir(options.installDir).filePath(QStringLiteral("tessarinHelperService"));
    const auto exe = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                     QFile::ReadOther | QFile::ExeOther;
    if (QString failed = writeWhole(copy, program, exe); !failed.isEmpty()) return failed;
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString unitPath = QDir(options.unitDir).filePath(unit);
    // Written after the copy, so the unit never names a program that is not there yet.
    if (QString failed = writeWhole(unitPath, unitText(copy, core.canonicalFilePath(), digest, owner).toUtf8(), readable);
        !failed.isEmpty())
        return failed;

    // The order matters: systemd must reload before it knows the new unit text. "restart" also
    // starts a stopped unit, so the same steps serve a first install and a replacement.
    for (const QStringList& step : {QStringList{QStringLiteral("daemon-reload")},
                                    QStringList{QStringLiteral("enable"), unit},
                                    QStringList{QStringLiteral("restart"), unit}}) {
        if (QString failed = runSystemctl(options.systemctl, step); !failed.isEmpty()) return failed;
    }
    return {};
}

}  // namespace tessarin::helper
