/*
 * Runs the helper in one of two modes chosen by the command line. With --install it fills
 * InstallOptions, calls install() and exits; otherwise it checks the port, digest, owner and idle
 * time, hands them to a HelperServer and enters the event loop. The installed unit starts this
 * same program with --core, --core-sha256 and --owner-uid, so those names must stay in step with
 * unitText(). Exit code 1 means the install or the listening failed, 2 that a value was bad or the
 * core could not be read.
 */
#include "helper_server.h"
#include "installer.h"

#include "platform/file_digest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starts the Tessarin core for the application."));
    parser.addHelpOption();
    // The unit written by install() passes no port, so this default is the one an installed
    // service listens on.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Loopback port."), QStringLiteral("port"),
                                  QStringLiteral("47890"));
    const QCommandLineOption core(QStringLiteral("core"), QStringLiteral("The core to start."), QStringLiteral("path"));
    const QCommandLineOption coreSha(QStringLiteral("core-sha256"),
                                     QStringLiteral("The digest the core must have (default: its digest now)."),
                                     QStringLiteral("hex"));
    const QCommandLineOption installMode(QStringLiteral("install"), QStringLiteral("Install as a system service."));
    const QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("Replace an installed service."));
    const QCommandLineOption installDir(QStringLiteral("install-dir"), QStringLiteral("Folder of the copy."),
                                        QStringLiteral("dir"));
    const QCommandLineOption unitDir(QStringLiteral("unit-dir"), QStringLiteral("Folder of the unit."),
                                     QStringLiteral("dir"));
    const QCommandLineOption systemctl(QStringLiteral("systemctl"), QStringLiteral("The systemctl program."),
                                       QStringLiteral("program"));
    const QCommandLineOption ownerUid(QStringLiteral("owner-uid"),
                                      QStringLiteral("The only user whose programs may drive the service "
                                                     "(default: the installing user; when serving, this user)."),
                                      QStringLiteral("uid"));
    const QCommandLineOption idleMs(QStringLiteral("idle-ms"),
                                    QStringLiteral("Quiet time after which a connection is dropped."),
                                    QStringLiteral("ms"));
    parser.addOptions({port, core, coreSha, installMode, replace, installDir, unitDir, systemctl, ownerUid, idleMs});
    // Ends the program itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);
    QTextStream err(stderr);

    // A relative --core is resolved against the current folder here, because install() refuses
    // relative paths. Without the option, the core is looked for beside this executable.
    const QString corePath = parser.isSet(core)
                                 ? QFileInfo(parser.value(core)).absoluteFilePath()
                                 : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessarinCore"));

    if (parser.isSet(installMode)) {
        tessarin::helper::InstallOptions options;
        options.corePath = corePath;
        options.replace = parser.isSet(replace);
        options.selfPath = QCoreApplication::applicationFilePath();
        // Only options that were given overwrite the fields, so the defaults in InstallOptions
        // stay in force. An ownerUid left empty lets install() work out the user.
        if (parser.isSet(installDir)) options.installDir = parser.value(installDir);
        if (parser.isSet(unitDir)) options.unitDir = parser.value(unitDir);
        if (parser.isSet(systemctl)) options.systemctl = parser.value(systemctl);
        if (parser.isSet(ownerUid)) options.ownerUid = parser.value(ownerUid);
        const QString failed = tessarin::helper::install(options);
        if (!failed.isEmpty()) {
            err << "tessarinHelperService: " << failed << Qt::endl;
            return 1;
        }
        return 0;
    }

    bool portOk = false;
    // Parsed wider than a port so the range can be checked: 70000 cast straight to quint16 would
    // become 4464. Zero passes and lets the system choose.
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        err << "tessarinHelperService: bad port " << parser.value(port) << Qt::endl;
        return 2;
    }
    // A given digest is taken as it is, only lower-cased, and the core is not read here. Without
    // one, the core is pinned to its content at this start.
    const QString digest = parser.isSet(coreSha) ? parser.value(coreSha).toLower() : tessarin::sha256HexOfFile(corePath);
    if (digest.isEmpty()) {
        err << "tessarinHelperService: cannot read the core " << corePath << Qt::endl;
        return 2;
    }
    // This default suits a start by hand. The installed unit sets no User=, so systemd runs it as
    // root and it has to pass the owner explicitly.
    uid_t owner = ::geteuid();
    if (parser.isSet(ownerUid)) {
        bool ok = false;
        const uint value = parser.value(ownerUid).toUInt(&ok);
        if (!ok) {
            err << "tessarinHelperService: bad owner uid " << parser.value(ownerUid) << Qt::endl;
            return 2;
        }
        owner = static_cast<uid_t>(value);
    }
    auto limits = tessarin::helper::HelperServer::defaultLimits();
    if (parser.isSet(idleMs)) {
        bool ok = false;
        const int value = parser.value(idleMs).toInt(&ok);
        if (!ok || value <= 0) {
            err << "tessarinHelperService: bad idle time " << parser.value(idleMs) << Qt::endl;
            return 2;
        }
        limits.idle = std::chrono::milliseconds(value);
        // Keeps the whole-request deadline at no less than twice the idle time, so a long idle
        // time is not cut short by it. An idle time of 20000 ms needs a deadline of at least 40000
        // ms; a short one leaves the default alone.
        limits.requestDeadline = std::max(limits.requestDeadline, 2 * limits.idle);
    }
    tessarin::helper::HelperServer server({corePath, digest}, owner, limits);
    const quint16 listening = server.listen(static_cast<quint16>(portValue));
    // A bound port is never 0, so 0 can stand for failure even when the caller asked for port 0.
    if (listening == 0) {
        err << "tessarinHelperService: cannot listen on 127.0.0.1:" << portValue << Qt::endl;
        return 1;
    }
    // Tests start us on port 0 and read the chosen port from this line.
    QTextStream(stdout) << "listening " << listening << Qt::endl;
    return QCoreApplication::exec();
}
