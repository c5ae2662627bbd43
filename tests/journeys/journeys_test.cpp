// Whole journeys through the real window, each from a clean home unless it
// says otherwise.
#include "journey_harness.h"

#include "accel/navigation/accel_sidebar.h"
#include "accel/views/account/account_menu.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/home/home_view.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "accel/views/shop/plans_view.h"
#include "accel/views/shop/purchase_sheet.h"
#include "app/app_root.h"
#include "features/overwrite/add_or_edit_rule_dialog.h"
#include "features/overwrite/rule_list_editor.h"
#include "l10n/l10n.h"
#include "pages/list_item.h"
#include "pages/navigation_bar.h"
#include "pages/options_dialog.h"
#include "pages/scaffold.h"
#include "pages/status_overlay.h"
#include "pages/placeholder_page.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/settings/settings_holders.h"
#include "providers/runtime/core_lists.h"
#include "views/proxies/proxies_view.h"
#include "views/proxies/proxy_card.h"
#include "views/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/buttons.h"
#include "widgets/dialog_field.h"
#include "widgets/list_tile.h"
#include "widgets/text.h"
#include "widgets/text_button.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace tessarin::journey {
namespace {

// Records every paint of a page the running application must never show:
// the shell's placeholder page or its own rail beside the service pages.
class ForbiddenFrames final : public QObject {
public:
    ForbiddenFrames() { qApp->installEventFilter(this); }
    ~ForbiddenFrames() override { qApp->removeEventFilter(this); }
    std::vector<std::string> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        if (qobject_cast<PlaceholderPage*>(watched)) seen.push_back("a placeholder page was painted");
        if (auto* bar = qobject_cast<NavigationBar*>(watched); bar && bar->orientation() == Qt::Vertical)
            seen.push_back("the shell's own rail was painted");
        return false;
    }
};

// A shown widget of type T at this moment, if any.
template <typename T>
T* findShownStatic() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (T* w : top->findChildren<T*>())
            if (shown(w)) return w;
    return nullptr;
}

// The snack bar a user sees, if any.
SnackBarHost* shownSnackBar() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (SnackBarHost* host : top->findChildren<SnackBarHost*>())
            if (host->isShowing() && shown(host)) return host;
    return nullptr;
}

// A snack bar saying `text` on a page in sight, the bar itself inside its
// page (its host's margins hold only the shadow).
bool seesSnackBar(const QString& text, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (SnackBarHost* host : top->findChildren<SnackBarHost*>())
                if (host->isShowing() && host->currentText() == text && shown(host) &&
                    inSight(host->parentWidget()) && host->parentWidget()->rect().contains(host->barGeometry()))
                    return true;
        return false;
    }, int(limit.count()));
}

// Every snack bar host of the window: its page, whether it shows and what.
std::string snackBarsSeen() {
    std::string out;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (SnackBarHost* host : top->findChildren<SnackBarHost*>())
            out += std::string("\n  ") + host->parentWidget()->metaObject()->className() +
                   (shown(host->parentWidget()) ? " (page shown)" : " (page hidden)") +
                   (host->isShowing() ? ": " + host->currentText().toStdString() : std::string(": nothing"));
    return out;
}

// The shown scroll bars of the window that have nothing to scroll: a page
// whose content fits shows none.
std::string idleScrollBars() {
    std::string out;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QScrollBar* bar : top->findChildren<QScrollBar*>())
            if (shown(bar) && bar->maximum() == bar->minimum()) {
                const QWidget* area = bar->parentWidget();
                while (area && !qobject_cast<const QAbstractScrollArea*>(area)) area = area->parentWidget();
                out += std::string("\n  in ") + (area ? area->metaObject()->className() : "no scroll area");
            }
    return out;
}

// A loopback HTTP server that answers every request with one body.
class LoopbackSite final : public QTcpServer {
public:
    LoopbackSite() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n")) return;
                    ++served;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
                                  "Connection: close\r\n\r\nreached site");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QByteArray request;
    int served = 0;
};

// What a GET through the mixed port at 127.0.0.1:port brings back.
QByteArray fetchThroughProxy(quint16 proxyPort, const QUrl& url) {
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    test::waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(15));
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

bool portRefuses(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (socket.waitForConnected(3000)) return false;
    return socket.error() == QAbstractSocket::ConnectionRefusedError;
}

