/*
 * Drives the dialog that asks whether a link's profile should be added, and the plain message
 * dialog beneath it, on a manual clock. The fixture hosts a Navigator in a shown window; open()
 * starts the question, settle() lets the transition run, dialog() fetches the page on top, and a
 * click or a pop gives the answer. The returned future ends once the answer is in, and `added`
 * records what the import callback received.
 */
#include "pages/install_config_dialog.h"

#include "l10n/l10n.h"
#include "support/test_support.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QFocusEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class InstallConfigDialogTest : public test::ManualClockTest {
protected:
    // English is loaded before anything is built because the tests compare button and title texts
    // literally. The navigator gets the fixture's clock, so its transitions move only when a test
    // advances time.
    InstallConfigDialogTest() {
        AppLocalizations::load(Locale(QStringLiteral("en")));
        window.resize(800, 600);
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(800, 600);
        window.show();
    }
    void settle() { advance(1000ms); }
    // Null has two meanings here: no route at all, or a top page of another type, such as the
    // plain base widget left after a dialog closes.
    MessageDialog* dialog() const {
        auto* top = nav->topRoute();
        return top ? qobject_cast<MessageDialog*>(top->page()) : nullptr;
    }
    QFuture<void> open() {
        return handleInstallConfig(nav, url, [this](const QString& u) { added << u; });
    }

    const QString url = QStringLiteral("https://sub.example.com/api?token=abc");
    QWidget window;
    Navigator* nav = nullptr;
    QStringList added;
};

TEST_F(InstallConfigDialogTest, ShowsTheTitleAndTheUrlStressedInThePrimaryColour) {
    auto done = open();
    settle();
    auto* d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->title(), QStringLiteral("Add Profile"));
    EXPECT_EQ(d->plainMessage(), QStringLiteral("Do you want to pass ") + url + QStringLiteral(" Create Profile"));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d->confirmButton()->text(), QStringLiteral("Confirm"));
    EXPECT_LE(d->messageView()->width(), MessageDialogStyle::contentWidth);

    // The URL with its blank on each side is primary; only the URL itself is
    // underlined, never the blanks around it.
    const QColor primary = currentTheme().colors.primary;
    // charFormat() describes the character before the cursor position, so selecting from i to i +
    // 1 reads character i. The text before the URL is 20 characters and the URL 37, so indices 20
    // to 56 are underlined and 19 to 57 are primary.
    QTextCursor cursor(d->messageView()->document());
    const QString text = d->plainMessage();
    const auto urlAt = text.indexOf(url);
    for (qsizetype i = 0; i < text.size(); ++i) {
        cursor.setPosition(int(i));
        cursor.setPosition(int(i + 1), QTextCursor::KeepAnchor);
        const auto format = cursor.charFormat();
        const bool inUrl = i >= urlAt - 1 && i < urlAt + url.size() + 1;
        EXPECT_EQ(format.fontUnderline(), i >= urlAt && i < urlAt + url.size()) << i;
        EXPECT_EQ(format.foreground().color() == primary, inUrl) << i;
    }
    // Selectable, not editable.
    EXPECT_TRUE(d->messageView()->isReadOnly());
    EXPECT_TRUE(d->messageView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    nav->pop();
    settle();
}

TEST_F(InstallConfigDialogTest, OnlyAConfirmImports) {
    struct Case {
        const char* name;
        std::function<void()> answer;
        QStringList expected;
    };
    // Each answer looks the dialog up when it runs, since none exists yet while this table is
    // being built.
    const std::vector<Case> cases = {
        {"confirm", [this] { QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton); }, {url}},
        {"cancel", [this] { QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton); }, {}},
        {"dismissed by the barrier",
         [this] {
             // The dialog's parent is the layer that takes the dismissing press. Sending the event
             // straight to it avoids depending on which widget lies under the point (5, 5).
             auto* layer = dialog()->parentWidget();
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), layer->mapToGlobal(QPointF(5, 5)),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(layer, &press);
         },
         {}},
        {"back", [this] { nav->maybePop(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        added.clear();
        auto done = open();
        settle();
        ASSERT_TRUE(dialog());
        c.answer();
        settle();
        // The future is awaited before `added` is read, so an import is not missed just because it
        // arrives late.
        ASSERT_TRUE(test::waitFor(done));
        EXPECT_EQ(added, c.expected);
        EXPECT_EQ(nav->routeCount(), 1);
    }
}

TEST_F(InstallConfigDialogTest, EachLinkOpensItsOwnDialog) {
    auto first = open();
    // The second link comes before the first dialog's transition has advanced. Three routes then
    // mean the base page plus two dialogs, and each click below answers whichever is on top.
    auto second = open();
    settle();
    EXPECT_EQ(nav->routeCount(), 3);
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(added, QStringList{url});
}

TEST_F(InstallConfigDialogTest, AMessageShowsNoTextCursorWhenItHasTheFocus) {
    for (const char* text : {"诊断日志已导出", "已是最新版本"}) {
        SCOPED_TRACE(text);
        auto answer = showMessageDialog(nav, new MessageDialog(QStringLiteral("提示"), {{QString::fromUtf8(text), false}},
                                                               {QStringLiteral("取消"), QStringLiteral("确定")}, false));
        settle();
        ASSERT_NE(dialog(), nullptr);
        QTextEdit* message = dialog()->messageView();
        // The unfocused picture is the baseline. Both focus events are sent directly, so the
        // comparison does not depend on the platform really giving the window focus.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(message, &out);
        const QImage unfocused = message->grab().toImage();
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(message, &in);
        EXPECT_EQ(message->grab().toImage(), unfocused) << "a caret was drawn after the message";
        // Still selectable, for copying.
        message->selectAll();
        EXPECT_EQ(message->textCursor().selectedText(), QString::fromUtf8(text));
        QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(test::waitFor(answer));
    }
}

TEST(MessageDialogTest, WithoutANavigatorTheAnswerIsNone) {
    QWidget lone;
    auto answer = showMessageDialog(&lone, new MessageDialog(QStringLiteral("t"), {{QStringLiteral("m"), false}},
                                                             {QStringLiteral("c"), QStringLiteral("o")}, false));
    // With no navigator above the widget there is nothing to show the dialog on, so the future
    // must be finished on return, without any event processing.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), std::nullopt);
}

}  // namespace
}  // namespace tessarin
