// The tickets page and the creation dialog against the panel stand-in on the
// manual clock: badges, polling and its merge rules, support replies and
// closes through the stand-in's hooks, answers for a ticket no longer
// shown, the reply draft per ticket, replies, closing, picture uploads (size
// limit, no metadata sent) and the creation dialog's checks, wire form,
// widths and its guard while a submit runs.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/support/ticket_create_dialog.h"
#include "accel/views/support/ticket_image.h"
#include "accel/views/support/ticket_widgets.h"
#include "accel/views/support/tickets_view.h"
#include "common/deployment.h"
#include "support/allocation_count.h"
#include "views/service_view_fixture.h"
#include "views/ui_stretch.h"
#include "widgets/page_routes.h"
#include "widgets/theme.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTest>
#include <QThread>
#include <QThreadPool>

TESSARIN_COUNT_ALLOCATIONS()

namespace tessarin {
namespace {

using namespace std::chrono_literals;

TEST(TicketTextsTest, StatusLevelDateAndAuthor) {
    struct Case {
        const char* ticket;
        const char* status;
        QRgb statusColor;  // 0: the theme's outline
        const char* level;
    };
    const std::vector<Case> cases = {
        {R"({"status":1,"reply_status":1,"level":2})", "已关闭", 0, "高"},
        {R"({"status":0,"reply_status":1,"level":1})", "已回复", 0xFF10B981, "中"},
        {R"({"status":0,"reply_status":0})", "待处理", 0xFFFBBF24, "低"},
        {R"({"status":0,"level":7})", "待处理", 0xFFFBBF24, "低"},
        {R"({"status":2,"level":0})", "未知", 0, "低"},
        {R"({})", "未知", 0, "低"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticket);
        const ApiJson t = ApiJson::parse(c.ticket);
        EXPECT_EQ(ticket::statusText(t), QString::fromUtf8(c.status));
        EXPECT_EQ(ticket::levelText(t), QString::fromUtf8(c.level));
        if (c.statusColor) EXPECT_EQ(ticket::statusColor(t).rgba(), c.statusColor);
        else EXPECT_EQ(ticket::statusColor(t), currentTheme().colors.outline);
    }
    EXPECT_EQ(ticket::levelColor(ApiJson::object()), AppColors::textPrimary());
    EXPECT_EQ(ticket::dateText(ApiJson::object(), "created_at"), QStringLiteral("-"));
    EXPECT_EQ(ticket::dateText(ApiJson{{"created_at", 0}}, "created_at"), QStringLiteral("-"));
    // Before 1970, past the year 9999 or of another kind: no time, never "12-31 23:59".
    for (const ApiJson& odd : {ApiJson(-1), ApiJson(1e300), ApiJson(std::uint64_t(18446744073709551615ull)),
                               ApiJson(253'402'300'800), ApiJson("1709640000")})
        EXPECT_EQ(ticket::dateText(ApiJson{{"updated_at", odd}}, "updated_at"), QStringLiteral("-")) << odd.dump();
    EXPECT_EQ(ticket::dateText(ApiJson{{"created_at", 1709640000}}, "created_at"),
              QDateTime::fromSecsSinceEpoch(1709640000).toString(QStringLiteral("MM-dd HH:mm")));
    for (const auto& [json, mine] : std::vector<std::pair<const char*, bool>>{
             {R"({"is_me":true})", true}, {R"({"is_me":1})", true}, {R"({"is_me":false})", false},
             {R"({"is_me":0})", false}, {R"({"is_me":"1"})", false}, {R"({})", false}}) {
        EXPECT_EQ(ticket::isMine(ApiJson::parse(json)), mine) << json;
    }
    EXPECT_EQ(ticketcreate::contentWidth(600), 540);
    EXPECT_EQ(ticketcreate::contentWidth(601), 480);
    const IpLocationInfo where{"203.0.113.9", ""};
    EXPECT_EQ(ticketcreate::messageOf(QStringLiteral("  网络很慢 \n"), std::nullopt), "网络很慢");
    EXPECT_EQ(ticketcreate::messageOf(QStringLiteral("  网络很慢 \n"), where), "网络很慢\n\n" + where.toTicketText());
}

// A JPEG carrying an Exif block with a location in it.
QByteArray jpegWithExif() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray("GPSLatitude 48.8584 N GPSLongitude 2.2945 E");
    QByteArray app1("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    app1.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A PNG padded after its end to exactly `size` bytes.
QByteArray pngOfSize(qsizetype size) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    png.append(QByteArray(size - png.size(), '\0'));
    return png;
}

class TicketsViewTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        savedDeployment = deployment();
        Deployment d = savedDeployment;
        d.imageHost = server->url().toStdString();
        d.ipLocationUrl = (server->url() + QStringLiteral("/json")).toStdString();
        setDeployment(d);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        config.imgbbApiKey = "tessarin-local-image-key";
        AppConfigService::resetForTest(config);
        signIn();
    }
    void TearDown() override {
        page = nullptr;
        nav.reset();
        setDeployment(savedDeployment);
        ServiceViewTest::TearDown();
    }

    // Opens a ticket as the user; gives its id.
    std::int64_t create(const std::string& subject, int level = 0) {
        const ApiResponse made = awaitReal(UserApi::createTicket(level, "第一条消息", subject));
        EXPECT_TRUE(made.success) << made.message.value_or("");
        const ApiResponse list = awaitReal(UserApi::getTickets());
        for (const ApiJson& t : list.data)
            if (t["subject"] == subject) return t["id"].get<std::int64_t>();
        ADD_FAILURE() << "no ticket " << subject;
        return 0;
    }
    void open() {
        server->clearRequests();
        page = show(new TicketsView(ports()));
        settleList();
    }
    void settleList() {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !page->isLoading();
        }));
        pump();
    }
    void settleDetail() {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !page->isLoadingDetail();
        }));
        pump();
    }
    QString cardStatus(std::int64_t id) const { return page->cardStatusTexts().value(indexOf(id)); }
    int indexOf(std::int64_t id) const {
        for (int i = 0; i < int(page->tickets().size()); ++i)
            if ((*page->tickets()[std::size_t(i)])["id"] == id) return i;
        return -1;
    }
    void select(std::int64_t id) {
        page->selectTicket(indexOf(id));
        settleDetail();
    }
    // Requests for one ticket's detail (the list has no id).
    int detailRequests(std::int64_t id) const {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.path == "/user/ticket/fetch" && r.query == "id=" + QByteArray::number(id) ? 1 : 0;
        return n;
    }
    int requestsTo(const char* path) const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    int listRequests() const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == "/user/ticket/fetch" && r.query.isEmpty() ? 1 : 0;
        return n;
    }
    // A poll tick and its answer.
    void poll() {
        const int before = page->detailAnswers();
        elapse(TicketsViewStyle::pollInterval);
        EXPECT_TRUE(test::waitUntil([&] { return page->detailAnswers() == before + 1; }));
        pump();
    }
    ServiceButton* dialogButton(const char* name) const {
        return nav->topRoute()->page()->findChild<ServiceButton*>(QString::fromLatin1(name));
    }
    static void press(QWidget* w, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    void tapOutside() { press(nav->topRoute()->page()->parentWidget(), {2, 2}); }
    // The image part of the last upload, decoded.
    QByteArray lastUploadedImage() const {
        for (auto it = server->requests().rbegin(); it != server->requests().rend(); ++it) {
            if (it->path != "/1/upload") continue;
            const QByteArray& body = it->body;
            const qsizetype start = body.indexOf("\r\n\r\n") + 4;
            const qsizetype end = body.indexOf("\r\n--", start);
            return QByteArray::fromBase64(body.mid(start, end - start));
        }
        return {};
    }
    void pick(const QByteArray& bytes, const QString& name = QStringLiteral("picture.png")) {
        picker.picks.push_back(PickedFile{name, bytes.size(), bytes, QString()});
    }

    Deployment savedDeployment;
    TicketsView* page = nullptr;
};