constexpr quint16 kMixedPort = 7890;  // the panel's subscription and the default settings

}  // namespace

// First sign-in, then a second start on the same home: its first frames are
// the sidebar and the service home; no placeholder is ever shown or built.
TEST_F(Journey, AReturningUserStartsOnTheServiceHome) {
    const bool desktop = sizeUnderTest() == WindowSize::desktop;
    if (phase() == "first-sign-in") {
        ForbiddenFrames forbidden;
        launch();
        signIn();
        EXPECT_EQ(findShown<AccelSidebar>(desktop ? 10s : 0ms) != nullptr, desktop);
        EXPECT_TRUE(forbidden.seen.empty()) << forbidden.seen.front();
        // Closing the window ends a run that has no tray to hide in.
        window()->close();
        pass(30s);
        FAIL() << "closing the window did not end the run";
    }
    ASSERT_TRUE(runPhase("first-sign-in"));

    ForbiddenFrames forbidden;
    launch();
    ASSERT_NE(findShown<AccelHomeView>(30s), nullptr) << "the stored login did not lead to the service home";
    EXPECT_EQ(findShown<AccelSidebar>(desktop ? 5s : 0ms) != nullptr, desktop);
    pass(2s);
    EXPECT_TRUE(forbidden.seen.empty()) << forbidden.seen.front();
    EXPECT_TRUE(window()->findChildren<PlaceholderPage*>().isEmpty()) << "a placeholder page was built";
    EXPECT_NE(findShown<AccelHomeView>(0ms), nullptr) << "the home did not stay";
}

// The power button starts the proxy: a request through the mixed port
// reaches a loopback site; after a stop the port refuses.
TEST_F(Journey, StartingTheProxyCarriesARequestAndStoppingClosesThePort) {
    LoopbackSite site;
    ASSERT_TRUE(site.isListening());
    launch();
    signIn();
    QWidget* power = find(QStringLiteral("未连接"));
    ASSERT_NE(power, nullptr);
    click(power);
    ASSERT_NE(find(QStringLiteral("已连接"), 30s), nullptr) << "the proxy did not start";
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/journey").arg(site.serverPort()));
    QByteArray body;
    ASSERT_TRUE(waitFor([&] { return (body = fetchThroughProxy(kMixedPort, url)) == "reached site"; }, 30s))
        << "nothing came back through the mixed port";
    EXPECT_GE(site.served, 1);

    click(find(QStringLiteral("已连接")));
    ASSERT_NE(find(QStringLiteral("未连接"), 30s), nullptr) << "the proxy did not stop";
    EXPECT_TRUE(waitFor([] { return portRefuses(kMixedPort); }, 20s)) << "the mixed port still answers";
}

// The node card opens the proxies page; the choice made there is what the
// card names after going back.
TEST_F(Journey, TheNodeCardNamesTheProxyChosenOnTheProxiesPage) {
    launch();
    signIn();
    auto* home = findShown<AccelHomeView>();
    ASSERT_NE(home, nullptr);
    // The groups arrive once the subscription is imported and applied.
    ASSERT_TRUE(waitFor([&] { return home->nodeText() != QStringLiteral("点击选择接入点"); }, 60s))
        << "groups held: " << app_.root->container()->read(groupsProvider).size()
        << ", shown: " << app_.root->container()->read(currentGroupsStateProvider).value.size();
    const QString before = home->nodeText();
    click(home->nodeCard());
    ASSERT_NE(findShown<ProxiesView>(10s), nullptr) << "the node card did not open the proxies page";
    // Six proxies fit the page: no scroll bar, once the page has settled.
    QTest::qWait(1000);
    EXPECT_EQ(idleScrollBars(), "") << "scroll bars with nothing to scroll";
    const QString chosen = before == QStringLiteral("日本 02") ? QStringLiteral("香港 01") : QStringLiteral("日本 02");
    auto* card = qobject_cast<ProxyCard*>(findWhere([&](QWidget* w) {
        auto* c = qobject_cast<ProxyCard*>(w);
        return c && QString::fromStdString(c->data().proxy.name) == chosen;
    }));
    ASSERT_NE(card, nullptr) << "no card for " << chosen.toStdString();
    click(card);
    ASSERT_TRUE(waitFor([&] { return card->isSelected(); }, 10s)) << "the card did not take the choice";
    goBack();
    home = findShown<AccelHomeView>(10s);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(waitFor([&] { return home->nodeText() == chosen; }, 5s))
        << "the card says " << home->nodeText().toStdString();
}

}  // namespace tessarin::journey

