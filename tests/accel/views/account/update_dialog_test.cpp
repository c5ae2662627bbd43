// The update dialogs offscreen on a real navigator, and the controller
// opening (or refusing) the download address through them.
#include "accel/views/account/update_dialog.h"

#include "l10n/l10n.h"
#include "platform/recording_url_launcher.h"
#include "providers/container/state_container.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/manual_clock.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/text_button.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The result already says that an update exists, so the tests vary only the force flag, the notes
// and the address. Empty notes give a dialog without a notes box.
UpdateCheckResult update(bool force, std::string notes = {}, std::string url = "https://dl.example.com/app.exe") {
    UpdateCheckResult r;
    r.hasUpdate = true;
    r.forceUpdate = force;
    r.latestVersion = "2.3.0";
    r.notes = std::move(notes);
    r.downloadUrl = std::move(url);
    return r;
}

class UpdateDialogTest : public test::ManualClockTest {
protected:
    // The localizations must be loaded before a dialog is built, since the tests compare its texts
    // with currentAppLocalizations(). Some expected texts are Chinese literals all the same,
    // because they do not follow the loaded locale.
    UpdateDialogTest() {
        EXPECT_TRUE(test::waitFor(AppLocalizations::load(Locale("en"))));
        window.resize(480, 600);
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(480, 600);
        window.show();
    }
    // Routes move on the manual clock, so a dialog finishes opening or closing only once a test
    // has advanced it.
    void settle() { advance(1000ms); }
    // Sends only the press, straight to w and with no release after it; the point is in w's own
    // coordinates.
    static void press(QWidget* w, QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    template <typename T>
    T* top() const {
        // Null both when there is no route and when the top page is of another type, so a test
        // asserts on the pointer before it uses the dialog.
        return nav->topRoute() ? qobject_cast<T*>(nav->topRoute()->page()) : nullptr;
    }

    QWidget window;
    Navigator* nav = nullptr;
};

TEST_F(UpdateDialogTest, AForcedUpdateOffersOnlyTheDownloadAndIgnoresTapsOutside) {
    auto answer = showUpdateDialog(nav, update(true, "Faster start."));
    settle();
    auto* dialog = top<UpdateDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("需要更新"));
    EXPECT_EQ(dialog->versionText(), QStringLiteral("v2.3.0"));
    EXPECT_EQ(dialog->cancelButton(), nullptr);
    ASSERT_NE(dialog->downloadButton(), nullptr);
    EXPECT_EQ(dialog->downloadButton()->role(), ButtonRole::filled);
    EXPECT_EQ(dialog->downloadButton()->text(), currentAppLocalizations().goDownload());

    // The dialog sits inside its parent, away from the corner, so a point 2 pixels in from there
    // is outside the dialog.
    press(dialog->parentWidget(), {2, 2});
    settle();
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(top<UpdateDialog>(), dialog);
    // A back request (Escape, Alt+Left, the shell's back) is refused too.
    nav->maybePop();
    settle();
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(top<UpdateDialog>(), dialog);

    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), std::optional<bool>(true));
}

// The answer has three values: true for the download, false for cancel, and nullopt when the
// dialog is dismissed without a choice.
TEST_F(UpdateDialogTest, AnOrdinaryUpdateCancelsAndDismisses) {
    struct Case {
        const char* name;
        bool tapOutside;
        std::optional<bool> expected;
    };
    for (const auto& c : {Case{"cancel", false, false}, Case{"outside", true, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auto answer = showUpdateDialog(nav, update(false));
        settle();
        auto* dialog = top<UpdateDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), currentAppLocalizations().discoverNewVersion());
        ASSERT_NE(dialog->cancelButton(), nullptr);
        EXPECT_EQ(dialog->notesView(), nullptr) << "no notes, no notes box";
        if (c.tapOutside) press(dialog->parentWidget(), {2, 2});
        else QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), c.expected);
    }
}

TEST_F(UpdateDialogTest, LongNotesScrollInsideTheirBox) {
    std::string notes;
    // Forty lines are taller than notesMaxHeight, so the box stops growing there and its scroll
    // bar gets a range above 0.
    for (int i = 1; i <= 40; ++i) notes += "Change number " + std::to_string(i) + "\n";
    auto answer = showUpdateDialog(nav, update(false, notes));
    settle();
    auto* dialog = top<UpdateDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->notesView(), nullptr);
    EXPECT_EQ(dialog->notesView()->height(), UpdateDialogStyle::notesMaxHeight);
    EXPECT_GT(dialog->notesView()->verticalScrollBar()->maximum(), 0);
    // geometry() is relative to the parent widget, so this comparison relies on the box and the
    // button having the same one.
    EXPECT_LE(dialog->notesView()->geometry().bottom(), dialog->cancelButton()->geometry().top());
    EXPECT_TRUE(dialog->notesView()->isReadOnly());
}

TEST_F(UpdateDialogTest, TheResultDialogSaysUpToDateOrTheError) {
    for (bool error : {false, true}) {
        SCOPED_TRACE(error);
        auto closed = showUpdateResultDialog(nav, error);
        settle();
        auto* dialog = top<MessageDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), currentAppLocalizations().checkUpdate());
        EXPECT_EQ(dialog->plainMessage(),
                  error ? currentAppLocalizations().checkUpdateError() : QStringLiteral("已是最新版本"));
        EXPECT_EQ(dialog->cancelButton(), nullptr);
        EXPECT_EQ(dialog->confirmButton()->text(), currentAppLocalizations().confirm());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(closed.isFinished());
    }
}

TEST_F(UpdateDialogTest, WithoutAContextNothingIsShown) {
    // No settle() is needed: without a navigator to show the dialog on, the future is already
    // finished when the call returns.
    auto answer = showUpdateDialog(nullptr, update(true));
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), std::nullopt);
    QWidget loose;
    EXPECT_TRUE(showUpdateResultDialog(&loose, true).isFinished());
    // The one route is the page the fixture built the navigator with, so neither call pushed
    // anything.
    EXPECT_EQ(nav->routeCount(), 1);
}

TEST_F(UpdateDialogTest, TheDownloadButtonLaunchesOnlyASafeAddress) {
    StateContainer container;
    NavigatorUpdateDialogs dialogs([this]() -> QWidget* { return nav; });
    RecordingUrlLauncher launcher;
    std::vector<std::string> warnings;
    // Deps takes plain pointers, so the container, the dialogs and the launcher are declared
    // before the controller and outlive it.
    AccelController::Deps deps;
    deps.container = &container;
    deps.dialogs = &dialogs;
    deps.launcher = &launcher;
    deps.log = [&](LogLevel, const std::string& text) { warnings.push_back(text); };
    AccelController controller(deps);
    for (const std::string url : {"http://downloads.example.com/app.exe", "https://downloads.example.com/app.exe"}) {
        SCOPED_TRACE(url);
        launcher.opened.clear();
        auto handled = controller.checkUpdateResultHandle(update(true, {}, url));
        settle();
        auto* dialog = top<UpdateDialog>();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(test::waitFor(handled));
        // With position 0, rfind can match only at the very start: the https address gives 0, the
        // http one npos.
        const bool safe = url.rfind("https://", 0) == 0;
        EXPECT_EQ(launcher.opened.size(), safe ? 1u : 0u);
        // The list is not cleared between rounds, unlike launcher.opened. The http address comes
        // first and adds one line, the https address adds none, so the size is 1 after both. With
        // the order turned round, the first check would find 0.
        EXPECT_EQ(warnings.size(), 1u) << "the refusal is logged once";
    }
}

}  // namespace
}  // namespace tessarin