TEST(TicketTextsTest, EachLineStaysALineAndDashesNeverMakeAHeading) {
    struct Case {
        const char* markdown;
        const char* read;
    };
    const std::vector<Case> cases = {
        {"第一行\n第二行", "第一行  \n第二行"},
        {"文字\n-------------", "文字  \n\\-------------"},
        {"标题\n===", "标题  \n\\==="},
        {"段落\n\n下一段", "段落\n\n下一段"},
        {"文字\n![image](https://i.example/a.png)", "文字\n\n![image](https://i.example/a.png)"},
        {"```\na\n---\n```", "```\na\n---\n```"},
        {"- 一\n- 二", "- 一  \n- 二"},
        {"a\r\nb", "a  \nb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ticket::messageMarkdown(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.read)) << c.markdown;

    // The network block a new ticket carries shows as the lines it is, no heading.
    SafeRichText text(nullptr);
    text.setMarkdownContent(ticket::messageMarkdown(QStringLiteral(
        "连不上\n\n-------------\n客户端网络信息\n创建工单时的公网出口 IP：1.2.3.4\n创建工单时的位置：上海\n-------------")));
    for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat().headingLevel(), 0) << block.text().toStdString();
    const QString plain = text.document()->toPlainText().replace(QChar::LineSeparator, u'\n');
    EXPECT_EQ(plain.count(QStringLiteral("-------------")), 2) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("客户端网络信息\n创建工单时的公网出口 IP：1.2.3.4\n创建工单时的位置：上海")))
        << plain.toStdString();
}