namespace tessarin::journey {


// The shop's premium plan for a quarter with the percent coupon, up to its
// payment waiting dialog.
void Journey::orderThePremiumPlan() {
    openTab(QStringLiteral("套餐商城"));
    auto* shop = findShown<PlansView>();
    ASSERT_NE(shop, nullptr);
    // The demo account holds the first plan; the last one is bought here.
    PlanCard* premium = nullptr;
    ASSERT_TRUE(waitFor([&] { return (premium = shop->card(3)) != nullptr && shown(premium); }, 20s));
    QAbstractButton* quarter = premium->chip(QStringLiteral("季付"));
    ASSERT_NE(quarter, nullptr);
    click(quarter);
    click(premium->buyButton());
    auto* sheet = findShown<PurchaseSheet>(10s);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return !sheet->methodsLoading(); }, 20s));
    type(sheet->couponField(), QString::fromStdString(percentCoupon_));
    click(sheet->verifyButton());
    ASSERT_TRUE(waitFor([&] { return sheet->heldCoupon().has_value(); }, 20s)) << "the coupon was not taken";
    click(sheet->payButton());
    ASSERT_NE(findShown<PaymentWaitingDialog>(20s), nullptr) << "no payment waiting dialog";
}

// The shop: a period, the purchase sheet with the percent coupon, the
// payment page paid by its button (a POST), then the paid plan everywhere.
TEST_F(Journey, APlanBoughtWithACouponIsPaidOnThePanelsPage) {
    launch();
    signIn();
    ASSERT_NO_FATAL_FAILURE(orderThePremiumPlan());
    ASSERT_FALSE(launcher_->opened.empty()) << "the payment page was not opened";
    ASSERT_TRUE(payAt(launcher_->opened.back()));
    // The dialog polls every few seconds, then ends 500 ms after the paid answer.
    ASSERT_TRUE(waitFor([&] { return findShown<PaymentWaitingDialog>(0ms) == nullptr; }, 30s));
    EXPECT_TRUE(seesSnackBar(QStringLiteral("支付成功！正在更新订阅..."), 3s)) << "the success was not shown on the page in view"
                                                                      << snackBarsSeen();
    EXPECT_NE(findShown<AccelHomeView>(5s), nullptr) << "the purchase did not end on the home page";
    openTab(QStringLiteral("用户中心"));
    EXPECT_TRUE(sees(QStringLiteral("高级套餐"), 20s)) << "the account page does not name the bought plan";
}

