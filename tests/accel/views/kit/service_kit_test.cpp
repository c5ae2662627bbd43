// The service view kit offscreen: snack bars on the manual clock, the
// confirmation, the progress overlay, pull to refresh, guarded rich text and
// remote pictures against the stand-in, link opening and load generations.
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/load_generation.h"
#include "accel/views/kit/open_external.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/remote_image.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "views/service_view_fixture.h"
#include "widgets/bottom_sheet.h"
#include "widgets/page_routes.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QWheelEvent>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ServiceKitTest : public test::ServiceViewTest {
protected:
    // Sends the press alone, with no release after it, and does so synchronously. The position is
    // in the widget's own coordinates and is mapped to global ones, because the event carries
    // both.
    static void press(QWidget* w, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    // A page with a bar host, shown in the window.
    QWidget* hostPage() {
        auto* page = new QWidget;
        // The host becomes a child of the page and runs on the fixture's scheduler, so elapse()
        // decides when a bar ends. The pointer kept in `host` is only a way to reach it; nothing
        // here deletes it.
        host = new SnackBarHost(page, scheduler);
        return show(page);
    }
    static QByteArray png(int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(0xFF3B82F6));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format is named because a buffer has no file suffix from which it could be taken.
        image.save(&buffer, "PNG");
        return bytes;
    }
    // The stand-in's picture route answers with `body`.
    void servePicture(const QByteArray& body) {
        panel::RouteScript script;
        script.body = body;
        script.contentType = "image/png";
        // The route pattern covers every picture name, so one script answers them all. Scripting
        // it again changes what later requests get, which the tests of oversized and undecodable
        // pictures rely on.
        server->script(QStringLiteral("/images/<arg>"), script);
    }
    QString pictureUrl(const QString& name) const { return server->url() + "/images/" + name; }
    // Waits (in real time, the manual clock still) until `done` holds.
    bool until(const std::function<bool()>& done) {
        // Each poll first gives pool threads up to 10 ms to finish and then runs the event loop,
        // so a result worked out on a pool thread can reach its widget before `done` is asked.
        // With only one of the two steps a result could stay queued.
        return test::waitUntil([&] {
            QThreadPool::globalInstance()->waitForDone(10);
            QCoreApplication::processEvents();
            return done();
        });
    }
    // Matches by prefix, so "/images/rel" also counts "/images/rel.png". It counts whatever the
    // server has listed so far; nothing here resets that list between calls.
    int requestsTo(const QByteArray& prefix) const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path.startsWith(prefix) ? 1 : 0;
        return n;
    }

    // Null until hostPage() has run, and gone with the page.
    SnackBarHost* host = nullptr;
};

// ---- snack bars

TEST_F(ServiceKitTest, TimedBarsShowOneAtATimeInOrderForFourSecondsEach) {
    // Three bars are asked for at once: the first shows and the other two wait. Each one's four
    // seconds start when it appears, not when it was asked for, so the last leaves 12 seconds
    // after the start.
    hostPage();
    host->showSuccess(QStringLiteral("支付成功！"));
    host->showFailure(QStringLiteral("网络错误"));
    host->showMessage(QStringLiteral("请输入金额"));
    EXPECT_EQ(host->currentText(), QStringLiteral("支付成功！"));
    EXPECT_EQ(host->currentKind(), SnackKind::success);
    EXPECT_EQ(host->waitingCount(), 2);
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(SnackBarHost::background(SnackKind::success), QColor::fromRgba(0xFF10B981));
    EXPECT_EQ(SnackBarHost::background(SnackKind::failure), QColor::fromRgba(0xFFEF4444));
    EXPECT_EQ(QColor::fromRgba(AppColors::kWarningAmber), QColor::fromRgba(0xFFFBBF24));

    // 3990 ms plus 10 ms lands exactly on the 4000 ms limit. The pair of checks fails for a bar
    // that ends early as well as for one that ends late.
    elapse(3990ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("支付成功！"));
    elapse(10ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("网络错误"));
    EXPECT_EQ(host->currentKind(), SnackKind::failure);
    elapse(4000ms);
    EXPECT_EQ(host->currentText(), QStringLiteral("请输入金额"));
    EXPECT_EQ(host->currentKind(), SnackKind::plain);
    elapse(4000ms);
    EXPECT_FALSE(host->isShowing());
    EXPECT_FALSE(host->isVisible());
    // The bar lies at the page's bottom, inside it.
    host->showMessage(QStringLiteral("x"));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so one is added to
    // get the edge that is compared with the page height less the margin.
    const QRect bar = host->barGeometry();
    EXPECT_EQ(bar.bottom() + 1, host->parentWidget()->height() - SnackBarStyle::margin);
    EXPECT_GE(bar.left(), SnackBarStyle::margin);
}

// Both bars carry the same text and action label, and the second still waits its turn instead of
// being merged with the first. The actions add 1 and 10, so `ran` tells which of them ran: 1 means
// the first alone, 11 means both.
TEST_F(ServiceKitTest, APersistentBarStaysUntilClosedAndItsActionRunsOnce) {
    hostPage();
    int ran = 0;
    host->showPersistent(QStringLiteral("当前没有可用套餐，请先购买套餐"), QStringLiteral("去购买"), [&] { ++ran; });
    host->showPersistent(QStringLiteral("当前没有可用套餐，请先购买套餐"), QStringLiteral("去购买"), [&] { ran += 10; });
    elapse(60s);
    ASSERT_TRUE(host->currentIsPersistent());
    EXPECT_EQ(host->waitingCount(), 1);
    ASSERT_NE(host->actionButton(), nullptr);
    EXPECT_EQ(host->actionButton()->text(), QStringLiteral("去购买"));
    // The pointer is kept so that the second click goes to the first bar's button. Asking the host
    // again after the first click could hand back the next bar's button, and that click would then
    // rightly run an action.
    auto* action = host->actionButton();
    QTest::mouseClick(action, Qt::LeftButton);
    QTest::mouseClick(action, Qt::LeftButton);  // the bar has gone; nothing more runs
    elapse(10ms);
    EXPECT_EQ(ran, 1);
    // The second bar follows; closing it runs nothing.
    ASSERT_TRUE(host->currentIsPersistent());
    ASSERT_NE(host->closeButton(), nullptr);
    QTest::mouseClick(host->closeButton(), Qt::LeftButton);
    elapse(10ms);
    // Would be 11 if closing the second bar ran its action.
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(host->isShowing());
}

