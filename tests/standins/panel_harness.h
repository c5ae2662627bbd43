#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace tessarin::test {

using PanelJson = nlohmann::ordered_json;

// One HTTP exchange with the panel, over a real loopback connection.
struct PanelReply {
    int status = 0;            // 0 when no answer came
    QByteArray body;
    PanelJson json;            // the body parsed, or null
    std::map<QByteArray, QByteArray> headers;  // names in lower case

    const PanelJson& data() const { return json.at("data"); }
    bool ok() const { return status == 200 && json.is_object() && json.value("status", "") == "success"; }
};

// A small client of the panel: JSON, form and plain requests with an
// optional Authorization value, each waited for on the event loop.
class PanelClient {
public:
    explicit PanelClient(QString baseUrl) : base_(std::move(baseUrl)) {}
    void setAuthorization(QByteArray value) { auth_ = std::move(value); }
    void setBase(QString baseUrl) { base_ = std::move(baseUrl); }

    PanelReply get(const QString& path);
    PanelReply postJson(const QString& path, const PanelJson& body);
    PanelReply postForm(const QString& path, const QByteArray& form);
    PanelReply send(const QByteArray& method, const QString& url, const QByteArray& body, const QByteArray& type);

    // Signs in and keeps the auth value for the next requests.
    bool login(const std::string& email, const std::string& password);

private:
    QString base_;
    QByteArray auth_;
    QNetworkAccessManager manager_;
};

// The real tessarinPanel executable on port 0 with a data folder.
class PanelProcess {
public:
    explicit PanelProcess(const QString& dataDir, const QStringList& extra = {});
    ~PanelProcess();
    QString url() const { return url_; }
    // The printed lines so far (read on the event loop).
    const std::vector<std::string>& lines() const { return lines_; }
    // The first printed line containing fragment, waiting for it.
    std::string waitForLine(const std::string& fragment, int timeoutMs = 10000);
    void stop();

private:
    QProcess process_;
    QString url_;
    QByteArray pending_;
    std::vector<std::string> lines_;
};

QString panelProgram();

}  // namespace tessarin::test
