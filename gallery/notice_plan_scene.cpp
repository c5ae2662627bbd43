// The home notices (the banner with one notice and paged, the popup and the
// detail with a picture) and the plan content (the three card previews, the
// benefit sheet with HTML and with rows), in the service palette.
#include "accel/views/home/home_notices.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/remote_image.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/shop/plan_benefits.h"
#include "common/image_cache.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

// Builds the home notice and plan pictures, one moment per call. Each case of buildNoticePlanScene
// fills a page, passes it to noticeFramed for an off-screen window of fixed size, moves the scene
// clock on and returns the window. Dialogs and sheets open only after the framing, from a page
// that sits in a Navigator. The popup and the detail also load a picture from a loopback server
// run by this same process, so awaitPictures has to keep events moving until it lands. The server
// and its image cache are made once, and scenePicture lends them to other callers.
class NoticeScenePage final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::pageBg());
    }
};

// Serves one picture on the loopback address, as the panel would.
class NoticePictureServer final : public QTcpServer {
public:
    // The PNG is made once here, and each reply sends those same bytes. An application object must
    // already exist, since drawing text on a QImage needs Qt's font system.
    NoticePictureServer() {
        QImage image(480, 180, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient fill(0, 0, 480, 180);
        fill.setColorAt(0, QColor(0xFF3B82F6));
        fill.setColorAt(1, QColor(0xFF8B5CF6));
        painter.fillRect(image.rect(), fill);
        painter.setPen(Qt::white);
        painter.setFont(authFont(36, 700));
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("新春特惠 8 折"));
        // Painting has to end before the save below, so that the PNG holds the finished picture.
        painter.end();
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Port 0 lets the system pick a free port, so url() has to ask serverPort() and the
        // address can differ from run to run.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting sockets, hence the loop until
            // nextPendingConnection returns null.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request is read only to empty the socket. Its path is not looked at, so
                    // any path gets the picture.
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
                    // The socket closes only after the queued bytes are written, so the reply is
                    // not cut short. The disconnected handler then deletes it.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1/images/notice.png").arg(serverPort()); }

private:
    QByteArray png_;
};

// Member order matters: cache takes its folder from dir.path(), so dir has to be declared, and
// thus constructed, before it.
struct NoticeSceneRun {
    QTemporaryDir dir;
    NoticePictureServer server;
    ImageCache cache{ImageCache::Options{dir.path()}};
};

NoticeSceneRun& noticeSceneRun() {
    // Made on the first call and never deleted, so cache pointers held by dialogs or by callers of
    // scenePicture stay valid until the process ends. The server belongs to the thread of that
    // first call and answers only while events are processed there.
    static auto* run = new NoticeSceneRun;
    return *run;
}

}  // namespace

ScenePicture scenePicture() {
    NoticeSceneRun& run = noticeSceneRun();
    return {run.server.url(), &run.cache};
}

namespace {

// The body text is the same for every notice, so scenes differ only in title, tags and picture.
// Without an image argument imgUrl is left as nullopt.
Notice sceneNotice(const char* title, std::vector<std::string> tags, std::optional<std::string> image = std::nullopt) {
    Notice notice;
    notice.title = title;
    notice.content = "<p>全部套餐 <b>8 折</b>，活动截至本月底。续费用户同样适用，折扣在下单时自动计算。</p>"
                     "<p>如有疑问请<a href=\"https://example.com/ticket\">提交工单</a>。</p>";
    notice.tags = std::move(tags);
    notice.imgUrl = std::move(image);
    notice.show = 1;
    return notice;
}

// Moves content into a new window without a parent, which the caller then owns together with
// everything inside it.
QWidget* noticeFramed(QWidget* content, QSize size) {
    auto* window = new QWidget();
    window->setFixedSize(size);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Has to be set before show(): the window then stays off the screen, while Qt still treats it
    // as visible and lays it out.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // Applies the layout now rather than on a later event, so content has its final size before a
    // dialog opens or the clock moves.
    layout->activate();
    return window;
}

// Lets the picture arrive (real time: it comes over the loopback socket).
void awaitPictures(QWidget* window, const SceneContext& context) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        // Each round gives pool jobs up to 10 ms, then handles this thread's events, which the
        // picture server also depends on.
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::processEvents();
        bool pending = false;
        // A failed picture counts as settled, so a broken load ends the wait early instead of
        // using up the 3 seconds. A window without a RemoteImage is done in the first round.
        for (auto* image : window->findChildren<RemoteImage*>()) pending |= !image->isLoaded() && !image->hasFailed();
        if (!pending) break;
    }
    context.advance(std::chrono::milliseconds(100));
}

QLabel* sceneCaption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(authFont(12, 600));
    QPalette palette = label->palette();
    // The colour is read once, while the caption is built, so the brightness source has to be set
    // before this runs.
    palette.setColor(QPalette::WindowText, AppColors::textSecondary());
    label->setPalette(palette);
    return label;
}

// content is a text field in both forms: a benefit list goes in as JSON text, not as a nested
// array.
ApiJson scenePlan(const char* content) {
    return ApiJson{{"id", 3}, {"name", "高级套餐 · 年付推荐"}, {"transfer_enable", 500}, {"content", content}};
}

}  // namespace