// In a narrow column a bar whose text is a little too long for one line
// breaks it in two even parts, never one glyph alone on the second.
TEST_F(ServiceKitTest, ANarrowBarBreaksItsTextEvenly) {
    hostPage();
    const QString text = QStringLiteral("当前没有可用套餐，请先购买套餐");
    host->showPersistent(text, QStringLiteral("去购买"), [] {});
    int wrapped = 0;
    // Steps through 91 widths, 300 to 480 by twos, to cross the point where the text just stops
    // fitting on one line. That is where a greedy line break would leave a single glyph behind.
    for (int width = 300; width <= 480; width += 2) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        pump();
        const QStringList lines = host->shownLines();
        ASSERT_FALSE(lines.isEmpty());
        // The lines are joined without a separator, so a character lost, doubled or added at a
        // break shows up here, also for a bar of one line.
        EXPECT_EQ(lines.join(QString()), text);
        if (lines.size() < 2) continue;
        ++wrapped;
        // The text has 15 characters, so the last line must hold at least 15 / 3 = 5 of them.
        EXPECT_GE(lines.back().size(), text.size() / 3) << lines.join(QLatin1Char('|')).toStdString();
        // The wrapped text stays clear of the bar's action.
        const QFontMetrics metrics(authFont(SnackBarStyle::pixelSize, 500));
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        const QRect bar = host->barGeometry();
        // barGeometry() is in the coordinates of the host's parent, so the button's corner is
        // mapped to that same widget before the two are compared.
        const QRect action(host->actionButton()->mapTo(host->parentWidget(), QPoint()), host->actionButton()->size());
        EXPECT_LE(bar.left() + SnackBarStyle::paddingX + widest, action.left());
    }
    // Without this the test would pass with nothing checked if a font made the text fit on one
    // line at every width.
    EXPECT_GT(wrapped, 0) << "some widths wrap";
}

