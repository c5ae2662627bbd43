/*
 * Runs the panel executable first as a server, so that it fills a fresh data folder, then once per
 * case as a command that opens a report file. In between, the test encrypts a text with the key
 * from the folder's deployment file. The opening runs get only the folder and the report, so the
 * intact case passes only if what the panel kept there fits the key it published.
 */
#include "common/diagnostic_cipher.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// A variable that is set but empty counts as unset, so the path compiled into the test is used
// then too.
QString panelBinary() {
    return qEnvironmentVariableIsEmpty("TESSARIN_BIN_DIR")
               ? QStringLiteral(TESSARIN_PANEL_FALLBACK)
               : qEnvironmentVariable("TESSARIN_BIN_DIR") + QStringLiteral("/tessarinPanel");
}

// The panel writes the public half of its diagnostic key into the client's
// deployment file; an export made for it opens with --open-report, as
// support would read it.
TEST(PanelOpenReport, ExportForTheDeploymentKeyOpens) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    {
        QProcess panel;
        panel.start(panelBinary(), {"--port", "0", "--data", data.path()});
        ASSERT_TRUE(panel.waitForStarted(10000));
        QByteArray out;
        // Output arrives in pieces, so it is gathered until the awaited words are complete. The
        // deployment file has to exist by the time they are printed, because the panel is stopped
        // right after.
        ASSERT_TRUE(test::waitUntil([&] {
            out += panel.readAllStandardOutput();
            return out.contains("registration codes");
        })) << out.toStdString();
        panel.terminate();
        ASSERT_TRUE(panel.waitForFinished(10000));
    }
    QFile deploymentFile(data.filePath("deployment.json"));
    ASSERT_TRUE(deploymentFile.open(QIODevice::ReadOnly));
    const std::string key =
        QJsonDocument::fromJson(deploymentFile.readAll()).object().value("diagnosticRecipientKey").toString().toStdString();
    // Unreadable JSON or a missing field gives an empty string here, so this check catches those
    // as well.
    ASSERT_EQ(key.size(), 88u);

    const std::string plain = "MORAVEL-DIAG-LOG-V1\nsessionId=diag_x\n\n2026 [INFO] [Auth] 登录 ✓";
    const std::string armoured =
        DiagnosticCipher::encryptText(plain, key, "TRAVEN-KOBU-Z4", QDateTime::currentDateTime());
    struct Case {
        const char* name;
        std::string content;
        int exitCode;
    };
    std::string altered = armoured;
    // XOR with 1 flips the lowest bit, so the character always changes: 'A' becomes '@', 'B'
    // becomes 'C'. Whether the result is still a legal character or not, opening must fail.
    altered[altered.find("-----END") - 5] ^= 1;  // a payload character
    const std::vector<Case> cases = {{"intact", armoured, 0}, {"altered", altered, 1}, {"not an export", "hello", 1}};
    for (const Case& c : cases) {
        const QString path = data.filePath(QStringLiteral("report.diag"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content.data(), qint64(c.content.size()));
        // The other process can read the content only once it is flushed. Truncating at open
        // matters too: the five bytes of "hello" would otherwise be followed by the rest of the
        // previous report.
        file.close();
        QProcess open;
        open.start(panelBinary(), {"--data", data.path(), "--open-report", path});
        ASSERT_TRUE(open.waitForFinished(10000)) << c.name;
        EXPECT_EQ(open.exitCode(), c.exitCode) << c.name;
        if (c.exitCode == 0) {
            // The plain text has no line break at its end; the command adds one when printing.
            EXPECT_EQ(open.readAllStandardOutput().toStdString(), plain + "\n");
        }
    }
}

}  // namespace
}  // namespace tessarin