TEST(SafeRichTextBounds, ALongTextIsCutWithAMarkAndLaidOutOncePerWidth) {
    const QString longRun(SafeRichTextStyle::maxShownCharacters * 3, QLatin1Char('x'));
    for (const bool markdown : {false, true}) {
        SCOPED_TRACE(markdown ? "markdown" : "html");
        SafeRichText text(nullptr);
        if (markdown) text.setMarkdownContent(longRun);
        else text.setHtmlContent(longRun);
        EXPECT_TRUE(text.isCut());
        const QString plain = text.document()->toPlainText();
        EXPECT_EQ(plain.size(), SafeRichTextStyle::maxShownCharacters + 1);
        EXPECT_TRUE(plain.endsWith(QChar(kCutMark)));
        // One run without a space wraps at the width it is given.
        const int height = text.measure(300).height;
        EXPECT_GT(height, 20 * QFontMetrics(text.document()->defaultFont()).height());
        EXPECT_LE(text.measure(300).idealWidth, 300);
        for (int i = 0; i < 5; ++i) (void)text.heightForWidth(300);
        (void)text.measure(200);
        (void)text.heightForWidth(300);
        EXPECT_EQ(text.layoutRuns(), 2) << "each width is laid out once";
    }
    // Short texts stay whole; a pair of surrogates is never split.
    SafeRichText whole(nullptr);
    whole.setMarkdownContent(QStringLiteral("短"));
    EXPECT_FALSE(whole.isCut());
    const QString emoji = QString(4, QLatin1Char('a')) + QString::fromUtf8("😀");
    EXPECT_EQ(SafeRichText::bounded(emoji, 5).text, QString(4, QLatin1Char('a')));
    const std::string utf8 = std::string(40, 'a') + "字";
    EXPECT_EQ(SafeRichText::bounded(std::string_view(utf8), 41).text, QString::fromStdString(utf8));
    EXPECT_FALSE(SafeRichText::bounded(std::string_view(utf8), 41).cut);
    EXPECT_TRUE(SafeRichText::bounded(std::string_view(utf8), 40).cut);
}

TEST_F(TicketsViewTest, ATenMebibyteReplyShowsItsStartCutAndNeverHoldsTheWindow) {
    const std::int64_t id = create("很长的回复");
    // A run without a space first, then words: 10 MiB in all.
    std::string reply(200 * 1024, 'x');
    while (reply.size() < (std::size_t(10) << 20)) reply += "word 字词 ";
    server->store().postSupportReply(id, reply);
    open();
    page->selectTicket(indexOf(id));
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !page->isLoadingDetail();
    }, 120s));
    pump();
    ASSERT_EQ(page->messages().size(), 2u);
    // The page's own work, measured apart from the in-process panel's
    // (which writes its 10 MiB answer on this thread too): the thread shown again.
    const std::vector<ApiJson> messages = page->messages();
    test::UiStretchMeter meter;
    page->showDetail(indexOf(id), ApiJson(messages));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const auto stretch = meter.longest();
    pump();
    SafeRichText* body = nullptr;
    for (auto* text : page->findChildren<SafeRichText*>())
        if (text->isCut()) body = text;
    ASSERT_NE(body, nullptr);
    const QString plain = body->document()->toPlainText();
    EXPECT_LE(plain.size(), SafeRichTextStyle::maxShownCharacters + 1);
    EXPECT_TRUE(plain.endsWith(QChar(kCutMark)));
    EXPECT_LE(body->document()->idealWidth(), body->width() + 1) << "the long run wraps inside its bubble";
    // A few widths are tried while the layout settles; each is laid out once.
    EXPECT_LE(body->layoutRuns(), 8);
    // The goal is a frame's worth; the bound leaves room for a loaded machine
    // and instrumented builds (the in-process panel writes its answer on
    // this thread too), far below the minutes the whole text once took.
    EXPECT_LT(stretch, test::kUiStretchBound) << "the UI thread was held for " << stretch.count() << " ms";
    // Laid out once, for the width it is shown at (or a wider one breaking
    // the lines at the same places); the bubble holds that height.
    EXPECT_EQ(body->layoutRuns(), 1);
    EXPECT_GE(body->laidOutWidth(), body->width());
    const SafeRichText::Measure shown = body->measure(body->width());
    EXPECT_LE(shown.idealWidth, body->width());
    EXPECT_EQ(body->height(), shown.height + 2);
    EXPECT_EQ(body->layoutRuns(), 1);
}

