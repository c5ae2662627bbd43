#include "helper_server.h"
#include "installer.h"

#include "platform/file_digest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starts the Tessarin core for the application."));
    parser.addHelpOption();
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
    parser.addOptions({port, core, coreSha, installMode, replace, installDir, unitDir, systemctl});
    parser.process(app);
    QTextStream err(stderr);

    const QString corePath = parser.isSet(core)
                                 ? QFileInfo(parser.value(core)).absoluteFilePath()
                                 : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessarinCore"));

    if (parser.isSet(installMode)) {
        tessarin::helper::InstallOptions options;
        options.corePath = corePath;
        options.replace = parser.isSet(replace);
        options.selfPath = QCoreApplication::applicationFilePath();
        if (parser.isSet(installDir)) options.installDir = parser.value(installDir);
        if (parser.isSet(unitDir)) options.unitDir = parser.value(unitDir);
        if (parser.isSet(systemctl)) options.systemctl = parser.value(systemctl);
        const QString failed = tessarin::helper::install(options);
        if (!failed.isEmpty()) {
            err << "tessarinHelperService: " << failed << Qt::endl;
            return 1;
        }
        return 0;
    }

    bool portOk = false;
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        err << "tessarinHelperService: bad port " << parser.value(port) << Qt::endl;
        return 2;
    }
    const QString digest = parser.isSet(coreSha) ? parser.value(coreSha).toLower() : tessarin::sha256HexOfFile(corePath);
    if (digest.isEmpty()) {
        err << "tessarinHelperService: cannot read the core " << corePath << Qt::endl;
        return 2;
    }
    tessarin::helper::HelperServer server({corePath, digest});
    const quint16 listening = server.listen(static_cast<quint16>(portValue));
    if (listening == 0) {
        err << "tessarinHelperService: cannot listen on 127.0.0.1:" << portValue << Qt::endl;
        return 1;
    }
    // Tests start us on port 0 and read the chosen port from this line.
    QTextStream(stdout) << "listening " << listening << Qt::endl;
    return QCoreApplication::exec();
}