QWidget* buildNoticePlanScene(const SceneContext& context, NoticePlanMoment moment) {
    // Comes before any widget is made, because captions copy their colour at once. The lambda
    // captures nothing, so it can be called long after this function returns.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    using namespace std::chrono_literals;
    switch (moment) {
    case NoticePlanMoment::banners: {
        auto* page = new NoticeScenePage;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->addWidget(sceneCaption(QStringLiteral("一条公告")));
        auto* single = new NoticeBanner;
        single->setNotices({sceneNotice("线路维护通知：香港 02 今晚 23:00 维护一小时，期间请切换到其他节点", {})});
        column->addWidget(single);
        column->addWidget(sceneCaption(QStringLiteral("多条公告")));
        auto* paged = new NoticeBanner;
        paged->setNotices({sceneNotice("欢迎使用 Tessarin", {}), sceneNotice("新春特惠：全部套餐 8 折", {"弹窗"}),
                           sceneNotice("客户端使用说明", {})});
        paged->setCurrentIndex(1, false);
        column->addWidget(paged);
        column->addWidget(sceneCaption(QStringLiteral("5000 条公告")));
        auto* many = new NoticeBanner;
        // These are copies of one notice, so all 5000 titles carry the number 2500 and the title
        // alone does not prove which page is current.
        many->setNotices(std::vector<Notice>(5000, sceneNotice("第 2500 条：节点调整说明", {})));
        many->setCurrentIndex(2500, false);
        column->addWidget(many);
        column->addStretch(1);
        QWidget* window = noticeFramed(page, {480, 400});
        context.advance(100ms);
        return window;
    }
    case NoticePlanMoment::popup:
    case NoticePlanMoment::detail: {
        auto* page = new NoticeScenePage;
        auto* root = new Navigator(page);
        QWidget* window = noticeFramed(root, {480, 760});
        context.advance(100ms);
        const Notice notice = sceneNotice("新春特惠：全部套餐 8 折，活动截至本月底", {"弹窗"},
                                          noticeSceneRun().server.url().toStdString());
        if (moment == NoticePlanMoment::popup) (void)showNoticeDialog(page, &noticeSceneRun().cache, notice);
        else (void)showNoticeDetailDialog(page, &noticeSceneRun().cache, notice);
        // The dialog has to be open before the wait: awaitPictures looks for RemoteImage children
        // and would leave at once if there were none.
        context.advance(400ms);
        awaitPictures(window, context);
        return window;
    }
    case NoticePlanMoment::previews: {
        auto* page = new NoticeScenePage;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        // The second entry mixes plain strings with objects that have a support flag, one true and
        // one false, so a single card covers each kind of row.
        const std::pair<QString, const char*> cards[] = {
            {QStringLiteral("HTML 说明"),
             "<p>适合日常使用的<b>高级套餐</b>，提供全部地区节点。</p><p>支持&nbsp;5&nbsp;台设备同时在线，流媒体解锁，"
             "专属客服与工单优先处理，每月自动重置流量。</p>"},
            {QStringLiteral("权益列表"), R"(["全部地区节点", {"feature":"流媒体解锁","support":true},
                                          {"feature":"专线加速","support":false}, "5 台设备"])"},
            {QStringLiteral("无说明"), ""},
        };
        for (const auto& [caption, content] : cards) {
            column->addWidget(sceneCaption(caption));
            auto* card = new ServiceCard;
            auto* inside = new QVBoxLayout(card);
            inside->setContentsMargins(20, 20, 20, 20);
            inside->addWidget(new PlanFeaturePreview(plancontent::previewOf(scenePlan(content))));
            column->addWidget(card);
        }
        column->addStretch(1);
        QWidget* window = noticeFramed(page, {360, 540});
        context.advance(100ms);
        return window;
    }
    case NoticePlanMoment::sheetHtml:
    case NoticePlanMoment::sheetRows: {
        auto* page = new NoticeScenePage;
        auto* root = new Navigator(page);
        QWidget* window = noticeFramed(root, {480, 820});
        context.advance(100ms);
        const bool html = moment == NoticePlanMoment::sheetHtml;
        // Both forms go through the same sheet call and differ only in content. The row form has
        // six entries, two of them objects with opposite support flags, and its first text is long
        // enough to test wrapping.
        const ApiJson plan = scenePlan(
            html ? "<p>适合日常使用的<b>高级套餐</b>，提供全部地区节点。</p><p>支持&nbsp;5&nbsp;台设备同时在线，"
                   "流媒体解锁，专属客服与<a href=\"https://example.com\">工单</a>优先处理。</p><p>每月 1 日自动重置流量。</p>"
                 : R"(["全部地区节点，含香港、日本、新加坡与美国的高速线路", {"feature":"流媒体解锁","support":true},
                      {"feature":"专线加速（仅旗舰套餐提供）","support":false}, "5 台设备同时在线", "工单优先处理",
                      "每月 1 日自动重置流量"])");
        (void)showPlanDetailSheet(page, {plan, ApiJson{{"key", "year_price"}, {"period", "年付"}, {"price", 19900}},
                                         nullptr, {}});
        context.advance(400ms);
        return window;
    }
    }
    // Each case above returns its own window, so this is reached only by a value the switch does
    // not name.
    return nullptr;
}

}  // namespace tessarin::gallery