TEST_F(TicketsViewTest, ListBadgesAndAClosedTicketLoadsOnceWithoutPolling) {
    const std::int64_t closed = create("已经解决的问题", 2);
    const std::int64_t waiting = create("还在处理的问题", 1);
    server->store().closeTicketAsSupport(closed);
    open();
    EXPECT_EQ(page->title(), QStringLiteral("我的工单"));
    EXPECT_TRUE(page->floatingButton()->isVisibleTo(page));
    EXPECT_EQ(page->cardStatusTexts().size(), int(page->tickets().size()));
    EXPECT_EQ(cardStatus(closed), QStringLiteral("已关闭"));
    EXPECT_EQ(cardStatus(waiting), QStringLiteral("待处理"));

    select(closed);
    EXPECT_EQ(page->title(), QStringLiteral("工单详情"));
    EXPECT_FALSE(page->floatingButton()->isVisibleTo(page));
    EXPECT_EQ(page->detailStatusText(), QStringLiteral("已关闭"));
    EXPECT_EQ(page->closeChip(), nullptr);
    EXPECT_FALSE(page->replyBox()->isVisibleTo(page));
    EXPECT_FALSE(page->isPolling());
    ASSERT_EQ(page->messages().size(), 1u);
    elapse(16s);
    EXPECT_EQ(detailRequests(closed), 1);
    page->backToList();
    EXPECT_EQ(page->title(), QStringLiteral("我的工单"));
}

TEST_F(TicketsViewTest, SupportRepliesAndClosesWhileTheTicketIsShown) {
    const std::int64_t id = create("连接不上");
    open();
    select(id);
    EXPECT_TRUE(page->isPolling());
    ASSERT_NE(page->closeChip(), nullptr);
    EXPECT_TRUE(page->replyBox()->isVisibleTo(page));
    const int scrolls = page->scrollsToBottom();
    auto bubbles = page->bubbles();
    ASSERT_EQ(bubbles.size(), 1u);

    // Nothing new: the messages stay as they are.
    poll();
    EXPECT_EQ(detailRequests(id), 2);
    EXPECT_EQ(page->bubbles(), bubbles);
    EXPECT_EQ(page->scrollsToBottom(), scrolls);

    // One more message: replaced and scrolled to the end.
    server->store().postSupportReply(id, "您好，请尝试切换节点。\n\n![image](http://127.0.0.1:1/none.png)");
    poll();
    ASSERT_EQ(page->messages().size(), 2u);
    EXPECT_EQ(page->detailStatusText(), QStringLiteral("已回复"));
    EXPECT_EQ(page->scrollsToBottom(), scrolls + 1);
    bubbles = page->bubbles();
    ASSERT_EQ(bubbles.size(), 2u);
    // Bubbles stay within three quarters of the window.
    for (QWidget* bubble : bubbles) EXPECT_LE(bubble->width(), int(window.width() * 0.75));

    // Closed by support: same count, changed status: replaced, not scrolled.
    server->store().closeTicketAsSupport(id);
    poll();
    EXPECT_NE(page->bubbles(), bubbles);
    EXPECT_EQ(page->scrollsToBottom(), scrolls + 1);
    EXPECT_EQ(page->detailStatusText(), QStringLiteral("已关闭"));
    EXPECT_EQ(page->closeChip(), nullptr);
    EXPECT_FALSE(page->replyBox()->isVisibleTo(page));
    EXPECT_FALSE(page->isPolling());
    const int before = detailRequests(id);
    elapse(11s);
    EXPECT_EQ(detailRequests(id), before);

    // The list shows the copied status without a reload.
    const int lists = listRequests();
    page->backToList();
    pump();
    EXPECT_EQ(cardStatus(id), QStringLiteral("已关闭"));
    EXPECT_EQ(listRequests(), lists);
}

