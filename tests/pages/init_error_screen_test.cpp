/*
 * Builds the error screen from an error and a stack trace, then checks what its labels show, what
 * its copy button writes and how it behaves when the text is long. The clipboard and the scheduler
 * are test doubles handed to the screen: one stores the written texts, the other moves time when a
 * test advances it. Both live in the fixture, so they outlive the screen, which is a local of the
 * test body.
 */
#include "pages/init_error_screen.h"
#include "platform/clipboard.h"
#include "widgets/fab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class RecordingClipboard final : public Clipboard {
public:
    // Appends instead of replacing, so a test can count the writes and compare an earlier one with
    // a later one; back() is the latest.
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

class InitErrorScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<InitErrorScreen> make(const QString& error, const QString& trace) {
        auto screen = std::make_unique<InitErrorScreen>(error, trace, nullptr, &clipboard, &scheduler);
        screen->resize(500, 400);
        screen->show();
        // The show and resize events have to be handled here, since tests read the scroll range
        // and the button's geometry right after make() returns.
        QApplication::processEvents();
        return screen;
    }
    QString shown(const InitErrorScreen& screen, const char* name) {
        // The lookup result is dereferenced unchecked, so name must be the object name of an
        // existing QLabel under the screen.
        return screen.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }

    RecordingClipboard clipboard;
    ManualScheduler scheduler;
};

TEST_F(InitErrorScreenTest, CopiesTheExactTextAndShowsASnackBarForTwoSecondsPerPress) {
    auto screen = make(QStringLiteral("StateError: no state"), QStringLiteral("#0 main (main.cpp:12)\n#1 start"));
    EXPECT_EQ(shown(*screen, "errorText"), QStringLiteral("StateError: no state"));
    screen->copyButton()->click();
    ASSERT_EQ(clipboard.texts.size(), 1u);
    EXPECT_EQ(clipboard.texts[0], QStringLiteral("=== ERROR ===\nStateError: no state\n\n=== STACK TRACE ===\n"
                                                 "#0 main (main.cpp:12)\n#1 start"));
    EXPECT_TRUE(screen->isSnackBarShown());
    screen->copyButton()->click();  // a second press: same text, its own snack bar after the first
    EXPECT_EQ(clipboard.texts[1], clipboard.texts[0]);
    EXPECT_EQ(screen->queuedSnackBars(), 1);
    // The second snack bar starts when the first one ends: it comes up at 2000 ms, is still there
    // at 3999 and is gone at 4000. The queue counts just the waiting bars, so it drops to 0 as the
    // second appears.
    scheduler.advance(2000ms);
    EXPECT_TRUE(screen->isSnackBarShown());
    EXPECT_EQ(screen->queuedSnackBars(), 0);
    scheduler.advance(1999ms);
    EXPECT_TRUE(screen->isSnackBarShown());
    scheduler.advance(1ms);
    EXPECT_FALSE(screen->isSnackBarShown());
}

TEST_F(InitErrorScreenTest, AnEmptyStackStillHasItsSection) {
    auto screen = make(QStringLiteral("boom"), QString());
    EXPECT_TRUE(shown(*screen, "stackText").isEmpty());
    bool heading = false;
    for (auto* label : screen->findChildren<QLabel*>()) heading |= label->text() == QStringLiteral("Stack Trace:");
    EXPECT_TRUE(heading);
    screen->copyDetails();
    EXPECT_EQ(clipboard.texts.back(), QStringLiteral("=== ERROR ===\nboom\n\n=== STACK TRACE ===\n"));
}

TEST_F(InitErrorScreenTest, SecretsAreMaskedOnScreenAndOnTheClipboard) {
    const QString token = QStringLiteral("tk_9f8e7d6c5b4a39281706");
    const QString password = QStringLiteral("hunter2secret");
    const QString error = QStringLiteral("Profile fetch failed: https://sub.example.com/api?token=%1 (password: %2)")
                              .arg(token, password);
    const QString trace = QStringLiteral("#0 fetch https://sub.example.com/api?token=%1\n#1 login password: %2")
                              .arg(token, password);
    auto screen = make(error, trace);
    screen->copyDetails();
    for (const QString& text : {shown(*screen, "errorText"), shown(*screen, "stackText"), clipboard.texts.back()}) {
        EXPECT_FALSE(text.contains(token)) << text.toStdString();
        // Dropping the first five of the token's 23 characters catches a mask that hides a short
        // prefix and leaves the remaining 18 readable.
        EXPECT_FALSE(text.contains(token.mid(5))) << text.toStdString();
        EXPECT_FALSE(text.contains(password)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("sub.example.com"))) << text.toStdString();
    }
}

TEST_F(InitErrorScreenTest, ALongErrorScrollsAndTheButtonStaysInReach) {
    QString error;
    // Two hundred lines cannot fit in the 400 pixel high screen, so the scroll bar must get a
    // range above 0.
    for (int i = 0; i < 200; ++i) error += QStringLiteral("line %1\n").arg(i);
    auto screen = make(error, QStringLiteral("trace"));
    EXPECT_GT(screen->scrollArea()->verticalScrollBar()->maximum(), 0);
    const QRect button = screen->copyButton()->geometry();
    EXPECT_TRUE(screen->rect().contains(button));
    EXPECT_TRUE(screen->copyButton()->isExtended());
}

}  // namespace
}  // namespace tessarin
