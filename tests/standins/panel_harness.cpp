/*
 * Drives the panel from tests, either by HTTP requests or by running the real executable and
 * collecting its output. Both ways look synchronous but wait through waitUntil, which keeps the Qt
 * event loop turning so that replies and output can arrive. A successful login leaves an
 * Authorization value that later requests carry.
 */
#include "panel_harness.h"

#include "support/test_support.h"

#include <QDir>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <csignal>

#include <sys/prctl.h>

namespace tessarin::test {

// A non-empty environment variable wins over the path built in at compile time: "/opt/b" gives
// "/opt/b/tessarinPanel".
QString panelProgram() {
    const QByteArray dir = qgetenv("TESSARIN_BIN_DIR");
    if (!dir.isEmpty()) return QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("tessarinPanel"));
    return QStringLiteral(TESSARIN_PANEL_FALLBACK);
}

PanelReply PanelClient::send(const QByteArray& method, const QString& url, const QByteArray& body,
                             const QByteArray& type) {
    manager_.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    if (!type.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    if (!auth_.isEmpty()) request.setRawHeader("Authorization", auth_);
    QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
    // The result is not checked: after 20 seconds without an answer the code goes on, and the
    // missing status attribute becomes 0.
    waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(20));
    PanelReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) out.headers[name.toLower()] = value;
    // Parsing without exceptions lets HTML or plain text through as a discarded value, which then
    // becomes null; body keeps the raw bytes.
    out.json = PanelJson::parse(out.body.toStdString(), nullptr, false);
    if (out.json.is_discarded()) out.json = nullptr;
    reply->deleteLater();
    return out;
}

PanelReply PanelClient::get(const QString& path) { return send("GET", base_ + path, {}, {}); }

PanelReply PanelClient::postJson(const QString& path, const PanelJson& body) {
    return send("POST", base_ + path, QByteArray::fromStdString(body.dump()), "application/json");
}

PanelReply PanelClient::postForm(const QString& path, const QByteArray& form) {
    return send("POST", base_ + path, form, "application/x-www-form-urlencoded");
}

bool PanelClient::login(const std::string& email, const std::string& password) {
    const PanelReply reply = postJson(QStringLiteral("/passport/auth/login"), {{"email", email}, {"password", password}});
    if (!reply.ok()) return false;
    // Set only on success, so a failed login keeps the previous value.
    auth_ = QByteArray::fromStdString(reply.data()["auth_data"].get<std::string>());
    return true;
}

PanelProcess::PanelProcess(const QString& dataDir, const QStringList& extra) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
        pending_ += process_.readAllStandardOutput();
        // Output arrives in arbitrary pieces: "ab\ncd" stores "ab" and keeps "cd" until its
        // newline comes.
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            lines_.push_back(pending_.left(end).toStdString());
            pending_.remove(0, end + 1);
        }
    });
    // A test that dies takes its panel with it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The output handler and child modifier must be in place before the start.
    process_.start(panelProgram(), QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                                               dataDir} + extra);
    // With port 0 the system picks the port, so the address is learned from this line; without it
    // url_ stays empty.
    const std::string first = waitForLine("listening on ");
    if (!first.empty()) url_ = QString::fromStdString(first.substr(first.find("http://")));
}

PanelProcess::~PanelProcess() { stop(); }

std::string PanelProcess::waitForLine(const std::string& fragment, int timeoutMs) {
    std::string found;
    waitUntil(
        [&] {
            // Searches from the beginning each time, so a line printed before the call is found
            // too.
            for (const auto& line : lines_)
                if (line.find(fragment) != std::string::npos) {
                    found = line;
                    return true;
                }
            // An exited process ends the wait early, with an empty result.
            return process_.state() == QProcess::NotRunning;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
}

// Does nothing once the process has ended, so the destructor may follow an explicit stop.
void PanelProcess::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace tessarin::test
