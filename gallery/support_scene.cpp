// The traffic log and the support tickets in the service palette: the
// chart with a bar's tooltip, the empty log, the ticket list, a ticket's
// conversation with a picture, and the creation dialog over the list. No
// panel runs here: the pages are filled as finished loads would leave them.
#include "accel/views/account/traffic_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/support/ticket_create_dialog.h"
#include "accel/views/support/tickets_view.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QThreadPool>

#include <memory>

namespace tessarin::gallery {
namespace {

QWidget* supportWindow(QWidget* page, QSize size) {
    auto* window = new QWidget();
    window->setFixedSize(size);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Navigator(page));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    return window;
}

// Real time: the picture comes over the loopback socket.
void awaitTicketPictures(QWidget* window) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        QThreadPool::globalInstance()->waitForDone(10);
        QCoreApplication::processEvents();
        bool pending = false;
        for (auto* text : window->findChildren<SafeRichText*>())
            pending |= text->loadedImageCount() < int(text->requestedImages().size());
        if (!pending) break;
    }
}

ApiJson sceneTickets(std::int64_t now) {
    return ApiJson::array({
        {{"id", 3}, {"subject", "节点连接超时，无法打开网页"}, {"level", 2}, {"status", 0}, {"reply_status", 1},
         {"updated_at", now - 3600}},
        {{"id", 2}, {"subject", "如何在多台设备上使用同一个订阅？"}, {"level", 1}, {"status", 0}, {"reply_status", 0},
         {"updated_at", now - 86400}},
        {{"id", 1}, {"subject", "发票申请"}, {"level", 0}, {"status", 1}, {"reply_status", 1},
         {"updated_at", now - 8 * 86400}},
    });
}

}  // namespace

QWidget* buildSupportScene(const SceneContext& context, SupportMoment moment) {
    using namespace std::chrono_literals;
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
    static auto* ports = new ServiceViewPorts(serviceScenePorts(context));
    const ScenePicture picture = scenePicture();
    ports->images = picture.cache;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();

    if (moment == SupportMoment::trafficChart || moment == SupportMoment::trafficEmpty) {
        auto* page = new TrafficView(*ports);
        QWidget* window = supportWindow(page, {480, 900});
        context.advance(100ms);
        std::vector<TrafficRecord> records;
        if (moment == SupportMoment::trafficChart) {
            const std::int64_t day = 86400;
            const double shape[] = {1.2, 0.8, 2.1, 0.4, 1.7, 2.6, 0.9, 1.4, 3.1, 0.2, 1.1, 2.2, 1.8, 0.6, 1.3, 2.0};
            for (int i = 0; i < 16; ++i) {
                const auto gib = std::int64_t(shape[i] * 1073741824.0);
                records.push_back({now - (15 - i) * day, gib / 5, gib - gib / 5});
            }
        }
        page->showRecords(records);
        if (!records.empty()) page->chart()->setHoveredBar(8);
        context.advance(100ms);
        return window;
    }

    auto* page = new TicketsView(*ports);
    QWidget* window = supportWindow(page, moment == SupportMoment::ticketCreate ? QSize(720, 760) : QSize(480, 860));
    context.advance(100ms);
    page->showTickets(sceneTickets(now));
    if (moment == SupportMoment::ticketDetail) {
        const std::string picture_ = "![image](" + picture.url.toStdString() + ")";
        page->showDetail(0, ApiJson::array({
                                {{"is_me", true},
                                 {"message", "今天晚上开始所有节点都连接超时，换了几个节点也一样。截图如下：\n" + picture_ +
                                                 "\n\n-------------\n客户端网络信息\n创建工单时的公网出口 IP：203.0.113.7\n"
                                                 "创建工单时的位置：上海 电信\n-------------"},
                                 {"created_at", now - 7200}},
                                {{"is_me", false},
                                 {"message", "您好，我们已经检查了您的账户，请在**设置**中切换到「自动选择」后再试一次。\n"
                                             "诊断编号：" + std::string(160, '7')},
                                 {"created_at", now - 3600}},
                                {{"is_me", 1}, {"message", "好的，现在可以了，谢谢！"}, {"created_at", now - 1800}},
                            }));
        context.advance(100ms);
        awaitTicketPictures(window);
        page->replyEditor()->setPlainText(QStringLiteral("还有一个问题"));
    } else if (moment == SupportMoment::ticketCreate) {
        page->showCreateTicketDialog();
        context.advance(400ms);
        if (auto* form = window->findChild<TicketCreateForm*>()) {
            form->subjectEditor()->setPlainText(QStringLiteral("无法连接到任何节点"));
            form->setLevel(1);
            form->descriptionEditor()->setPlainText(
                QStringLiteral("从今天下午开始，所有节点都显示超时。\n已经重启过应用和电脑，问题依旧。"));
        }
    }
    context.advance(300ms);
    return window;
}

}  // namespace tessarin::gallery
