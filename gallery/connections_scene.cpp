// The connections and requests pages with rows and empty, a connection's
// detail sheet, the resources page and its address dialog.

#include "scenes.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/home_state_port.h"
#include "pages/sheet.h"
#include "providers/container/state_container.h"
#include "providers/runtime/core_lists.h"
#include "views/connections/connections_view.h"
#include "views/connections/requests_view.h"
#include "views/connections/tracker_info_item.h"
#include "views/resources/resources_view.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// The rows cover the gaps a page must cope with: the third has neither host nor process, leaving
// only its address to show, and the fourth has a rule without a payload. The chains run from one
// entry to three.
std::vector<TrackerInfo> sampleConnections() {
    const struct {
        const char* host;
        const char* ip;
        const char* port;
        const char* process;
        std::int64_t up, down;
        std::vector<std::string> chains;
        const char* rule;
        const char* payload;
    } rows[] = {
        {"www.example.com", "93.184.216.34", "443", "firefox", 18432, 1572864, {"香港 01", "节点选择"}, "DomainSuffix", "example.com"},
        {"api.github.com", "140.82.112.6", "443", "git", 4096, 65536, {"日本 02", "Auto"}, "DomainKeyword", "github"},
        {"", "192.168.1.10", "8080", "", 512, 2048, {"DIRECT"}, "IPCIDR", "192.168.0.0/16"},
        {"video.streaming.example.org", "203.0.113.8", "443", "player", 262144, 52428800, {"美国 03", "流媒体", "节点选择"}, "Match", ""},
    };
    std::vector<TrackerInfo> out;
    int n = 0;
    for (const auto& r : rows) {
        TrackerInfo t;
        // The counter goes up here, and the start time and source port below use the new value.
        // The first row is c1, three minutes old, from port 50401; the fourth is c4, twelve
        // minutes old, from port 50404. The list therefore runs from newest to oldest.
        t.id = "c" + std::to_string(++n);
        t.start = DateTime::now().add(-std::chrono::minutes(n * 3));
        t.metadata.network = "tcp";
        t.metadata.host = r.host;
        t.metadata.destinationIP = r.ip;
        t.metadata.destinationPort = r.port;
        t.metadata.sourceIP = "127.0.0.1";
        t.metadata.sourcePort = std::to_string(50400 + n);
        t.metadata.process = r.process;
        t.upload = r.up;
        t.download = r.down;
        t.chains = r.chains;
        t.rule = r.rule;
        t.rulePayload = r.payload;
        out.push_back(std::move(t));
    }
    return out;
}

// A window with a navigator over the page, a wide home state and a scratch home.
class TrackerWindow final : public QWidget {
public:
    explicit TrackerWindow(const SceneContext& context) {
        // The result is dereferenced at once, so the language must be one that fromSetting can
        // read.
        AppLocalizations::load(*Locale::fromSetting(context.language));
        // The port is global, so it is set before the scene builds a page that may ask for it. The
        // destructor takes it back.
        setHomeStatePort(&state_);
        state_.setViewWidth(kWidth);
        setFixedSize(kWidth, kHeight);
        // Static, so all windows share one scratch directory, which lasts until the program ends
        // and is then removed.
        static QTemporaryDir home;
        AppPath::Dirs dirs{home.filePath(QStringLiteral("home")), home.filePath(QStringLiteral("downloads")),
                           home.filePath(QStringLiteral("tmp"))};
        QDir().mkpath(dirs.home);
        installAppPath(std::make_unique<AppPath>(dirs));
        // resize() gives the files a length without writing any data: 4 << 20 is 4 MiB and 9 << 20
        // is 9 MiB. A file that cannot be opened is skipped.
        for (const auto& [name, bytes] : {std::pair{"GEOIP.dat", 4 << 20}, std::pair{"GEOSITE.dat", 9 << 20}}) {
            QFile file(AppPath::join(dirs.home, QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.resize(bytes);
        }
        // Starts each window with an empty request list that holds up to 1000 entries.
        container_.holder(requestsProvider).setState(FixedList<TrackerInfo>(1000));
    }
    ~TrackerWindow() override {
        // Members are destroyed before the QWidget base deletes its children, so without these two
        // lines the pages would outlive the container_ and state_ they refer to.
        delete layout();
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        // Another window may have registered its own state since; the port is cleared only if it
        // still points at this one.
        if (homeStatePort() == &state_) setHomeStatePort(nullptr);
    }
    StateContainer& container() { return container_; }
    // To be called once per window, since a widget takes only one layout. It also shows the
    // window, so the page should be filled before it is passed in.
    Navigator* host(QWidget* page) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(page);
        column->addWidget(nav);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        return nav;
    }

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 680;

private:
    LocalHomeState state_{{}};
    StateContainer container_;
};

}  // namespace

QWidget* buildTrackerScene(const SceneContext& context, TrackerMoment moment) {
    auto* window = new TrackerWindow(context);
    StateContainer& c = window->container();
    QWidget* page = nullptr;
    switch (moment) {
        case TrackerMoment::connections:
        case TrackerMoment::connectionsEmpty:
        case TrackerMoment::detail: {
            auto* connections = new ConnectionsView(c);
            if (moment != TrackerMoment::connectionsEmpty) connections->applyConnections(sampleConnections());
            page = connections;
            break;
        }
        case TrackerMoment::requests:
        case TrackerMoment::requestsEmpty:
            if (moment == TrackerMoment::requests) {
                // Requests arrive oldest first, as the core reports them; the page shows the newest on top.
                const auto samples = sampleConnections();
                // The samples run from newest to oldest, so walking them backwards adds c4, c3, c2
                // and then c1.
                for (auto t = samples.rbegin(); t != samples.rend(); ++t) c.holder(requestsProvider).addRequest(*t);
            }
            page = new RequestsView(c);
            break;
        case TrackerMoment::resources:
        case TrackerMoment::urlDialog: page = new ResourcesView(c); break;
    }
    window->host(page);
    // The page has been shown and given a first step of time before a sheet or dialog is opened
    // over it.
    context.advance(std::chrono::milliseconds(16));
    if (moment == TrackerMoment::detail) {
        // Opens the first sample, c1. If the list is not found, the scene is still returned,
        // without the sheet.
        if (auto* body = page->findChild<TrackerInfosList*>()) body->openDetail(0);
    }
    if (moment == TrackerMoment::urlDialog) {
        // The cast and the check for rows guard front(), which must not be called on an empty
        // list.
        if (auto* rows = qobject_cast<ResourcesView*>(page); rows && !rows->rows().empty())
            (void)rows->rows().front()->updateUrl();
    }
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
