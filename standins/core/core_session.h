#pragma once

#include "core_config.h"
#include "large_page_text.h"
#include "name_index.h"
#include "relay.h"
#include "platform/frame_codec.h"

#include <QLocalSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QNetworkAccessManager;

namespace tessarin::core {

// One connection to the application: reads request frames, answers each with
// the reply the client decodes, and pushes events. All state lives here; the
// process ends when the connection closes.
class CoreSession : public QObject {
public:
    explicit CoreSession(std::function<void(int)> onFinished, QObject* parent = nullptr);

    void start(const QString& pipeName);

private:
    using Respond = std::function<void(Json data, int code)>;
    // Answers with data that is JSON text already (code 0); it goes out as it
    // is, never copied into a frame of its own.
    using RespondText = std::function<void(std::string_view data)>;

    void onReadyRead();
    bool outputBlocked() const;
    void handleMessage(const QByteArray& bytes);
    void dispatch(const std::string& method, const Json& data, const Respond& respond,
                  const RespondText& respondText);
    void send(const Json& message);
    void sendText(const std::string& text);
    // Sends one frame made of these pieces, handed to the system from where
    // they lie when nothing is queued before them.
    void sendFrame(std::initializer_list<std::string_view> pieces);
    void sendEvent(const char* type, const Json& data);
    void log(const std::string& level, const std::string& text);
    void finish(int code);

    // Operations; each throws on bad arguments and answers through respond.
    bool initClash(const Json& data);
    std::string validateConfig(const Json& data);
    std::string updateConfig(const Json& data);
    Json getConfig(const Json& data);
    // The getProxies answer (in proxies_answer.cpp).
    std::string_view proxiesAnswer();
    void writeProxiesAnswer();
    void refreshProxiesAnswer();
    // What a group uses changed: by a choice of the user, or by a delay.
    void choiceChanged(const std::string& group);
    void delaysChanged() { proxiesAnswer_.delaysStale = true; }
    std::string changeProxy(const Json& data);
    void testDelay(const Json& data, const Respond& respond);
    Json providerJson(const ProviderInfo& provider) const;
    std::string getExternalProvider(const Json& data) const;
    void updateGeoData(const Json& data, const Respond& respond);
    void updateExternalProvider(const Json& data, const Respond& respond);
    std::string sideLoadExternalProvider(const Json& data);
    std::string setupConfig(const Json& data);
    std::string deleteFile(const Json& data);
    [[noreturn]] void crash();

    // Configuration model helpers.
    void loadProvider(ProviderInfo& provider) const;
    void applyProviderContent(ProviderInfo& provider, const QByteArray& content) const;
    // Views into the configuration: valid until it changes.
    std::vector<std::string_view> membersOf(const GroupInfo& group) const;
    // The same with a table for the names seen, kept from one group to the next.
    std::vector<std::string_view> membersOf(const GroupInfo& group, NameIndex& seen) const;
    std::vector<std::string_view> globalMembers() const;
    std::string currentOf(const std::string& group) const;
    // The same with the group's record (none for GLOBAL) and members at hand.
    std::string currentOf(const std::string& name, const GroupInfo* group,
                          const std::vector<std::string_view>& members) const;
    const GroupInfo* findGroup(const std::string& name) const;
    const ProxyInfo* findProxy(const std::string& name) const;
    ProviderInfo* findProvider(const std::string& name);
    void requireInit() const;
    using Downloaded = std::function<void(const QByteArray& body, const QByteArray& userInfo, const std::string& error)>;
    void download(const std::string& url, Downloaded done);
    // Downloads an http provider into its file and reloads it; respond may be empty.
    void fetchProvider(const std::string& name, const Respond& respond);

    std::function<void(int)> onFinished_;
    QLocalSocket socket_;
    FrameDecoder decoder_;
    std::deque<QByteArray> pending_;  // decoded requests not yet handled
    bool processing_ = false;
    bool connected_ = false;
    bool finished_ = false;
    QNetworkAccessManager* network_ = nullptr;
    // Addresses this core has fetched, in every form a message may quote
    // them, so their tokens are cut where the address really ends.
    std::vector<std::string> knownUrls_;
    void rememberUrl(const std::string& url);
    [[nodiscard]] std::string redact(std::string_view text) const;

    bool init_ = false;
    QString home_;
    CoreConfig config_;
    std::map<std::string, std::string> selected_;  // group → chosen member
    std::map<std::string, std::int64_t, std::less<>> lastDelay_;
    std::string testUrl_;
    std::string logLevel_ = "info";
    bool logging_ = false;
    Json settings_ = Json::object();
    // The mixed port the configuration file asks for; a live setting wins.
    std::int64_t fileMixedPort_ = 0;
    RelayServer* relay_ = nullptr;
    // Hands freed memory back a while after the last load: trimming right
    // after every load made the next one fault all of it in again. Small
    // requests (the traffic polled every second) do not put it off.
    QTimer idleTrim_;
    // TESSARIN_CORE_LOG_FLOOD=<lines per second> streams that many
    // connection lines while the logs are on, as a busy machine does: the
    // client's log path measured in the running application.
    QTimer logFlood_;
    QElapsedTimer logFloodClock_;
    std::int64_t logFloodRate_ = 0;
    std::int64_t logFloodSent_ = 0;
    void floodLogs();
    // The getProxies answer kept between requests: tens of thousands of
    // entries cost far more to write than to send. Written again when the
    // configuration changes; only its "now" values when a choice or a delay
    // changes.
    struct ProxiesAnswer {
        struct Now {
            std::string_view group;           // GLOBAL included
            const GroupInfo* info = nullptr;  // none for GLOBAL
            std::size_t at = 0;               // the value in text, quotes included
            std::size_t length = 0;
            bool stale = false;
        };
        std::uint64_t generation = 0;  // of the configuration it was written from
        bool built = false;
        bool delaysStale = false;
        LargePageText text;
        std::vector<Now> nows;
    };
    ProxiesAnswer proxiesAnswer_;
    // The chain a rule's target leads to now, last hop first.
    std::vector<std::string> chainOf(const std::string& target) const;
};

}  // namespace tessarin::core