// A conversation of thousands of messages is several allocations a message:
// the UI thread takes it from its answer as the decode left it, and a poll
// that changes nothing frees its copy elsewhere.
TEST_F(TicketsViewTest, ALongConversationIsTakenFromItsAnswerAndAnUnchangedPollFreesNothingHere) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    constexpr int kMessages = 20'000;
    const std::int64_t id = create("长对话");
    open();
    ApiJson messages = ApiJson::array();
    for (int i = 0; i < kMessages; ++i)
        messages.push_back({{"id", i + 1}, {"is_me", i % 2 == 0},
                            {"message", "第 " + std::to_string(i) + " 条回复，请检查节点的连接情况。"},
                            {"created_at", 1765800000 + i}});
    const ApiJson detail = ApiJson{{"id", id}, {"subject", "长对话"}, {"level", 0}, {"status", 0}, {"reply_status", 1},
                                   {"message", std::move(messages)}};
    // Written by the stand-in as it is, so its own work stays off the count.
    panel::RouteScript answer;
    answer.status = 200;
    answer.body = QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", "操作成功"}, {"data", detail}}.dump());
    const auto handled = [&](const std::function<void()>& step, const std::function<bool()>& done) {
        const test::AllocationCount before = test::allocationsHere;
        step();
        // Each turn lets the workers finish first, so the loop's own share
        // does not grow with how long they take.
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60'000) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        EXPECT_TRUE(done());
        const test::AllocationCount after = test::allocationsHere;
        return test::AllocationCount{after.allocations - before.allocations, after.frees - before.frees};
    };

    server->enqueue(QStringLiteral("/user/ticket/fetch"), answer);
    const test::AllocationCount opened =
        handled([&] { page->selectTicket(indexOf(id)); }, [&] { return !page->isLoadingDetail(); });
    ASSERT_EQ(page->messages().size(), std::size_t(kMessages));
    EXPECT_EQ(page->messages().back().value("message", ""), "第 19999 条回复，请检查节点的连接情况。");
    // One copy alone is about nine allocations a message; the rest (about
    // one a message) is the shown page's, the stand-in's and the loop's own.
    EXPECT_LT(opened.allocations, std::uint64_t(2 * kMessages));
    EXPECT_LT(opened.frees, std::uint64_t(2 * kMessages));

    server->enqueue(QStringLiteral("/user/ticket/fetch"), answer);
    const auto bubbles = page->bubbles();
    const int answers = page->detailAnswers();
    const test::AllocationCount polled =
        handled([&] { elapse(TicketsViewStyle::pollInterval); }, [&] { return page->detailAnswers() == answers + 1; });
    EXPECT_EQ(page->bubbles(), bubbles) << "nothing changed";
    EXPECT_EQ(page->messages().size(), std::size_t(kMessages));
    EXPECT_LT(polled.allocations, std::uint64_t(2 * kMessages));
    EXPECT_LT(polled.frees, std::uint64_t(2 * kMessages));
}

TEST_F(TicketsViewTest, AnAnswerForAnotherTicketAndTheDraftStayWithTheirTicket) {
    const std::int64_t a = create("工单甲");
    const std::int64_t b = create("工单乙");
    server->store().postSupportReply(a, "甲的回复");
    open();
    // A's detail held back.
    panel::RouteScript hold;
    hold.hold = true;
    server->enqueue(QStringLiteral("/user/ticket/fetch"), hold);
    page->selectTicket(indexOf(a));
    elapse(50ms);
    EXPECT_TRUE(test::waitUntil([&] { return server->heldCount(QStringLiteral("/user/ticket/fetch")) == 1; }));
    page->replyEditor()->setPlainText(QStringLiteral("写给甲的草稿"));

    page->backToList();
    EXPECT_TRUE(page->replyEditor()->toPlainText().isEmpty());
    select(b);
    EXPECT_TRUE(page->replyEditor()->toPlainText().isEmpty());
    ASSERT_EQ(page->messages().size(), 1u);
    const auto bubbles = page->bubbles();

    const int answers = page->detailAnswers();
    server->releaseHeld(QStringLiteral("/user/ticket/fetch"));
    EXPECT_TRUE(test::waitUntil([&] { return page->detailAnswers() == answers + 1; }));
    pump();
    EXPECT_EQ((*page->selectedTicket())["id"], b);
    EXPECT_EQ(page->messages().size(), 1u);
    EXPECT_EQ(page->bubbles(), bubbles);
    EXPECT_EQ(page->detailStatusText(), QStringLiteral("待处理"));
}

TEST_F(TicketsViewTest, RepliesBlankRefusedAndFailed) {
    const std::int64_t id = create("回复测试");
    open();
    select(id);
    // Blanks only: nothing is sent, nothing shown.
    page->replyEditor()->setPlainText(QStringLiteral("  \n  "));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    elapse(200ms);
    EXPECT_EQ(requestsTo("/user/ticket/reply"), 0);
    EXPECT_FALSE(page->snackBars()->isShowing());

    // A refusal keeps the text.
    panel::RouteScript refuse;
    refuse.status = 200;
    refuse.body = R"({"status":"fail","message":"","data":null})";
    server->enqueue(QStringLiteral("/user/ticket/reply"), refuse);
    page->replyEditor()->setPlainText(QStringLiteral("还是不行"));
    page->sendReply();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !page->isSending();
    }));
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("发送失败"));
    EXPECT_EQ(page->replyEditor()->toPlainText(), QStringLiteral("还是不行"));

    // Sent: the input clears and the conversation reloads with it.
    page->sendReply();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !page->isSending() && page->messages().size() == 2;
    }));
    settleDetail();
    EXPECT_TRUE(page->replyEditor()->toPlainText().isEmpty());
    EXPECT_EQ(page->messages().back()["message"], "还是不行");
}