// The bar keeps off a field being typed in when there is room above it and
// never leaves the page; what else holds the focus (a scroll area, a button)
// does not move it.
TEST_F(ServiceKitTest, ABarStaysOnThePageAndOffTheFieldBeingTypedIn) {
    QWidget* page = hostPage();
    window.resize(480, 600);
    pump();
    // Focus follows the active window, as on a desktop.
    QApplication::setActiveWindow(page->window());
    // The height is read after the resize has been pumped through. Taken earlier, it would be that
    // of the old page and the bottom cases would compare with the wrong edge.
    const int bottom = page->height() - SnackBarStyle::margin;
    struct Case {
        // `at` is where the focused widget is put on the page, and `holds` gets the bar's
        // rectangle and that same one, both in page coordinates.
        const char* name;
        QWidget* focused;
        QRect at;
        std::function<bool(const QRect& bar, const QRect& field)> holds;
    };
    const auto atBottom = [bottom](const QRect& bar, const QRect&) { return bar.bottom() + 1 == bottom; };
    // The widgets are all made up front but stay hidden, since a child added to a visible parent
    // is not shown until show() is called. The field starts at 540 on a page 600 high, so the bar
    // must end above 540. The text box starts at 0, which leaves nowhere above it, so the bar
    // stays at the bottom and may cover it.
    const std::vector<Case> cases = {
        {"a scroll area over the whole page", new QScrollArea(page), page->rect(), atBottom},
        {"a button at the bottom", new QPushButton(QStringLiteral("x"), page), QRect(0, 560, 480, 40), atBottom},
        {"a field at the bottom", new QLineEdit(page), QRect(40, 540, 400, 40),
         [](const QRect& bar, const QRect& field) { return bar.bottom() < field.top(); }},
        {"a text box with no room above it", new QTextEdit(page), QRect(0, 0, 480, 560), atBottom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.focused->setGeometry(c.at);
        c.focused->show();
        c.focused->setFocus();
        pump();
        host->showSuccess(QStringLiteral("支付成功！正在更新订阅..."));
        pump();
        const QRect bar = host->barGeometry();
        EXPECT_TRUE(page->rect().contains(bar)) << bar.y() << " on a page of " << page->height();
        EXPECT_TRUE(c.holds(bar, c.at)) << bar.y();
        // Ends the bar at once; the clock stands still here, so the next case's bar would
        // otherwise wait behind it.
        host->dismissCurrent();
        pump();
        // Takes the focus and the covered area away, so the next case starts with only its own
        // widget on the page.
        delete c.focused;
    }
}

// The sheet's content has no host of its own, so of() must find the one on the page beneath. It is
// looked up before the pop, as the content may not outlive its route.
TEST_F(ServiceKitTest, ABarRaisedByAClosingSheetShowsOnThePageBeneath) {
    hostPage();
    auto* content = new QLabel(QStringLiteral("sheet"));
    auto closed = nav->push<QVariant>(std::make_unique<ModalBottomSheetRoute>(content, ModalBottomSheetRoute::Options{}));
    elapse(400ms);
    SnackBarHost* found = SnackBarHost::of(content);
    ASSERT_EQ(found, host);
    nav->pop();
    // Raised right after the pop with no time passed in between, so the sheet is still on its way
    // out. The 400 ms that follow are less than the bar's four seconds, which leaves it showing
    // when the page is back.
    found->showSuccess(QStringLiteral("兑换成功"));
    elapse(400ms);
    EXPECT_TRUE(closed.isFinished());
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(host->currentText(), QStringLiteral("兑换成功"));
    EXPECT_TRUE(host->isVisible());
    elapse(4000ms);
    EXPECT_FALSE(host->isShowing());
}

// ---- confirmation

// A note box keeps its icon beside its text's first line, also when the
// box is taller than its text.
TEST_F(ServiceKitTest, ANoteBoxKeepsItsIconBesideItsText) {
    // The box is a lone widget on the stack, without the fixture's window. The attribute set next
    // lets it be shown and laid out without appearing on a screen.
    ServiceNoteBox box(QStringLiteral("check_circle"), {[] { return AppColors::surfaceLow(); },
                                                        [] { return AppColors::textPrimary(); }, {}});
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.setText(QStringLiteral("支付成功！"));
    box.show();
    // 0 stands for the height the box itself asks for at width 300; 120 is the case of a layout
    // giving it more.
    for (const int height : {0, 120}) {
        SCOPED_TRACE(height);
        box.resize(300, height ? height : box.heightForWidth(300));
        // Applies the new size to the label now. The layout would otherwise wait for a posted
        // event, and the label's geometry read below would be that of the previous size.
        box.layout()->activate();
        const QLabel* label = box.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_NEAR(box.iconRect().center().y(), QRectF(label->geometry()).center().y(), 1.5);
    }
    // Wrapped: beside the first line.
    box.setText(QString(40, QChar(0x6D4B)));
    box.resize(200, box.heightForWidth(200));
    box.layout()->activate();
    const QLabel* label = box.findChild<QLabel*>();
    const int line = QFontMetrics(label->font()).height();
    // Makes sure the text really wrapped to more than two lines. On a single line the middle of
    // the label and the middle of its first line are the same, and the next check could not tell
    // them apart.
    ASSERT_GT(label->height(), line * 2);
    EXPECT_NEAR(box.iconRect().center().y(), label->geometry().top() + line / 2.0, 1.5);
}

// One route is on the stack before and after each case. The answer is true or false from a button
// and empty when the dialog was closed without one, so a caller can tell a refusal from a
// dismissal.
TEST_F(ServiceKitTest, ConfirmAnswersTrueFalseOrNoneForATapOutside) {
    QWidget* page = hostPage();
    struct Case {
        const char* name;
        bool ignoreOutside;
        std::function<void(ServiceDialog*)> act;
        std::optional<bool> expected;
    };
    const auto click = [](const char* name) {
        // An ASSERT inside a lambda returns from the lambda only. If the button is missing the
        // case goes on, and the check that the answer is finished then stops the test.
        return [name](ServiceDialog* dialog) {
            auto* button = dialog->findChild<ServiceButton*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    // Climbs from the dialog to the route layer that holds it, because that layer is what takes a
    // tap beside the dialog. The point (2, 2) is in the layer's corner, away from the dialog.
    const auto outside = [](ServiceDialog* dialog) {
        QWidget* layer = dialog->parentWidget();
        while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
        ASSERT_NE(layer, nullptr);
        press(layer, {2, 2});
    };
    const std::vector<Case> cases = {
        {"confirm", false, click("confirm"), true},
        {"cancel", false, click("cancel"), false},
        {"outside", false, outside, std::nullopt},
        {"confirm when outside taps are ignored", true, click("confirm"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmOptions options{QStringLiteral("取消订单"), QStringLiteral("确定要取消该订单吗？")};
        options.ignoreOutsideTap = c.ignoreOutside;
        auto answer = showConfirm(page, options);
        // Lets the opening transition run on the manual clock; the same wait after the action lets
        // the closing one end before the route count is read.
        elapse(300ms);
        auto* dialog = top<ServiceDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("取消订单"));
        c.act(dialog);
        elapse(300ms);
        // Asserted, not just expected, because result() has a value to give only once the answer
        // is finished.
        ASSERT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), c.expected);
        EXPECT_EQ(nav->routeCount(), 1);
    }
    // With the flag, a tap outside and Esc-style back requests leave it open.
    ConfirmOptions options{QStringLiteral("退出"), QStringLiteral("确定？")};
    options.ignoreOutsideTap = true;
    auto answer = showConfirm(page, options);
    elapse(300ms);
    auto* dialog = top<ServiceDialog>();
    ASSERT_NE(dialog, nullptr);
    // Tries both ways out one after the other, then checks that the same dialog is still on top
    // and the answer still open. closeWith() is not held back by the flag and ends the dialog with
    // the given answer.
    outside(dialog);
    nav->maybePop();
    elapse(300ms);
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(top<ServiceDialog>(), dialog);
    dialog->closeWith(false);
    elapse(300ms);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), false);
}

// A widget outside any navigator has nowhere to show a dialog. The answer is finished at once,
// with no time passed, so a caller waiting for it does not hang.
TEST_F(ServiceKitTest, ConfirmWithoutAWindowAnswersNone) {
    QWidget alone;
    auto answer = showConfirm(&alone, {QStringLiteral("t"), QStringLiteral("m")});
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), std::nullopt);
}

// ---- progress overlay