// The wallet: a custom amount that is no number, a deposit paid on the
// panel's page, and gift cards, a wrong one first.
TEST_F(Journey, TheWalletTakesDepositsAndGiftCards) {
    launch();
    signIn();
    openTab(QStringLiteral("用户中心"));
    clickText(QStringLiteral("我的钱包"));
    ASSERT_TRUE(sees(QStringLiteral("账户余额"), 20s));
    clickText(QStringLiteral("自定义金额"));
    typeInto(QStringLiteral("请输入充值金额"), QStringLiteral("abc"));
    clickText(QStringLiteral("确认"));
    EXPECT_TRUE(sees(QStringLiteral("请输入有效金额"), 5s)) << "the refusal of the amount was not shown";
    clickText(QStringLiteral("取消"));
    pass(500ms);

    // A ¥50 deposit: the order page, its payment page paid, a higher balance.
    ASSERT_TRUE(sees(QStringLiteral("¥123.45"), 10s)) << "the demo balance is not shown";
    clickWhere([](QWidget* w) { return w->objectName() == QStringLiteral("preset50"); }, "the ¥50 tile");
    clickText(QStringLiteral("确认充值"));
    clickText(QStringLiteral("立即支付"));
    ASSERT_NE(findShown<PaymentWaitingDialog>(20s), nullptr) << "no payment waiting dialog for the deposit";
    ASSERT_FALSE(launcher_->opened.empty());
    ASSERT_TRUE(payAt(launcher_->opened.back()));
    ASSERT_TRUE(waitFor([&] { return findShown<PaymentWaitingDialog>(0ms) == nullptr; }, 30s));
    goBack();  // the deposit order page
    if (!sees(QStringLiteral("¥173.45"), 10s)) {
        clickText(QStringLiteral("我的钱包"));  // the page reloads when opened again
    }
    EXPECT_TRUE(sees(QStringLiteral("¥173.45"), 20s)) << "the paid deposit did not raise the balance";

    // Gift cards from the account menu: a wrong code is refused, a right one credits.
    goBack();  // the wallet
    ASSERT_TRUE(sees(QStringLiteral("礼品卡兑换"), 10s)) << "the account page did not come back";
    // The keys go where the window's focus is. The first time the user
    // clicks into the empty field; the dialog opened again holds the caret
    // in its field, so the next code is typed straight away.
    const auto redeem = [&](const QString& code, bool clickFirst) {
        clickText(QStringLiteral("礼品卡兑换"));
        auto* field = qobject_cast<QLineEdit*>(findWhere([](QWidget* w) {
            auto* edit = qobject_cast<QLineEdit*>(w);
            return edit && edit->placeholderText() == QStringLiteral("请输入礼品卡代码");
        }));
        ASSERT_NE(field, nullptr);
        pass(500ms);  // the dialog's entrance
        if (clickFirst) click(field);
        QWidget* typedInto = QApplication::focusWidget();
        for (const QChar c : code) QTest::keyClick(field->window()->windowHandle(), c.toLatin1());
        pass(100ms);
        EXPECT_EQ(field->text(), code) << "the keys went to "
                                       << (typedInto ? typedInto->metaObject()->className() : "no widget")
                                       << ", the field reads " << field->text().toStdString();
        clickWhere(
            [](QWidget* w) {
                auto* b = qobject_cast<QAbstractButton*>(w);
                return b && saysText(b, QStringLiteral("兑换"));
            },
            "the redeem button");
    };
    redeem(QStringLiteral("NOT-A-CARD"), true);
    SnackBarHost* refusal = nullptr;
    ASSERT_TRUE(waitFor([&] { return (refusal = shownSnackBar()) != nullptr; }, 10s)) << "the wrong code was not refused";
    EXPECT_EQ(refusal->currentKind(), SnackKind::failure) << refusal->currentText().toStdString();
    // The dialog closes on a refusal; one still open is cancelled.
    pass(500ms);
    if (QWidget* cancel = find(QStringLiteral("取消"), 500ms)) (void)pressWhenSettled(cancel);
    pass(500ms);
    // The right card typed into the dialog opened again.
    redeem(QString::fromStdString(giftCard_), false);
    EXPECT_TRUE(sees(QStringLiteral("兑换成功！余额已到账"), 10s)) << "the gift card was not redeemed";
}

}  // namespace tessarin::journey

namespace tessarin::journey {

// Support and invitations: a ticket with a picture from the file picker is
// listed; a transfer above the commission is refused where the user looks.
TEST_F(Journey, ATicketWithAPictureIsListedAndAnOverlargeTransferIsRefused) {
    const QString picture = tempPath(QStringLiteral("screenshot.png"));
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        ASSERT_TRUE(image.save(picture));
    }
    fileDialogs_->choices.push_back(picture);
    launch();
    signIn();
    openTab(QStringLiteral("用户中心"));
    clickText(QStringLiteral("我的工单"));
    clickText(QStringLiteral("新建工单"));
    const QString subject = QStringLiteral("无法连接到日本节点");
    typeInto(QStringLiteral("请输入工单主题"), subject);
    typeInto(QStringLiteral("请详细描述您的问题"), QStringLiteral("连接超时，附上截图"));
    clickText(QStringLiteral("上传图片"));
    ASSERT_TRUE(waitFor([&] { return fileDialogs_->choices.empty(); }, 10s)) << "the picker was not opened";
    pass(2s);  // the upload to the image host
    clickText(QStringLiteral("提交"));
    EXPECT_TRUE(sees(QStringLiteral("工单创建成功"), 20s)) << "the ticket's success was not shown";
    EXPECT_TRUE(sees(subject, 20s)) << "the new ticket is not listed";