TEST_F(TicketsViewTest, PicturesUpToFiveMegabytesWithoutTheirMetadata) {
    const std::int64_t id = create("图片测试");
    open();
    select(id);
    ASSERT_NE(page->pictureButton(), nullptr);

    // One byte over the limit: refused before any request.
    pick(pngOfSize(ticketimage::kMaxFileBytes + 1));
    page->uploadImage();
    elapse(100ms);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("图片不能超过 5MB"));
    EXPECT_EQ(requestsTo("/1/upload"), 0);
    page->snackBars()->clearAll();

    // Exactly at the limit: uploaded, and the link goes into the draft.
    page->replyEditor()->setPlainText(QStringLiteral("截图如下"));
    pick(pngOfSize(ticketimage::kMaxFileBytes));
    page->uploadImage();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return page->replyEditor()->toPlainText().contains(QStringLiteral("![image]("));
    }));
    EXPECT_TRUE(page->replyEditor()->toPlainText().startsWith(QStringLiteral("截图如下\n![image](") + server->url() +
                                                              QStringLiteral("/images/")));
    EXPECT_EQ(server->requests().back().authorization, QByteArray());

    // A photo's Exif block (its location) never leaves the machine.
    const QByteArray photo = jpegWithExif();
    ASSERT_TRUE(photo.contains("GPSLatitude"));
    pick(photo, QStringLiteral("photo.jpg"));
    page->uploadImage();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return requestsTo("/1/upload") == 2 && page->replyEditor()->toPlainText().count(QStringLiteral("![image]")) == 2;
    }));
    const QByteArray sent = lastUploadedImage();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_FALSE(QImage::fromData(sent).isNull());
    EXPECT_FALSE(sent.contains("Exif"));
    EXPECT_FALSE(sent.contains("GPSLatitude"));

    // Bytes that are no picture are refused without a request; a host
    // without success fails with its text.
    page->snackBars()->clearAll();
    pick(QByteArray("not a picture at all"));
    page->uploadImage();
    elapse(300ms);
    // After the "uploading" bar has had its time.
    elapse(SnackBarStyle::duration);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("图片上传失败: Exception: 上传失败"));
    EXPECT_EQ(requestsTo("/1/upload"), 2);

    // Without a key there is no picture button.
    AppConfig config;
    config.domain = {server->url().toStdString()};
    AppConfigService::resetForTest(config);
    nav.reset();
    open();
    select(id);
    EXPECT_EQ(page->pictureButton(), nullptr);
}

// A reply that is only a picture is as wide as the picture, as a text reply
// is as wide as its text; a picture wider than the bubble may be is scaled
// down to the widest bubble.
TEST_F(TicketsViewTest, APictureReplyIsAsWideAsItsPicture) {
    const std::int64_t id = create("只有图片");
    window.resize(1000, 800);
    open();
    select(id);
    const int widest = int(window.width() * 0.75);
    ASSERT_GT(widest, 400);
    struct Case {
        int pictureWidth;
        int expectedAtMost;
        int expectedAtLeast;
    };
    const Case cases[] = {{40, 240, 40}, {2000, widest, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictureWidth);
        QImage image(c.pictureWidth, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        page->replyEditor()->clear();
        pick(png);
        page->uploadImage();
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return page->replyEditor()->toPlainText().contains(QStringLiteral("![image]("));
        }));
        const QString link = page->replyEditor()->toPlainText().trimmed();
        page->replyEditor()->clear();
        const std::size_t before = page->messages().size();
        server->store().postSupportReply(id, link.toStdString());
        poll();
        ASSERT_EQ(page->messages().size(), before + 1);
        QWidget* bubble = page->bubbles().back();
        auto* text = bubble->findChild<SafeRichText*>();
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return text->loadedImageCount() == 1;
        }));
        pump();
        EXPECT_LE(bubble->width(), c.expectedAtMost);
        EXPECT_GE(bubble->width(), c.expectedAtLeast);
        EXPECT_LE(text->document()->idealWidth(), text->width() + 1) << "the picture fits its bubble";
    }
}

TEST_F(TicketsViewTest, ClosingAsTheUserReturnsToTheList) {
    const std::int64_t id = create("我要关闭");
    open();
    select(id);
    ASSERT_NE(page->closeChip(), nullptr);
    // Cancelled: nothing happens.
    QTest::mouseClick(page->closeChip(), Qt::LeftButton);
    elapse(400ms);
    ASSERT_NE(dialogButton("cancel"), nullptr);
    QTest::mouseClick(dialogButton("cancel"), Qt::LeftButton);
    elapse(400ms);
    EXPECT_EQ(requestsTo("/user/ticket/close"), 0);
    EXPECT_TRUE(page->isDetailMode());

    QTest::mouseClick(page->closeChip(), Qt::LeftButton);
    elapse(400ms);
    QTest::mouseClick(dialogButton("confirm"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !page->isDetailMode();
    }));
    settleList();
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("工单已关闭"));
    EXPECT_EQ(cardStatus(id), QStringLiteral("已关闭"));
    EXPECT_FALSE(page->isPolling());
}