TEST_F(ServiceKitTest, AProgressHandleClosesExactlyItsOwnRoute) {
    QWidget* page = hostPage();
    ProgressHandle progress = showProgress(page, QStringLiteral("正在创建订单..."));
    elapse(300ms);
    EXPECT_TRUE(progress.isOpen());
    // Two routes: the page and the overlay.
    ASSERT_EQ(nav->routeCount(), 2);
    // Neither a tap outside nor a back request closes it.
    press(nav->topRoute()->page()->parentWidget(), {2, 2});
    nav->maybePop();
    elapse(300ms);
    EXPECT_EQ(nav->routeCount(), 2);

    // A dialog opens above it; closing the progress leaves that dialog.
    auto answer = showConfirm(page, {QStringLiteral("支付"), QStringLiteral("去支付？")});
    elapse(300ms);
    ASSERT_EQ(nav->routeCount(), 3);
    auto* dialog = top<ServiceDialog>();
    // The overlay is now the middle one of three routes, so closing it has to take out that very
    // route. Popping the top would close the dialog and give its answer away.
    progress.close();
    progress.close();  // twice changes nothing
    elapse(300ms);
    EXPECT_FALSE(progress.isOpen());
    ASSERT_EQ(nav->routeCount(), 2);
    EXPECT_EQ(top<ServiceDialog>(), dialog);
    EXPECT_FALSE(answer.isFinished());
    dialog->closeWith(true);
    elapse(300ms);
    EXPECT_EQ(answer.result(), true);
    EXPECT_EQ(nav->routeCount(), 1);
}

