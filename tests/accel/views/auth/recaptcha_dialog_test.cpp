/*
 * Drives the captcha dialog with a recording launcher in place of the system browser and plays the
 * browser's part itself over loopback HTTP. open() shows the dialog, the test takes the opened
 * address from the launcher, and callback() posts to the server behind it. The outcome comes back
 * through the future that await() reads. The dialog pointer belongs to the latest opening, so a
 * test has to call open() before it touches the dialog.
 */
#include "accel/captcha/captcha_server.h"
#include "accel/views/auth/recaptcha_dialog.h"
#include "platform/recording_url_launcher.h"
#include "views/view_test_support.h"
#include "widgets/text_button.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tessarin {
namespace {

using test::Browser;
using test::HttpAnswer;
using test::waitFor;

class RecaptchaDialogTest : public ::testing::Test {
protected:
    // Nothing needs to listen at the script host given here, as these tests load the page but
    // never the script it names.
    QFuture<RecaptchaResult> open(const std::string& siteKey = "site-key") {
        RecaptchaDialogOptions options;
        options.launcher = &launcher;
        options.scriptHost = "http://127.0.0.1:9";
        auto future = showRecaptchaDialog(window.home, siteKey, options);
        window.advance(std::chrono::milliseconds(400));
        dialog = qobject_cast<RecaptchaDialog*>(window.navigator->topRoute()->page());
        return future;
    }
    // result() blocks on an unfinished future, so a timeout is recorded as a failure and answered
    // with a default result instead of hanging the run.
    RecaptchaResult await(QFuture<RecaptchaResult> future) {
        if (!waitFor(future)) {
            ADD_FAILURE() << "the dialog gave no answer";
            return {};
        }
        return future.result();
    }
    // As the served page posts it, nonce included.
    HttpAnswer callback(const QUrl& page, const QByteArray& body) {
        // Only the path is replaced, so the port and the query of the opened address carry over to
        // the post.
        QUrl target = page;
        target.setPath(QStringLiteral("/callback"));
        return browser.send("POST", target, "application/x-www-form-urlencoded", body);
    }

    test::NavigatorWindow window;
    RecordingUrlLauncher launcher;
    Browser browser;
    RecaptchaDialog* dialog = nullptr;
};

TEST_F(RecaptchaDialogTest, TheBrowserGetsThePageAndTheFirstTokenClosesTheDialog) {
    auto result = open("key-one");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isWaiting());
    ASSERT_EQ(launcher.opened.size(), 1u);
    const QUrl page = launcher.opened[0];
    EXPECT_EQ(page.host(), "127.0.0.1");
    EXPECT_TRUE(page.query().startsWith("s="));
    // Read while the dialog is open, because the last check needs the number after the server has
    // gone.
    const quint16 port = dialog->server()->port();
    EXPECT_EQ(page.port(), port);

    const HttpAnswer served = browser.send("GET", page);
    EXPECT_EQ(served.status, 200);
    EXPECT_TRUE(served.body.contains("http://127.0.0.1:" + QByteArray::number(port) + "/callback"));
    EXPECT_TRUE(served.body.contains("\"key-one\""));

    // An empty token changes nothing; a percent-escaped one closes the dialog.
    EXPECT_EQ(callback(page, "token=").status, 200);
    EXPECT_FALSE(result.isFinished());
    // In form encoding %2B is a plus, a bare + is a space and %3D is an equals sign, so the dialog
    // must answer "a+b c=".
    EXPECT_EQ(callback(page, "token=a%2Bb+c%3D").status, 200);
    EXPECT_EQ(await(result), RecaptchaResult::fromToken("a+b c="));
    window.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window.navigator->routeCount(), 1);
    EXPECT_FALSE(test::portAnswers(port));
}

TEST_F(RecaptchaDialogTest, EachOpeningBindsItsOwnServer) {
    auto first = open();
    const quint16 firstPort = dialog->server()->port();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(await(first).isCancelled());
    window.advance(std::chrono::milliseconds(400));
    auto second = open();
    EXPECT_NE(dialog->server()->port(), 0);
    // Whole addresses are compared, so the nonce counts as well as the port.
    EXPECT_NE(launcher.opened[1], launcher.opened[0]);
    EXPECT_FALSE(test::portAnswers(firstPort));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(await(second).isCancelled());
}

TEST_F(RecaptchaDialogTest, CancelAndEveryOtherCloseAnswerTheCancelFailureAndCloseThePortAtOnce) {
    // "取消".
    auto cancelled = open();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    const RecaptchaResult answer = await(cancelled);
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.error, "用户取消验证");

    // A tap beside the dialog does not close it; a close from outside does,
    // and the port is shut before the answer is even read.
    window.advance(std::chrono::milliseconds(400));
    auto popped = open();
    const quint16 port = dialog->server()->port();
    // Kept for the late post at the end, where status 0 means that no HTTP answer came back.
    const QUrl page = launcher.opened.back();
    QTest::mouseClick(window.navigator.get(), Qt::LeftButton, {}, QPoint(5, 5));
    window.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window.navigator->routeCount(), 2);
    EXPECT_FALSE(popped.isFinished());
    window.navigator->pop();
    // No time is advanced between the pop and this check, so the port has to shut within pop()
    // itself.
    EXPECT_FALSE(test::portAnswers(port));
    EXPECT_TRUE(await(popped).isCancelled());
    // A token the browser posts afterwards reaches nothing.
    EXPECT_EQ(callback(page, "token=late").status, 0);
}

TEST_F(RecaptchaDialogTest, ABrowserThatCannotOpenShowsTheErrorAndKeepsTheServer) {
    // Has to be set before open(), which is when the dialog calls the launcher.
    launcher.result = false;
    auto result = open();
    EXPECT_FALSE(dialog->isWaiting());
    EXPECT_EQ(dialog->errorText(), "无法打开浏览器");
    const quint16 port = dialog->server()->port();
    EXPECT_TRUE(test::portAnswers(port));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(await(result).isCancelled());
}

TEST_F(RecaptchaDialogTest, WithoutANavigatorTheAnswerIsTheCancelFailure) {
    QWidget loose;
    auto result = showRecaptchaDialog(&loose, "k", {});
    // Asserted before result() is read, since nothing here would finish a pending future and the
    // read would block.
    ASSERT_TRUE(result.isFinished());
    EXPECT_TRUE(result.result().isCancelled());
}

}  // namespace
}  // namespace tessarin