class TicketCreateTest : public TicketsViewTest {
protected:
    TicketCreateForm* openDialog() {
        page->showCreateTicketDialog();
        elapse(400ms);
        auto* form = nav->topRoute()->page()->findChild<TicketCreateForm*>();
        EXPECT_NE(form, nullptr);
        return form;
    }
    ApiJson lastSaved() const {
        for (auto it = server->requests().rbegin(); it != server->requests().rend(); ++it)
            if (it->path == "/user/ticket/save") return ApiJson::parse(it->body.toStdString());
        return nullptr;
    }
    void waitSubmitted(TicketCreateForm* form) {
        QPointer<TicketCreateForm> guard(form);
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !guard || !isRouteOpen(guard) || !guard->isSubmitting();
        }));
        elapse(400ms);
    }
};

TEST_F(TicketCreateTest, BlanksAreRefusedAndTheWireFormIsExact) {
    open();
    const std::size_t before = page->tickets().size();
    TicketCreateForm* form = openDialog();
    ASSERT_NE(form, nullptr);
    EXPECT_NE(form->pictureButton(), nullptr);
    for (const auto& [subject, description] : std::vector<std::pair<const char*, const char*>>{
             {"  ", "有描述"}, {"有主题", " \n "}, {"", ""}}) {
        form->subjectEditor()->setPlainText(QString::fromUtf8(subject));
        form->descriptionEditor()->setPlainText(QString::fromUtf8(description));
        form->submit();
        elapse(100ms);
        EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("请填写完整信息")) << subject;
        page->snackBars()->clearAll();
    }
    EXPECT_EQ(requestsTo("/user/ticket/save"), 0);

    // Level untouched: 0; the lookup answered: the block follows a blank line.
    form->subjectEditor()->setPlainText(QStringLiteral("  无法连接  "));
    form->descriptionEditor()->setPlainText(QStringLiteral("\n 所有节点都超时 \n"));
    form->submit();
    waitSubmitted(form);
    const ApiJson sent = lastSaved();
    EXPECT_EQ(sent["subject"], "无法连接");
    EXPECT_EQ(sent["level"], 0);
    EXPECT_EQ(sent["message"], "所有节点都超时\n\n-------------\n客户端网络信息\n创建工单时的公网出口 IP：127.0.0.1\n"
                               "创建工单时的位置：中国 本地回环\n-------------");
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("工单创建成功"));
    settleList();
    EXPECT_EQ(page->tickets().size(), before + 1);

    // The lookup fails: exactly the description; the chosen level goes along.
    panel::RouteScript down;
    down.status = 500;
    down.body = "{}";
    server->script(QStringLiteral("/json"), down);
    form = openDialog();
    form->setLevel(2);
    form->subjectEditor()->setPlainText(QStringLiteral("第二个"));
    form->descriptionEditor()->setPlainText(QStringLiteral("描述"));
    form->submit();
    waitSubmitted(form);
    EXPECT_EQ(lastSaved()["message"], "描述");
    EXPECT_EQ(lastSaved()["level"], 2);
}

// The description grows with a picture's link; the dialog grows with it, so
// the box never runs into the button row.
TEST_F(TicketCreateTest, AGrowingDescriptionKeepsClearOfTheButtons) {
    open();
    TicketCreateForm* form = openDialog();
    ASSERT_NE(form, nullptr);
    QWidget* box = form->descriptionEditor()->parentWidget();
    const int before = form->height();
    const auto bottomOf = [&](QWidget* w) { return w->mapTo(form, QPoint(0, w->height())).y(); };
    const auto topOf = [&](QWidget* w) { return w->mapTo(form, QPoint()).y(); };
    EXPECT_LE(bottomOf(box), topOf(form->submitButton()));
    form->descriptionEditor()->setPlainText(
        QStringLiteral("晚上八点以后速度很慢。\n![image](https://img.example.com/i/2026/01/01/a1b2c3d4e5f6a7b8c9d0.png)"));
    elapse(100ms);
    EXPECT_GT(box->height(), QFontMetrics(form->descriptionEditor()->font()).height() * 2);
    EXPECT_GT(form->height(), before);
    EXPECT_LE(bottomOf(box), topOf(form->submitButton()));
    EXPECT_LE(bottomOf(form->submitButton()), form->height());
}