// Covers a scope left normally and one left by an exception, then two handles that are closed
// during and after the navigator's destruction.
TEST_F(ServiceKitTest, AProgressGuardClosesItsRouteWhenTheScopeEnds) {
    QWidget* page = hostPage();
    const auto step = [&](bool fail) {
        // The guard takes over the handle and closes the route from its destructor, which also
        // runs while an exception unwinds the stack. No path out of the lambda has to close it by
        // hand.
        ProgressGuard busy(showProgress(page, QStringLiteral("处理中...")));
        elapse(300ms);
        EXPECT_EQ(nav->routeCount(), 2);
        if (fail) throw std::runtime_error("failed");
    };
    step(false);
    elapse(300ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_THROW(step(true), std::runtime_error);
    elapse(300ms);
    EXPECT_EQ(nav->routeCount(), 1);
    // Closed by a widget of the navigator's while it is torn down (a page's
    // flow ending with it): the routes are gone, the navigator is half
    // destroyed and must not be touched.
    ProgressHandle during = showProgress(page, QStringLiteral("x"));
    // A child of the navigator is deleted by the base class destructor, after the navigator's own
    // members have gone. Its destroyed signal is therefore sent at the moment when the object
    // still exists as a QWidget but no longer as a navigator. The handle is captured by copy and
    // still knows about the route it was made for.
    auto* bystander = new QWidget(nav.get());
    QObject::connect(bystander, &QObject::destroyed, [during] {
        during.close();
        EXPECT_FALSE(during.isOpen());
    });
    // Closing after the navigator is gone does nothing.
    ProgressHandle late = showProgress(page, QStringLiteral("x"));
    // Runs the lambda above through the child's deletion; only then is the second handle closed,
    // with no navigator left at all.
    nav.reset();
    late.close();
    EXPECT_FALSE(late.isOpen());
}

// ---- pull to refresh

TEST_F(ServiceKitTest, AWheelTurnUpAtTheTopRefreshesOncePerGesture) {
    auto* area = new PullToRefreshArea(scheduler);
    auto* column = new QWidget;
    // Taller than the viewport, so there is something to scroll. Without a range, setValue(500)
    // further down would be cut to 0 and the mid-list part would test the top again.
    column->setMinimumHeight(3000);
    area->setWidget(column);
    show(area);
    int asked = 0;
    QObject::connect(area, &PullToRefreshArea::refreshRequested, area, [&] { ++asked; });
    // A delta of 120 is one notch of an ordinary wheel, and a positive one turns up, away from the
    // user. The event goes to the viewport, where a scroll area gets its wheel input.
    const auto wheel = [&](int dy) {
        const QPointF at(100, 100);
        QWheelEvent event(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area->viewport(), &event);
    };
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    wheel(120);
    wheel(120);
    wheel(120);
    EXPECT_EQ(asked, 1) << "one gesture asks once";
    // The pause on the manual clock is what ends a gesture. The three turns before it came with no
    // time between them and so counted as one.
    elapse(400ms);
    wheel(120);
    EXPECT_EQ(asked, 2) << "a new gesture after a pause asks again";
    elapse(400ms);

    // Mid-list an upward turn scrolls, and even reaching the top asks nothing.
    area->verticalScrollBar()->setValue(500);
    wheel(120);
    EXPECT_EQ(asked, 2);
    // No time passes between the turn at 500 and the one at 0, so both belong to one gesture. What
    // counts is where a gesture began, not where the bar stands when the next notch arrives.
    area->verticalScrollBar()->setValue(0);
    wheel(120);
    EXPECT_EQ(asked, 2) << "the gesture began below the top";
    elapse(400ms);
    // A downward turn at the top never asks.
    wheel(-120);
    EXPECT_EQ(asked, 2);
}

// The press at y = 50 sets the start of the drag. The move to 80 is 30 pixels down and asks
// nothing, the move to the threshold plus 10 asks once, and going on to 300 in the same drag does
// not ask again.
TEST_F(ServiceKitTest, ADragDownFromTheTopRefreshesOnce) {
    auto* area = new PullToRefreshArea(scheduler);
    auto* column = new QWidget;
    column->setMinimumHeight(3000);
    area->setWidget(column);
    show(area);
    int asked = 0;
    QObject::connect(area, &PullToRefreshArea::refreshRequested, area, [&] { ++asked; });
    QWidget* v = area->viewport();
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(v, QPoint(100, 80));
    EXPECT_EQ(asked, 0) << "below the threshold";
    QTest::mouseMove(v, QPoint(100, 50 + PullToRefreshArea::kDragThreshold + 10));
    QTest::mouseMove(v, QPoint(100, 300));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_EQ(asked, 1);
    // The area only asks for a refresh; its user says when one runs and when it is over. The state
    // is put back before the next drag.
    area->setRefreshing(true);
    EXPECT_TRUE(area->isRefreshing());
    area->setRefreshing(false);
    // From mid-list a drag asks nothing.
    area->verticalScrollBar()->setValue(400);
    // The drag covers 250 pixels, well past the distance that asked before, so only the scroll
    // position can be what holds it back.
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(v, QPoint(100, 300));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_EQ(asked, 1);
}

// ---- opening links

TEST_F(ServiceKitTest, OnlyHttpsOrLoopbackHttpReachesTheLauncher) {
    struct Case {
        const char* url;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://pay.example.com/order?id=1", true},
        {"http://127.0.0.1:8080/pay/1", true},
        {"http://pay.example.com/order", false},
        {"ftp://files.example.com/a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/relative/path", false},
        {"", false},
        {"https://", false},
    };
    // The sink holds a reference to this list, so it is detached below before the list goes out of
    // scope.
    std::vector<std::string> logged;
    CommonPrint::attach([&](LogLevel, const std::string& line) { logged.push_back(line); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each case, so the size is 1 or 0 for this address alone.
        launcher.opened.clear();
        EXPECT_EQ(openExternal(launcher, std::string(c.url)), c.opened);
        EXPECT_EQ(launcher.opened.size(), c.opened ? 1u : 0u);
    }
    CommonPrint::attach(nullptr);
    // Refusals name the scheme and host, never the path or query.
    bool sawFtp = false;
    // Reads what the refused addresses left in the log. The forbidden pieces must be absent from
    // every line, while the scheme and host of the ftp address need to appear in just one.
    for (const auto& line : logged) {
        EXPECT_EQ(line.find("/etc/passwd"), std::string::npos) << line;
        EXPECT_EQ(line.find("alert"), std::string::npos) << line;
        sawFtp |= line.find("scheme=ftp host=files.example.com") != std::string::npos;
    }
    EXPECT_TRUE(sawFtp);
    // A launcher that cannot open a good link reports false too.
    launcher.result = false;
    // Also goes through the overload that takes a QString, while the table above uses the
    // std::string one.
    EXPECT_FALSE(openExternal(launcher, QStringLiteral("https://example.com")));
}

// ---- guarded rich text and remote pictures

TEST(SafeRichTextSanitizer, KeepsPlainTagsOnly) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    // Some rows rest on an order of steps. The &amp; in the kept link comes out once, not doubled,
    // so the address is decoded before it is escaped again. The &quot; row is refused for the same
    // reason: decoded, it is a quote inside the address. The script tag inside a comment must not
    // start dropping what follows. An iframe loses its content as a script does, while a font tag
    // loses only itself.
    const std::vector<Case> cases = {
        {"plain tags stay", "<p>Hi <b>there</b><br/>x</p>", "<p>Hi <b>there</b><br>x</p>"},
        {"style and class attributes go", "<p style=\"color:red\" class=\"x\" onclick=\"a()\">t</p>", "<p>t</p>"},
        {"script with content goes", "a<script>alert(1)</script>b", "ab"},
        {"style element goes", "<style>p{}</style><p>x</p>", "<p>x</p>"},
        {"unknown tags go, text stays", "<font color=red>x</font><iframe src=x>y</iframe>z", "xz"},
        {"comments go", "a<!-- <script> -->b", "ab"},
        {"https picture stays", "<img src=\"https://i.example.com/a.png\" alt=\"a\" width=\"9000\">",
         "<img src=\"https://i.example.com/a.png\" alt=\"a\">"},
        {"file picture goes", "<img src=\"file:///etc/hosts\">", ""},
        {"relative picture goes", "<img src=\"images/a.png\">", ""},
        {"data picture goes", "<img src=\"data:image/png;base64,AAAA\">", ""},
        {"script link neutralised", "<a href=\"javascript:alert(1)\">x</a>", "<a href=\"#\">x</a>"},
        {"https link kept", "<a href='https://e.com/?a=1&amp;b=2'>x</a>", "<a href=\"https://e.com/?a=1&amp;b=2\">x</a>"},
        {"stray brackets escaped", "1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"an unfinished tag drops the rest", "ok<p class=\"x", "ok"},
        {"upper-case tags", "<P><SCRIPT>x</SCRIPT>y</P>", "<p>y</p>"},
        {"a quote in an address makes it no address", "<a href=\"https://e.com/&quot;onmouseover=x\">x</a>",
         "<a href=\"#\">x</a>"},
    };
    // Compared as std::string so that a failure prints readable text.
    for (const auto& c : cases)
        EXPECT_EQ(SafeRichText::sanitizeHtml(QString::fromUtf8(c.html)).toStdString(), c.expected) << c.name;
}

// The deepest nesting of elements in a sanitised text (every element in it is closed).
int nestingOf(const QString& html) {
    // Tag names are matched in lower case only, which is enough because the sanitiser writes them
    // that way. For <b><i>x</i></b> the depth goes 1, 2, 1, 0 and the result is 2.
    static const QRegularExpression tags(QStringLiteral("<(/?)([a-z0-9]+)[^>]*>"));
    int depth = 0;
    int deepest = 0;
    for (auto it = tags.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2);
        // These have no end tag, so counting them would leave the depth above zero at the end.
        if (name == "br" || name == "hr" || name == "img") continue;
        depth += m.captured(1).isEmpty() ? 1 : -1;
        // An end tag that comes before its start would take the depth below zero here, even if the
        // totals matched in the end.
        EXPECT_GE(depth, 0) << html.left(200).toStdString();
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(depth, 0) << "an element is left open";
    return deepest;
}

// Tables inside tables of a laid-out document, at the deepest.
int tableNesting(const QTextFrame* frame) {
    // A table adds one to what is nested below it, and a plain frame passes its children's count
    // through. A table straight under the root gives 1, and one in a cell of that table gives 2.
    int deepest = 0;
    for (const QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, tableNesting(child) + (qobject_cast<const QTextTable*>(child) ? 1 : 0));
    return deepest;
}

// Nests and does not repeat the whole: "<b>", "x", "</b>" twice gives <b><b>x</b></b>, with the
// middle there once.
QString repeated(const QString& open, const QString& middle, const QString& close, int times) {
    return open.repeated(times) + middle + close.repeated(times);
}

TEST(SafeRichTextSanitizer, EndsWhatHtmlLeavesImplied) {
    struct Case {
        const char* name;
        const char* html;
        const char* expected;
    };
    // The implied ends have to follow the nesting. In <b><i>x</b>y the end of b first closes i,
    // and y is then in neither, as i is not opened again. In the last row the inner </td> must end
    // the inner cell and leave the outer one open for the b that follows.
    const std::vector<Case> cases = {
        {"list items", "<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"cells and rows", "<table><tr><td>a<td>b<tr><td>c</table>",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"},
        {"a paragraph before a paragraph or a block", "<p>a<p>b<div>c</div>", "<p>a</p><p>b</p><div>c</div>"},
        {"a stray end", "</b>x</td>", "x"},
        {"an element left open", "<b><i>x", "<b><i>x</i></b>"},
        {"an end closes what was opened inside it", "<b><i>x</b>y", "<b><i>x</i></b>y"},
        {"a cell's end stays inside its table", "<table><tr><td><table><tr><td>a</td></tr></table>b</td></tr></table>",
         "<table><tr><td><table><tr><td>a</td></tr></table>b</td></tr></table>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeRichText::sanitizeHtml(QString::fromUtf8(c.html)).toStdString(), c.expected) << c.name;
}

// Shapes whose layout held the window for seconds: each comes out within
// the limits, with all of its text.
TEST(SafeRichTextSanitizer, BoundsNestingSpansAndPictures) {
    using L = PanelHtmlLimits;
    struct Case {
        const char* name;
        QString html;
        int words;  // of "x", all kept
    };
    // Left without its ends, so the same piece serves for closed and unclosed tables.
    const QString cell = QStringLiteral("<table><tr><td>x");
    const std::vector<Case> cases = {
        {"tables 20 deep", repeated(cell, QString(), QStringLiteral("</td></tr></table>"), 20), 20},
        {"tables 20 deep, left open", cell.repeated(20), 20},
        {"bold 3000 deep", repeated(QStringLiteral("<b>"), QStringLiteral("x"), QStringLiteral("</b>"), 3000), 1},
        {"lists 1500 deep, left open", QStringLiteral("<ul><li>x").repeated(1500), 1500},
        {"divs 2000 deep", repeated(QStringLiteral("<div>x"), QString(), QStringLiteral("</div>"), 2000), 2000},
        {"mixed 1000 deep",
         repeated(QStringLiteral("<blockquote><ol><li><span><table><tr><th>x"), QString(),
                  QStringLiteral("</th></tr></table></span></li></ol></blockquote>"), 1000),
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString safe = SafeRichText::sanitizeHtml(c.html);
        EXPECT_LE(nestingOf(safe), L::maxDepth);
        QTextDocument doc;
        // The limits are checked twice: on the sanitised text, and on the document Qt builds from
        // it, since Qt reads the tables in its own way and its frames are what gets laid out.
        doc.setHtml(safe);
        EXPECT_LE(tableNesting(doc.rootFrame()), L::maxTableDepth);
        EXPECT_EQ(doc.toPlainText().count(QLatin1Char('x')), c.words);
    }

    // Spans: clamped, and no row wider than the most columns.
    const QString wide = "<table><tr>" + QStringLiteral("<td colspan=\"3000\" rowspan=\"3000\">x</td>").repeated(300) +
                         "</tr><tr>" + QStringLiteral("<td>y</td>").repeated(1000) + "</tr></table>";
    // The first row asks for 300 cells of 3000 columns each and the second for 1000 plain ones.
    // The spans come out as 8 and 4, so the table's width is set by the column limit and not by
    // the text.
    const QString safe = SafeRichText::sanitizeHtml(wide);
    EXPECT_TRUE(safe.startsWith(QStringLiteral("<table><tr><td colspan=\"8\" rowspan=\"4\">x</td>")))
        << safe.left(200).toStdString();
    EXPECT_FALSE(safe.contains(QStringLiteral("3000")));
    QTextDocument doc;
    doc.setHtml(safe);
    const QTextFrame* root = doc.rootFrame();
    // One frame under the root means the cells stay in a single table and are not spread over
    // several.
    ASSERT_EQ(root->childFrames().size(), 1);
    const auto* table = qobject_cast<const QTextTable*>(root->childFrames().front());
    ASSERT_NE(table, nullptr);
    EXPECT_LE(table->columns(), L::maxColumns);
    // Dropping the cells past the limit would also keep the table narrow, so the letters are
    // counted to show that each cell's text is still there.
    EXPECT_EQ(doc.toPlainText().count(QLatin1Char('x')), 300);
    EXPECT_EQ(doc.toPlainText().count(QLatin1Char('y')), 1000);

    // Pictures: the first ones only.
    const QString pictures = QStringLiteral("<img src=\"https://i.example.com/a.png\">").repeated(300);
    EXPECT_EQ(SafeRichText::sanitizeHtml(pictures).count(QStringLiteral("<img")), L::maxPictures);
}

// What the Markdown reader built: a run for each change of format inside a
// block, and a cell for each table cell.
int formatRuns(const QTextDocument* doc) {
    // The first fragment of a block is not counted, so the result is the number of changes: a
    // block of one format gives 0, and bold followed by plain text gives 1. An empty block adds
    // nothing.
    int runs = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) runs += it == block.begin() ? 0 : 1;
    // Looks at tables straight under the root and counts rows times columns, so empty cells weigh
    // as much as full ones.
    for (const QTextFrame* frame : doc->rootFrame()->childFrames())
        if (const auto* table = qobject_cast<const QTextTable*>(frame)) runs += table->rows() * table->columns();
    return runs;
}

// The Markdown reader's cost grows with the square of a paragraph's marks:
// past the limit the text is shown as it is, and nothing is lost.
TEST(SafeRichTextMarkdown, APanelParagraphIsReadWithBoundedMarks) {
    struct Case {
        const char* name;
        QString markdown;
        int letters;  // of "a", all shown
    };
    // The texts are chosen so that "a" appears only as a letter to be shown. The link address has
    // none, so the count is the same whether a mark is read as a mark or shown as typed. The table
    // gives 1801: one in the header and one in each of 1800 rows.
    const std::vector<Case> cases = {
        {"code spans", QStringLiteral("`a` ").repeated(3000), 3000},
        {"bold", QStringLiteral("**a** ").repeated(1500), 1500},
        {"links", QStringLiteral("[a](https://e.com) ").repeated(600), 600},
        {"a table", QStringLiteral("|a|b|\n|-|-|\n") + QStringLiteral("|a|b|\n").repeated(1800), 1801},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafeRichText text(nullptr);
        text.setMarkdownContent(c.markdown);
        EXPECT_LE(formatRuns(text.document()), PanelMarkdownLimits::marks + 4);
        EXPECT_EQ(text.document()->toPlainText().count(QLatin1Char('a')), c.letters);
    }
    // Within the limit, marks are marks.
    SafeRichText text(nullptr);
    // Bold, code and link with plain text between them make at least four changes of format. The
    // escaped star must come out as a star and not start emphasis.
    text.setMarkdownContent(QStringLiteral("**b** `c` [d](https://e.com) a\\*b"));
    EXPECT_EQ(text.document()->toPlainText(), QStringLiteral("b c d a*b"));
    EXPECT_GE(formatRuns(text.document()), 4);
}

// Signing in comes first so that there is a panel login that could go out with a picture. Without
// one, the check for an empty authorization would pass whatever the loader did.
TEST_F(ServiceKitTest, RichTextLoadsOnlyAllowedPicturesAndItsLinksOpenNothing) {
    signIn();
    servePicture(png(40, 20));
    auto* text = new SafeRichText(images.get());
    show(text);
    int clicked = 0;
    QObject::connect(text, &QTextBrowser::anchorClicked, text, [&] { ++clicked; });
    const QString good = pictureUrl("good.png");
    text->setHtmlContent(QStringLiteral("<p>x</p><img src=\"file:///etc/hosts\"><img src=\"images/rel.png\">"
                                        "<img src=\"%1\"><a href=\"javascript:alert(1)\">link</a>"
                                        "<a href=\"%2\">site</a>")
                             .arg(good, pictureUrl("page")));
    text->resize(400, 300);
    // Measured before the event loop has run, so the picture cannot have arrived yet and its later
    // growth is visible.
    const int before = text->heightForWidth(400);
    ASSERT_TRUE(until([&] { return text->loadedImageCount() == 1; }));
    EXPECT_EQ(text->requestedImages(), QSet<QString>{good});
    EXPECT_GT(text->heightForWidth(400), before) << "the picture takes room once it arrives";
    // The picture went out without the panel login.
    for (const auto& r : server->requests())
        if (r.path.startsWith("/images/")) {
            EXPECT_TRUE(r.authorization.isEmpty());
        }
    // A relative address must not be completed with the server's own and then fetched.
    EXPECT_EQ(requestsTo("/images/rel"), 0);

    // Clicking every link does nothing.
    const QString plain = text->document()->toPlainText();
    // Clicks on a grid of 10 by 6 pixels over the left 200 pixels, which spares the test from
    // working out where the links were laid out.
    for (int y = 0; y < text->height(); y += 6)
        for (int x = 0; x < 200; x += 10) QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    elapse(10ms);
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(launcher.opened.empty());
    // A QTextBrowser follows a clicked link by replacing its document, so an unchanged text shows
    // that no link was followed.
    EXPECT_EQ(text->document()->toPlainText(), plain);

    // Markdown: no embedded HTML, and its pictures pass the same gate.
    text->setMarkdownContent(QStringLiteral("**bold** <script>x</script> ![a](file:///etc/hosts) [l](javascript:x)"));
    elapse(10ms);
    EXPECT_FALSE(text->document()->toHtml().contains(QStringLiteral("<script")));
    // The set still holds the picture of the earlier text, so new content does not clear it, and
    // the file address in the Markdown has not been added.
    EXPECT_EQ(text->requestedImages(), QSet<QString>{good});
    // The document itself never reads a file, a relative or a data address.
    for (const char* name : {"file:///etc/hosts", "images/rel.png", "data:image/png;base64,AAAA"}) {
        // Asks the document directly, past the sanitiser, as its own layout would. A null image
        // has width 0, and a blank of one pixel is accepted too.
        const QVariant answer = text->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(name)));
        const QImage image = answer.value<QImage>();
        EXPECT_LE(image.width(), 1) << name;
    }
}

// Runs a picture that loads and then three that do not: an address that is refused, a body that is
// too large and bytes that are no picture. Each failure must end in hasFailed() and a hidden
// widget, so a page shows no gap or broken frame.
TEST_F(ServiceKitTest, ARemotePictureShowsWhenItLoadsAndLeavesNoTraceOtherwise) {
    servePicture(png(80, 40));
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* good = new RemoteImage(images.get(), pictureUrl("a.png"));
    auto* local = new RemoteImage(images.get(), QStringLiteral("file:///etc/hosts"));
    layout->addWidget(good);
    layout->addWidget(local);
    show(column);
    ASSERT_TRUE(until([&] { return good->isLoaded(); }));
    EXPECT_TRUE(good->isVisible());
    EXPECT_EQ(good->image().size(), QSize(80, 40));
    EXPECT_TRUE(local->hasFailed());
    EXPECT_FALSE(local->isVisible());

    // A picture past the cache's cap is dropped.
    panel::RouteScript big;
    // 6 * 1024 * 1024 is 6,291,456 bytes. Eight bytes are then written over the first eight, which
    // leaves the length as it is.
    big.body = QByteArray(6 * 1024 * 1024, 'x');
    big.body->replace(0, 8, QByteArray::fromHex("89504E470D0A1A0A"));
    big.contentType = "image/png";
    server->script(QStringLiteral("/images/<arg>"), big);
    auto* large = new RemoteImage(images.get(), pictureUrl("big.png"));
    layout->addWidget(large);
    ASSERT_TRUE(until([&] { return large->hasFailed(); }));
    EXPECT_FALSE(large->isVisible());
    // A failed picture asks for no height, so a layout that still holds it keeps no room for it.
    EXPECT_EQ(large->heightForWidth(300), 0);

    // Bytes that do not decode fail the same way.
    servePicture(QByteArray("not a picture"));
    // The route still declares image/png, so the declared type alone does not make a picture count
    // as loaded.
    auto* broken = new RemoteImage(images.get(), pictureUrl("broken.png"));
    layout->addWidget(broken);
    ASSERT_TRUE(until([&] { return broken->hasFailed(); }));
    EXPECT_FALSE(broken->isVisible());
}

// The load is held at the server, its owner is destroyed, and only then is the answer let go. The
// order matters: an owner destroyed before the request went out would test something else.
TEST_F(ServiceKitTest, APictureWhoseWidgetIsGoneDeliversNothing) {
    servePicture(png(10, 10));
    server->script(QStringLiteral("/images/<arg>"), [&] {
        panel::RouteScript s;
        s.body = png(10, 10);
        s.contentType = "image/png";
        s.hold = true;
        return s;
    }());
    auto owner = std::make_unique<QObject>();
    bool called = false;
    loadRemoteImage(images.get(), pictureUrl("held.png"), owner.get(), [&](std::optional<QImage>) { called = true; });
    // Proves the request has reached the server, so the owner goes while the load is really under
    // way.
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/images/<arg>")) == 1; }));
    owner.reset();
    server->releaseHeld(QStringLiteral("/images/<arg>"));
    // That something does not happen cannot be polled for, so the released answer gets a fixed 100
    // ms of real time to arrive.
    QTest::qWait(100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// ---- load generations

// A shadow copied from its drawn picture looks as its layers drawn in
// place, wherever it falls between pixels and at a doubled density, and the
// copy of a second card of the size is the same. The layers drawn straight
// onto the page round in each of a dozen steps, a few levels in all; the
// same layers half a pixel aside differ by 9 or more.
TEST(ServiceShadows, ACopiedShadowLooksAsItsLayers) {
    const std::vector<AppShadow> card = AppColors::cardShadow();
    // Differs from the card's shadow in the ways that could upset a copy: a strong colour, a
    // fractional offset that also goes upwards, and a spread that is not a whole number.
    const std::vector<AppShadow> glow{AppShadow{QColor(40, 120, 255, 160), QPointF(0, 0), 24, 0},
                                      AppShadow{QColor(0, 0, 0, 60), QPointF(2.5, -3), 9, 1.5}};
    // Points at the two lists above, which outlive the cases.
    struct Case {
        QPointF at;
        double density;
        const std::vector<AppShadow>* shadows;
    };
    for (const Case& c : {Case{{40, 40}, 1, &card}, Case{{40.5, 37.25}, 1, &card}, Case{{33.3, 41.75}, 1, &glow},
                          Case{{40, 40}, 2, &card}, Case{{38.6, 40.5}, 2, &glow}}) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " x" << c.density);
        // Draws the same shape either way. The image has density times as many pixels, 520 by 400
        // at density 2, and its pixel ratio lets both densities use the same logical coordinates.
        auto draw = [&](bool copied) {
            QImage image(QSize(260, 200) * c.density, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.density);
            image.fill(QColor(245, 246, 248));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF shape(c.at, QSizeF(170, 110));
            if (copied) paintShadows(painter, shape, 16, *c.shadows);
            else paintShadowLayers(painter, shape, 16, *c.shadows);
            return image;
        };
        const QImage layers = draw(false);
        for (int time = 0; time < 2; ++time) {
            const QImage copy = draw(true);
            int worst = 0;
            // Runs over device pixels, so at density 2 each of the four pixels to a logical one is
            // compared.
            for (int y = 0; y < copy.height(); ++y)
                for (int x = 0; x < copy.width(); ++x) {
                    const QRgb a = copy.pixel(x, y);
                    const QRgb b = layers.pixel(x, y);
                    // Keeps the largest difference of a single colour channel anywhere in the
                    // image. Alpha is left out because the page is filled with an opaque colour
                    // first.
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            EXPECT_LE(worst, 6) << "copy " << time;
        }
    }
}

// Each begin() makes the earlier loads out of date. finish() returns true once, for the newest
// load, and that ends the running state; a late answer to the first load gets false and leaves the
// second running.
TEST(LoadGenerationTest, OnlyTheNewestLoadCounts) {
    LoadGeneration generation;
    const auto first = generation.begin();
    const auto second = generation.begin();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
    EXPECT_FALSE(generation.finish(first)) << "a superseded answer keeps the spinner";
    EXPECT_TRUE(generation.isRunning());
    EXPECT_TRUE(generation.finish(second));
    EXPECT_FALSE(generation.finish(second)) << "once";
    EXPECT_FALSE(generation.isRunning());
    const auto third = generation.begin();
    // Makes the running load out of date without starting another, so no load is current
    // afterwards and the answer to the third is turned away.
    generation.invalidate();
    EXPECT_FALSE(generation.isCurrent(third));
    EXPECT_FALSE(generation.finish(third));
}

}  // namespace
}  // namespace tessarin
