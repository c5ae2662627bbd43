/*
 * Runs a local panel server, or decrypts one diagnostic export and exits. Both ways first turn the
 * options into PanelOptions and build the PanelServer on the data folder, because the server
 * supplies the private key an export needs. When serving, it listens first, then writes the
 * deployment file, prints the demo data and enters the event loop. Exit code 2 marks a bad port, 1
 * the other failures handled here.
 */
#include "diagnostic_reader.h"
#include "panel_server.h"

#include "common/deployment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A local stand-in for the Tessarin service's panel."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Loopback port (0 picks one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the panel's state."),
                                  QStringLiteral("dir"), QStringLiteral("panel-data"));
    const QCommandLineOption deploymentOut(QStringLiteral("deployment-out"),
                                           QStringLiteral("Where to write the client's deployment file "
                                                          "(default: deployment.json in the data folder)."),
                                           QStringLiteral("file"));
    const QCommandLineOption captcha(QStringLiteral("captcha"), QStringLiteral("Ask for a captcha at sign-up."));
    const QCommandLineOption inviteForce(QStringLiteral("invite-force"),
                                         QStringLiteral("Registration needs an invitation code."));
    const QCommandLineOption domains(QStringLiteral("email-domains"),
                                     QStringLiteral("Comma-separated e-mail domains accepted at sign-up."),
                                     QStringLiteral("list"));
    const QCommandLineOption openReport(QStringLiteral("open-report"),
                                        QStringLiteral("Print the plaintext of a diagnostic export made for this "
                                                       "data folder's key, then exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption subscription(QStringLiteral("subscription-file"),
                                          QStringLiteral("Answer every subscription with this file's bytes "
                                                         "(to try the client with a large profile)."),
                                          QStringLiteral("file"));
    parser.addOptions({port, data, deploymentOut, captcha, inviteForce, domains, openReport, subscription});
    parser.process(app);

    bool portOk = false;
    // The range is checked before the cast to quint16, where 65536 would wrap to 0 and quietly
    // mean "pick a port".
    const uint portValue = parser.value(port).toUInt(&portOk);
    if (!portOk || portValue > 65535) {
        std::cerr << "tessarinPanel: bad port " << parser.value(port).toStdString() << std::endl;
        return 2;
    }
    tessarin::panel::PanelOptions options;
    // Made absolute once, so the messages and the default place of the deployment file name the
    // same folder.
    options.dataDir = QDir(parser.value(data)).absolutePath().toStdString();
    options.captcha = parser.isSet(captcha);
    options.inviteForce = parser.isSet(inviteForce);
    // "A.com,, b.org" gives "a.com" and "b.org": empty parts are dropped, the rest trimmed and
    // lower-cased. Without the option the value is empty and no domain is added.
    for (const QString& d : parser.value(domains).split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.emailDomains.push_back(d.trimmed().toLower().toStdString());
    if (parser.isSet(subscription)) {
        QFile body(parser.value(subscription));
        if (!body.open(QIODevice::ReadOnly)) {
            std::cerr << "tessarinPanel: cannot read " << body.fileName().toStdString() << std::endl;
            return 1;
        }
        // The file is read once at startup, so later edits to it show only after a restart. Copies
        // of the options share these bytes through the pointer instead of duplicating a large
        // body.
        options.subscriptionBody = std::make_shared<const QByteArray>(body.readAll());
    }

    // Declared outside the try block so the server lives until main() returns; inside, it would be
    // gone before the event loop starts.
    std::unique_ptr<tessarin::panel::PanelServer> server;
    try {
        // The constructor reports trouble by throwing, so the catch turns it into a message and an
        // exit code.
        server = std::make_unique<tessarin::panel::PanelServer>(options);
    } catch (const std::exception& error) {
        std::cerr << "tessarinPanel: cannot open " << options.dataDir << ": " << error.what() << std::endl;
        return 1;
    }
    // Handled before listen(), so reading a report takes no port and leaves the deployment file
    // alone.
    if (parser.isSet(openReport)) {
        QFile report(parser.value(openReport));
        if (!report.open(QIODevice::ReadOnly)) {
            std::cerr << "tessarinPanel: cannot read " << report.fileName().toStdString() << std::endl;
            return 1;
        }
        // The key comes from the chosen data folder and the tag from this program's deployment
        // settings. Both must match those the export was made with, so a report from another data
        // folder needs its own --data.
        const auto plain = tessarin::panel::openDiagnosticExport(report.readAll().toStdString(),
                                                                 server->diagnosticPrivateKey(),
                                                                 tessarin::deployment().diagnosticFormatTag);
        // The reader gives no reason for a failure. A wrong first line, a damaged payload and a
        // foreign key all end in this one message.
        if (!plain) {
            std::cerr << "tessarinPanel: " << report.fileName().toStdString()
                      << " is not a diagnostic export for this data folder's key, or it was altered" << std::endl;
            return 1;
        }
        // The plaintext goes to stdout and the errors above to stderr, so the output can be
        // redirected to a file. One line break is added after the text.
        std::cout << *plain << std::endl;
        return 0;
    }
    // Listening comes before the deployment file is written, so a start that fails on a taken port
    // leaves an earlier file in place. It also settles the real port when 0 was asked for.
    if (server->listen(quint16(portValue)) == 0) {
        std::cerr << "tessarinPanel: cannot listen on 127.0.0.1:" << portValue << std::endl;
        return 1;
    }
    // Tests and scripts read the address from this first line.
    std::cout << "tessarinPanel listening on " << server->url().toStdString() << std::endl;

    const QString deploymentPath = parser.isSet(deploymentOut)
                                       ? parser.value(deploymentOut)
                                       : QDir(QString::fromStdString(options.dataDir)).filePath("deployment.json");
    // It holds the development private key: owner-only.
    QSaveFile file(deploymentPath);
    // The order keeps the key private: the temporary file is narrowed to its owner before the
    // first byte is written, and commit() then renames it into place. A failure in one of these
    // steps leaves an existing file unchanged and ends the program, although the server is already
    // listening.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QByteArray::fromStdString(server->deploymentJson())) < 0 || !file.commit()) {
        std::cerr << "tessarinPanel: cannot write " << deploymentPath.toStdString() << std::endl;
        return 1;
    }
    // Printed only after the commit, so the file named here exists by the time a script reads its
    // path.
    const auto& facts = server->store().seedFacts();
    std::cout << "deployment file: " << QFileInfo(deploymentPath).absoluteFilePath().toStdString() << "\n"
              << "demo account: " << facts.demoEmail << " / " << facts.demoPassword << "\n"
              << "gift card: " << facts.giftCard << " (¥50.00)\n"
              << "coupons: " << facts.percentCoupon << " (20% off), " << facts.amountCoupon << " (¥5.00 off)\n"
              << "registration codes are printed here when requested" << std::endl;
    // The server is destroyed after this returns, so it stays alive for as long as events are
    // handled.
    return QCoreApplication::exec();
}