    // Back to the account page, then the invitations.
    goBack();
    clickText(QStringLiteral("邀请管理"));
    clickText(QStringLiteral("转为余额"));
    typeInto(QStringLiteral("请输入金额（元）"), QStringLiteral("999999"));
    clickText(QStringLiteral("确定"));
    SnackBarHost* snack = nullptr;
    EXPECT_TRUE(waitFor([&] { return (snack = shownSnackBar()) != nullptr; }, 10s))
        << "the transfer's refusal was not shown on the page in view";
    if (snack) EXPECT_NE(snack->currentKind(), SnackKind::success) << snack->currentText().toStdString();
}

}  // namespace tessarin::journey

namespace tessarin::journey {

// No browser on the machine: the waiting dialog says the page could not be
// opened and offers its address to copy, so the order can still be paid.
TEST_F(Journey, WithoutABrowserThePaymentAddressIsOfferedToCopy) {
    launcher_->result = false;
    launch();
    signIn();
    ASSERT_NO_FATAL_FAILURE(orderThePremiumPlan());
    ASSERT_FALSE(launcher_->opened.empty()) << "the payment page was not even tried";
    const QString address = launcher_->opened.back().toString();
    EXPECT_TRUE(sees(QStringLiteral("无法打开链接: ") + address, 10s)) << "the dialog does not say the page did not open";
    clickText(QStringLiteral("复制链接"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_TRUE(sees(QStringLiteral("链接已复制"), 5s));
    // Paid by hand in a browser the user opens: the dialog still ends.
    ASSERT_TRUE(payAt(launcher_->opened.back()));
    ASSERT_TRUE(waitFor([&] { return findShown<PaymentWaitingDialog>(0ms) == nullptr; }, 30s));
    EXPECT_TRUE(seesSnackBar(QStringLiteral("支付成功！正在更新订阅..."), 3s)) << "the success was not shown on the page in view"
                                                                      << snackBarsSeen();
}

}  // namespace tessarin::journey

namespace tessarin::journey {

// The override editor from the account page: a rule added there is in the
// home's config.yaml once the page closes; a logout then ends on the sign-in
// page with the proxy stopped.
TEST_F(Journey, ARuleAddedInTheOverrideEditorReachesTheConfigAndALogoutStopsTheProxy) {
    launch();
    signIn();
    click(find(QStringLiteral("未连接")));
    ASSERT_NE(find(QStringLiteral("已连接"), 30s), nullptr) << "the proxy did not start";

    openTab(QStringLiteral("用户中心"));
    clickText(QStringLiteral("自定义覆写"));
    auto* rules = findShown<RuleListEditor>(10s);
    ASSERT_NE(rules, nullptr) << "the override editor shows no rule list";
    click(rules->mainButton());
    // The standard mode's rule dialog: a DOMAIN rule to DIRECT unless changed.
    auto* dialog = findShown<AddOrEditRuleDialog>(10s);
    ASSERT_NE(dialog, nullptr) << "no rule dialog opened";
    type(dialog->contentField(), QStringLiteral("journey.example"));
    click(dialog->confirmButton());
    ASSERT_TRUE(waitFor([] { return findShownStatic<AddOrEditRuleDialog>() == nullptr; }, 10s)) << "the dialog stayed";
    goBack();  // closing the override page applies it
    const QString config = QDir(homeDir()).filePath(QStringLiteral("config.yaml"));
    const auto configHolds = [&] {
        QFile file(config);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("DOMAIN,journey.example,DIRECT");
    };
    EXPECT_TRUE(waitFor(configHolds, 30s)) << "config.yaml does not hold the added rule";

    clickText(QStringLiteral("退出登录"));
    clickText(QStringLiteral("确定退出"));
    EXPECT_NE(find(QStringLiteral("立即登录账户"), 30s), nullptr) << "the logout did not end on the sign-in page";
    EXPECT_TRUE(waitFor([] { return portRefuses(kMixedPort); }, 20s)) << "the proxy still runs after the logout";
}

}  // namespace tessarin::journey

namespace tessarin::journey {
namespace {

StatusManager* statusManager(QWidget* window) { return window ? window->findChild<StatusManager*>() : nullptr; }

// What a user can say of a notice on screen: its size and what it reads.
std::string describe(const NoticeCard* card) {
    if (!card) return "no notice";
    return std::to_string(card->width()) + "x" + std::to_string(card->height()) + " reading \"" +
           card->shownLines().join(QStringLiteral("|")).toStdString() + "\"";
}

}  // namespace

// The home's refresh tells of the updated nodes twice: the second notice,
// raised after the first has gone, reads as the first did. A card is as wide
// as the room (at most 500), at least 54 high, its text whole, and nothing
// of it is cut off by the layer it lies in.
TEST_F(Journey, ASecondNoticeAfterTheFirstHasGoneReadsLikeTheFirst) {
    launch();
    signIn();
    auto* home = findShown<AccelHomeView>();
    ASSERT_NE(home, nullptr);
    StatusManager* manager = statusManager(window());
    ASSERT_NE(manager, nullptr);
    // Notices of the sign-in go first.
    ASSERT_TRUE(waitFor([&] { return manager->currentCard() == nullptr; }, 20s)) << describe(manager->currentCard());
    const int margin = NoticeCard::shadowMargin();
    for (const char* round : {"first", "second"}) {
        SCOPED_TRACE(round);
        click(home->refreshButton());
        ASSERT_TRUE(waitFor([&] { return manager->currentCard() != nullptr; }, 60s)) << "no notice came";
        pass(600ms);  // the fade through and the layer's size change
        NoticeCard* card = manager->currentCard();
        ASSERT_NE(card, nullptr) << "the notice went at once";
        const int room = manager->width() - 2 * StatusManager::kLayerPaddingX;
        EXPECT_EQ(card->width() - 2 * margin, std::min(room, NoticeCardStyle::maxWidth)) << describe(card);
        EXPECT_GE(card->height() - 2 * margin, NoticeCardStyle::minHeight) << describe(card);
        EXPECT_EQ(card->shownLines().join(QString()), QString::fromUtf8(home::kNodesUpdated)) << describe(card);
        EXPECT_TRUE(inSight(card)) << "the card is cut off by what holds it: " << describe(card);
        ASSERT_TRUE(waitFor([&] { return manager->currentCard() == nullptr; }, 10s)) << "the notice stayed";
        pass(300ms);
    }
}

}  // namespace tessarin::journey

namespace tessarin::journey {
namespace {

// The shown proxy cards of the page's first row: those level with the top one.
int cardsInFirstRow(QWidget* page) {
    std::vector<QRect> cards;
    for (ProxyCard* card : page->findChildren<ProxyCard*>())
        if (shown(card)) cards.emplace_back(card->mapTo(page, QPoint()), card->size());
    if (cards.empty()) return 0;
    const int top = std::min_element(cards.begin(), cards.end(), [](const QRect& a, const QRect& b) {
                        return a.top() < b.top();
                    })->top();
    return int(std::count_if(cards.begin(), cards.end(), [top](const QRect& r) { return r.top() == top; }));
}

}  // namespace

// The proxies page open while the window goes from its size to 800 wide and
// back: each time the page shows as many columns as its rule gives for the
// room beside the navigation (at 1200 and 800 wide: 4 and 3).
TEST_F(Journey, TheProxiesColumnsFollowTheWindowThroughAResizeAndBack) {
    launch();
    signIn();
    auto* home = findShown<AccelHomeView>();
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(waitFor([&] { return home->nodeText() != QStringLiteral("点击选择接入点"); }, 60s))
        << "no groups arrived";
    click(home->nodeCard());
    auto* page = findShown<ProxiesView>(10s);
    ASSERT_NE(page, nullptr) << "the node card did not open the proxies page";
    ASSERT_TRUE(waitFor([&] { return cardsInFirstRow(page) > 0; }, 10s)) << "no proxy cards";
    const QSize start = pixelsOf(sizeUnderTest());
    const ProxiesLayout layout = app_.root->container()->read(proxiesStyleSettingProvider).layout;
    int proxies = 0;
    for (ProxyCard* card : page->findChildren<ProxyCard*>()) proxies += shown(card) ? 1 : 0;
    const bool desktop = sizeUnderTest() == WindowSize::desktop;
    for (const QSize size : {start, QSize(800, start.height()), start}) {
        SCOPED_TRACE(std::to_string(size.width()) + " wide");
        window()->resize(size);
        pass(1500ms);  // the layout change and the cards' move
        ASSERT_EQ(window()->width(), size.width());
        const int rule = int(proxiesColumnsFor(page->width(), layout));
        if (desktop && layout == ProxiesLayout::standard) EXPECT_EQ(rule, size.width() == 800 ? 3 : 4) << page->width();
        EXPECT_EQ(cardsInFirstRow(page), std::min(rule, proxies))
            << "the page is " << page->width() << " wide, the rule gives " << rule << " columns";
    }
}

// The tools page open while the language changes: its title follows at
// once, and again when the language goes back to the default.
TEST_F(Journey, ALanguageChangeRetitlesThePageThatIsOpen) {
    launch();
    signIn();
    openTab(QStringLiteral("用户中心"));
    clickText(QStringLiteral("工具箱"));
    auto* tools = findShown<ToolsView>(10s);
    ASSERT_NE(tools, nullptr) << "the tools page did not open";
    auto* scaffold = tools->findChild<CommonScaffold*>();
    ASSERT_NE(scaffold, nullptr);
    // The title the page's bar shows now.
    const auto bar = [&] {
        for (auto* title : scaffold->topBar()->findChildren<TooltipText*>(QStringLiteral("scaffoldTitle")))
            if (shown(title)) return title->text().toStdString();
        return std::string("no title");
    };
    const auto titleSays = [&](const QString& title) {
        return waitFor([&] { return bar() == title.toStdString(); }, 3s);
    };
    const QString before = lookupByText(QStringLiteral("tools"));
    ASSERT_TRUE(titleSays(before)) << "the bar shows " << bar();
    // A row is tapped on its tile; an option's row is the one titled so.
    const auto choose = [&](const QString& option) {
        ListItem* row = tools->row(QStringLiteral("_LocaleItem"));
        ASSERT_NE(row, nullptr) << "no language row";
        click(row->tile());
        auto* dialog = findShown<OptionsDialog>(5s);
        ASSERT_NE(dialog, nullptr) << "no language choice opened";
        ListItem* picked = nullptr;
        for (ListItem* item : dialog->rows())
            for (auto* text : item->findChildren<TileText*>())
                if (text->text() == option) picked = item;
        ASSERT_NE(picked, nullptr) << "no option reads " << option.toStdString();
        click(picked->tile());
        ASSERT_TRUE(waitFor([] { return findShownStatic<OptionsDialog>() == nullptr; }, 5s)) << "the choice stayed";
    };
    // The rows say which language is in use.
    const auto languageRow = [&] {
        ListItem* row = tools->row(QStringLiteral("_LocaleItem"));
        auto* text = row ? row->findChild<TileText*>() : nullptr;
        return text ? text->text().toStdString() : std::string("no row");
    };
    choose(lookupByText(QStringLiteral("ja")));
    ASSERT_TRUE(waitFor([&] { return languageRow() == "言語"; }, 3s)) << "the language row reads " << languageRow();
    EXPECT_TRUE(titleSays(QStringLiteral("ツール"))) << "the bar shows " << bar();
    choose(currentAppLocalizations().defaultText());
    EXPECT_TRUE(titleSays(lookupByText(QStringLiteral("tools")))) << "the bar shows " << bar();
}

// The account page at the narrowest widths of its wide layout: the two tiles
// paint their titles whole.
TEST_F(Journey, TheAccountTilesReadWholeAtNarrowWideLayouts) {
    launch();
    signIn();
    openTab(QStringLiteral("用户中心"));
    auto* account = findShown<ProfileView>(10s);
    ASSERT_NE(account, nullptr);
    for (const int width : {601, 700}) {
        SCOPED_TRACE(std::to_string(width) + " wide");
        window()->resize(width, pixelsOf(sizeUnderTest()).height());
        pass(800ms);
        account = findShown<ProfileView>(5s);
        ASSERT_NE(account, nullptr) << "the account page went away";
        for (const AccountEntry entry : {AccountEntry::orders, AccountEntry::traffic}) {
            QAbstractButton* tile = account->menu()->button(entry);
            ASSERT_NE(tile, nullptr);
            ASSERT_TRUE(waitFor([&] { return shown(tile); }, 5s));
            const QString painted = paintedTexts(tile).join(QString());
            EXPECT_TRUE(painted.contains(tile->text()) && !painted.contains(QChar(0x2026)))
                << tile->text().toStdString() << " paints \"" << painted.toStdString() << "\" in "
                << tile->width() << " px";
        }
    }
}

}  // namespace tessarin::journey