TEST_F(TicketCreateTest, WidthAndAnOutsideTapWhileSubmitting) {
    window.resize(601, 900);
    open();
    const std::size_t before = page->tickets().size();
    TicketCreateForm* form = openDialog();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->width(), 480);

    // A picture into the empty description has no leading line break.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    pick(png);
    form->uploadImage();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !form->isUploading() && !form->descriptionEditor()->toPlainText().isEmpty();
    }));
    EXPECT_TRUE(form->descriptionEditor()->toPlainText().startsWith(QStringLiteral("![image](")));
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("图片上传成功"));
    page->snackBars()->clearAll();

    // A submit held by the panel: outside taps leave the dialog open.
    panel::RouteScript hold;
    hold.hold = true;
    server->enqueue(QStringLiteral("/user/ticket/save"), hold);
    form->subjectEditor()->setPlainText(QStringLiteral("等待中"));
    form->submit();
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return server->heldCount(QStringLiteral("/user/ticket/save")) == 1;
    }));
    tapOutside();
    elapse(400ms);
    EXPECT_TRUE(isRouteOpen(form));
    server->releaseHeld(QStringLiteral("/user/ticket/save"));
    waitSubmitted(form);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("工单创建成功"));
    settleList();
    EXPECT_EQ(page->tickets().size(), before + 1);

    // Idle, an outside tap closes it.
    form = openDialog();
    tapOutside();
    elapse(400ms);
    EXPECT_EQ(nav->topRoute()->page()->findChild<TicketCreateForm*>(), nullptr);

    // At 600 the content asks for 90 % of the window (540); the dialog's
    // frame keeps the navigator's margin, so it gets what fits of that.
    window.resize(600, 900);
    elapse(100ms);
    form = openDialog();
    EXPECT_GT(form->width(), 480);
    EXPECT_LE(form->width(), 540);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// As a new user: a ticket with a picture through the dialog's buttons, the
// card tapped, a reply sent, the ticket closed.
TEST_F(TicketCreateTest, OpenATicketWithAPictureReplyAndCloseIt) {
    open();
    const std::size_t before = page->tickets().size();
    QTest::mouseClick(page->floatingButton(), Qt::LeftButton);
    elapse(400ms);
    auto* form = nav->topRoute()->page()->findChild<TicketCreateForm*>();
    ASSERT_NE(form, nullptr);
    form->subjectEditor()->setPlainText(QStringLiteral("晚上速度很慢"));
    form->descriptionEditor()->setPlainText(QStringLiteral("晚上八点以后速度很慢。"));
    QTest::mouseClick(form->levelChip(1), Qt::LeftButton);
    EXPECT_EQ(form->level(), 1);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    pick(png);
    QTest::mouseClick(form->pictureButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !form->isUploading() && form->descriptionEditor()->toPlainText().contains(QStringLiteral("![image]("));
    }));
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    waitSubmitted(form);
    settleList();
    ASSERT_EQ(page->tickets().size(), before + 1);
    int index = -1;
    for (int i = 0; i < int(page->tickets().size()); ++i)
        if ((*page->tickets()[std::size_t(i)])["subject"] == "晚上速度很慢") index = i;
    ASSERT_GE(index, 0);
    EXPECT_EQ((*page->tickets()[std::size_t(index)])["level"], 1);
    const std::int64_t id = (*page->tickets()[std::size_t(index)])["id"].get<std::int64_t>();

    ASSERT_NE(page->card(index), nullptr);
    QTest::mouseClick(page->card(index), Qt::LeftButton);
    settleDetail();
    ASSERT_TRUE(page->isDetailMode());
    ASSERT_EQ(page->messages().size(), 1u);
    const std::string first = page->messages()[0]["message"].get<std::string>();
    EXPECT_NE(first.find("晚上八点以后速度很慢。\n![image](" + server->url().toStdString() + "/images/"), std::string::npos);
    EXPECT_NE(first.find("\n\n-------------\n客户端网络信息"), std::string::npos);
    // The picture in the conversation is fetched from the host.
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        for (auto* text : page->findChildren<SafeRichText*>())
            if (text->loadedImageCount() > 0) return true;
        return false;
    }));

    page->replyEditor()->setPlainText(QStringLiteral("补充：换了节点也一样。"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return page->messages().size() == 2 && !page->isSending();
    }));

    QTest::mouseClick(page->closeChip(), Qt::LeftButton);
    elapse(400ms);
    QTest::mouseClick(dialogButton("confirm"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !page->isDetailMode() && !page->isLoading();
    }));
    pump();
    EXPECT_EQ(cardStatus(id), QStringLiteral("已关闭"));
}

}  // namespace
}  // namespace tessarin
