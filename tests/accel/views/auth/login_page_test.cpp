/*
 * Covers the sign-in page and the small pieces shared by the account pages: input checks, refusal
 * texts, the outlined button and the notice. The pieces are called directly, while the page runs
 * on the fixture's navigator and server. A page test fills the form, submits it, waits for the
 * button to stop being busy and reads the banner, the fields or the recorded requests. What
 * follows a successful sign-in is a promise held by the fixture, so a test decides when the page
 * may consider itself done.
 */
#include "accel/api/api_response.h"
#include "accel/auth/auth_service.h"
#include "accel/views/auth/forgot_password_page.h"
#include "accel/views/auth/login_page.h"
#include "accel/views/auth/register_page.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "views/auth/auth_page_fixture.h"
#include "widgets/page_routes.h"
#include "widgets/theme.h"

#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// The calls run while the table is built, and an empty optional means the input is accepted.
// Blanks are text here: three of them get the bad address message and not the empty one, and "
// 1234" reaches the 8 characters. A confirmation is compared as typed, so one trailing blank is a
// mismatch.
TEST(AuthValidatorsTest, MessagesForEachKindOfInput) {
    struct Case {
        const char* what;
        std::optional<QString> got;
        std::optional<QString> expected;
    };
    const QString pw = QStringLiteral("请输入密码");
    const Case cases[] = {
        {"empty e-mail", AuthValidators::email(""), QStringLiteral("请输入邮箱")},
        {"blank e-mail", AuthValidators::email("   "), QStringLiteral("请输入有效的邮箱地址")},
        {"no @", AuthValidators::email("user.example.com"), QStringLiteral("请输入有效的邮箱地址")},
        {"any @", AuthValidators::email(" a@b "), std::nullopt},
        {"empty password", AuthValidators::password("", pw), pw},
        {"7 characters", AuthValidators::password("1234567", pw), QStringLiteral("密码至少8位")},
        {"8 characters", AuthValidators::password("12345678", pw), std::nullopt},
        {"blanks count", AuthValidators::password("    1234", pw), std::nullopt},
        {"empty confirmation", AuthValidators::confirmation("", "12345678", "请确认密码"), QStringLiteral("请确认密码")},
        {"mismatch", AuthValidators::confirmation("12345679", "12345678", "请确认密码"),
         QStringLiteral("两次输入的密码不一致")},
        {"trailing blank differs", AuthValidators::confirmation("12345678 ", "12345678", "x"),
         QStringLiteral("两次输入的密码不一致")},
        {"match", AuthValidators::confirmation("12345678", "12345678", "x"), std::nullopt},
        {"required blank passes", AuthValidators::required(" ", "m"), std::nullopt},
        {"required empty", AuthValidators::required("", "m"), QStringLiteral("m")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

class LoginPageTest : public test::AuthPageFixture {
protected:
    // The page gets a callback that counts its calls and returns the promise's future, which stays
    // open until the test finishes it.
    LoginPage* openLogin() {
        return push<LoginPage>(
            [this] {
                ++handedOver;
                return handOver.future();
            },
            environment());
    }
    int loginRequests() const {
        int n = 0;
        // Adds 1 for each match. Only the end of the path is compared, so a prefix in front of it
        // does not matter.
        for (const auto& r : server->requests()) n += r.path.endsWith("/passport/auth/login");
        return n;
    }
    int handedOver = 0;
    // There is one promise for the whole test: once it is finished, a later hand-over is complete
    // at once.
    QPromise<void> handOver;
};

TEST_F(LoginPageTest, ABlankFormShowsItsMessagesAndSendsNothing) {
    LoginPage* page = openLogin();
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("请输入邮箱"));
    EXPECT_EQ(page->passwordField()->errorText(), QStringLiteral("请输入密码"));
    // The second attempt has content that is still wrong, and goes through the Return key, so both
    // ways of submitting are shown to stop at the checks.
    type(page->emailField(), "nobody");
    type(page->passwordField(), "1234567");
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("请输入有效的邮箱地址"));
    EXPECT_EQ(page->passwordField()->errorText(), QStringLiteral("密码至少8位"));
    EXPECT_EQ(loginRequests(), 0);
}

TEST_F(LoginPageTest, EnterSignsInWithTheTrimmedAddressAndTheSpinnerStaysUntilTheHandOver) {
    LoginPage* page = openLogin();
    type(page->emailField(), QString::fromStdString("  " + demoEmail() + " "));
    type(page->passwordField(), QString::fromStdString(demoPassword()));
    // Started but not finished before the submit, so the page is given a future that is still
    // running.
    handOver.start();
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(page->loginButton()->isBusy());
    ASSERT_TRUE(test::waitUntil([&] { return handedOver == 1; }));
    EXPECT_TRUE(AuthService::isLoggedIn());
    const auto body = lastBody("/passport/auth/login");
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["email"], demoEmail());
    EXPECT_EQ((*body)["password"], demoPassword());
    EXPECT_EQ(captchaKeys.size(), 0u);
    // Still busy: the caller has not taken over yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->loginButton()->isBusy());
    handOver.finish();
    EXPECT_TRUE(test::waitUntil([&] { return !page->loginButton()->isBusy(); }));
}

TEST_F(LoginPageTest, ARefusalShowsThePanelsMessageUntilTheNextKeystroke) {
    LoginPage* page = openLogin();
    type(page->emailField(), QString::fromStdString(demoEmail()));
    type(page->passwordField(), "wrong-password");
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    // The button leaving its busy state marks the end of the attempt, whatever its result was.
    ASSERT_TRUE(test::waitUntil([&] { return !page->loginButton()->isBusy(); }));
    EXPECT_FALSE(page->errorBanner()->message().isEmpty());
    EXPECT_TRUE(page->errorBanner()->isVisibleTo(page));
    EXPECT_EQ(page->passwordField()->text(), "wrong-password");
    // Where the pointer is: the button the user just pressed.
    const auto buttonAt = [&] {
        // A layout handled in one round can ask its parent for another, so a few rounds are run
        // before the position is read. It is measured within the page, which makes it independent
        // of the window's place on the screen.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        return page->loginButton()->mapTo(page, QPoint(0, 0));
    };
    const QPoint pressed = buttonAt();
    // The key makes the password "wrong-passwordx", which is wrong as well, so the next press is
    // refused again.
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_X);
    EXPECT_TRUE(page->errorBanner()->message().isEmpty());
    EXPECT_FALSE(page->errorBanner()->isVisibleTo(page));
    // The form stays where it was: the banner's room outlasts it.
    EXPECT_EQ(buttonAt(), pressed);
    // The field begins right where the banner's area ends: a banner at 100 with a height of 48
    // puts the field at 148.
    EXPECT_EQ(page->emailField()->mapTo(page, QPoint(0, 0)).y(),
              page->errorBanner()->mapTo(page, QPoint(0, 0)).y() + page->errorBanner()->height());
    // The next refusal shows it in the same place.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->loginButton()->isBusy(); }));
    EXPECT_TRUE(page->errorBanner()->isVisibleTo(page));
    EXPECT_EQ(buttonAt(), pressed);
    EXPECT_EQ(handedOver, 0);
}

// A refusal is shown as plain words, as far as the banner shows them: an
// error page in HTML or a megabyte of text is no message to lay out.
TEST(AuthRefusalTextTest, ThePanelsMessageIsPlainTextCutToTheBanner) {
    // The second argument is the page's own wording, used when the panel's message leaves no words
    // to show.
    const auto refusal = [](std::string message) {
        ApiResponse response;
        response.message = std::move(message);
        return refusalText(response, "登录失败，请重试");
    };
    struct Case {
        const char* name;
        const char* message;
        const char* shown;
    };
    // The rows fix how markup is read: title, style and script contents vanish, a block or line
    // break separates words, and an inline tag does not, so "H<b>ell</b>o" stays one word.
    // Entities are decoded and runs of blanks become one.
    const std::vector<Case> cases = {
        {"plain words stay", "邮箱或密码错误", "邮箱或密码错误"},
        {"an error page reads as its words",
         "<html><head><title>502</title><style>h1{color:red}</style></head><body><h1>502 Bad Gateway</h1><hr>"
         "<center>nginx</center><script>alert(1)</script></body></html>",
         "502 Bad Gateway nginx"},
        {"markup and entities", "<b>Too many</b> attempts &amp; <i>try</i>\n\n later", "Too many attempts & try later"},
        {"inline tags keep a word whole", "H<b>ell</b>o<br>world", "Hello world"},
        {"only markup is no message", "<p> </p>", "登录失败，请重试"},
        {"no message", "", "登录失败，请重试"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.message), QString::fromUtf8(c.shown)) << c.name;

    // 1 << 20 is 1,048,576 characters. The result has the permitted number plus one, and that one
    // is the cut mark.
    const QString long1 = refusal(std::string(std::size_t(1) << 20, 'x'));
    EXPECT_EQ(long1.size(), kRefusalCharacters + 1);
    EXPECT_TRUE(long1.endsWith(QChar(kCutMark)));
    std::string page = "<html><body>";
    while (page.size() < (std::size_t(1) << 20)) page += "<p>word <b>word</b></p>";
    const QString long2 = refusal(page);
    // Only an upper bound, as the exact length depends on where the cut falls among the words.
    EXPECT_LE(long2.size(), kRefusalCharacters + 1);
    EXPECT_TRUE(long2.startsWith(QStringLiteral("word word word")));
    EXPECT_TRUE(long2.endsWith(QChar(kCutMark)));
    // Nothing but tags as far as the reading goes, the last one halved by
    // the cut: no words, so the page's own message.
    for (const char* tag : {"<div class=\"x\">", "<table><tr><td>", "<span>"}) {
        std::string tags;
        while (tags.size() < 100'000) tags += tag;
        // The real words come after 100,000 characters of tags. Getting the fallback shows that
        // the reading stops before them.
        EXPECT_EQ(refusal(tags + "words"), QStringLiteral("登录失败，请重试")) << tag;
    }
}

// "创建新账户" and the other outlined pills must read on the page in both
// appearances: the label as text, the outline as an edge.
TEST(AuthSecondaryButtonTest, LabelAndOutlineStandOutFromThePage) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        // The source is set for the whole process and reset after the loop. The checks in between
        // are EXPECTs, so a failure cannot skip that reset.
        AppColors::setBrightnessSource([brightness] { return brightness; });
        AuthSecondaryButton button(QStringLiteral("创建新账户"), false);
        button.resize(360, button.height());
        const QColor page = AppColors::pageBg();
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(page);
        // DrawChildren alone leaves out the window background, so the page colour filled in before
        // stays visible wherever the button paints nothing.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Starts at 1, the ratio of a colour with itself, and keeps the strongest pixel, since the
        // softened edges of letters are weaker. The 40 pixels left out on each side keep the
        // outline out: at a width of 360, columns 40 to 319 count.
        double label = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 40; x < image.width() - 40; ++x)
                label = std::max(label, contrastRatio(image.pixelColor(x, y), page));
        double edge = 1;
        // Takes the first 5 columns at half height, where the left edge runs and no label does.
        for (int x = 0; x < 5; ++x) edge = std::max(edge, contrastRatio(image.pixelColor(x, image.height() / 2), page));
        EXPECT_GE(label, 4.5);
        EXPECT_GE(edge, 1.35);
    }
    AppColors::setBrightnessSource(nullptr);
}

TEST_F(LoginPageTest, EachAccountPageStartsWithTheKeyboardInItsEmailField) {
    // The window's own focus widget is asked, which is known even when the window is not the
    // active one on the desktop.
    const auto focusedEdit = [this] { return window->navigator->window()->focusWidget(); };
    LoginPage* page = openLogin();
    EXPECT_EQ(focusedEdit(), page->emailField()->lineEdit());

    QTest::mouseClick(page->forgotButton(), Qt::LeftButton);
    // Gives the page change time to finish on the window's clock before the focus is read.
    window->advance(std::chrono::milliseconds(400));
    auto* reset = qobject_cast<ForgotPasswordPage*>(window->navigator->topRoute()->page());
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(focusedEdit(), reset->emailField()->lineEdit());
    window->navigator->pop();
    window->advance(std::chrono::milliseconds(400));

    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    auto* registration = qobject_cast<RegisterPage*>(window->navigator->topRoute()->page());
    ASSERT_NE(registration, nullptr);
    // The registration page loads its settings first, so its focus is read only after that.
    ASSERT_TRUE(test::waitUntil([&] { return !registration->isLoadingSettings(); }));
    EXPECT_EQ(focusedEdit(), registration->emailField()->lineEdit());

    // Outside a navigator (the start screen hosts the sign-in page), a
    // focusable widget ahead of the page does not take the keyboard.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->addWidget(new QPushButton(QStringLiteral("ahead")));
    auto* hosted = new LoginPage({}, environment());
    // The layout makes the page a child of host, which deletes it at the end of the test.
    column->addWidget(hosted);
    host.show();
    EXPECT_EQ(host.focusWidget(), hosted->emailField()->lineEdit());
}

TEST_F(LoginPageTest, TapsWhileBusyAreIgnoredButTheLinksStillWork) {
    LoginPage* page = openLogin();
    hold("/passport/auth/login");
    type(page->emailField(), QString::fromStdString(demoEmail()));
    type(page->passwordField(), QString::fromStdString(demoPassword()));
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount("/passport/auth/login") == 1; }));
    // Both a second click and the Return key are tried while the first request is held; the count
    // of 1 shows that neither sent another.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTest::keyClick(page->passwordField()->lineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(loginRequests(), 1);

    QTest::mouseClick(page->forgotButton(), Qt::LeftButton);
    window->advance(std::chrono::milliseconds(400));
    EXPECT_NE(qobject_cast<ForgotPasswordPage*>(window->navigator->topRoute()->page()), nullptr);
    window->navigator->pop();
    window->advance(std::chrono::milliseconds(400));
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    window->advance(std::chrono::milliseconds(400));
    EXPECT_NE(qobject_cast<RegisterPage*>(window->navigator->topRoute()->page()), nullptr);
    server->releaseHeld("/passport/auth/login");
    // Finished in advance, so the hand-over is complete the moment the page asks for it. The count
    // below shows that it still asks, although another page now covers it.
    handOver.start();
    handOver.finish();
    EXPECT_TRUE(test::waitUntil([&] { return handedOver == 1; }));
}

TEST_F(LoginPageTest, WithoutAPanelAddressTheBannerNamesTheMissingBase) {
    // Done before the page opens. The address and password typed below pass the field checks, so
    // the error can only come from the missing base.
    AppConfigService::resetForTest(AppConfig{});
    LoginPage* page = openLogin();
    type(page->emailField(), "a@b.test");
    type(page->passwordField(), "12345678");
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->loginButton()->isBusy(); }));
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("登录出错: Exception: API 基础地址未配置"));
}

// Uses a plain window with two buttons: "low" covers the rows 540 to 587, just where a notice at
// the bottom would lie, and "high" is well out of its way.
TEST(AuthNotice, SitsAtTheBottomUnlessThatCoversTheButtonJustPressed) {
    ManualScheduler scheduler;
    QWidget window;
    window.resize(480, 600);
    auto* low = new QPushButton(QStringLiteral("low"), &window);
    low->setGeometry(40, 540, 400, 48);
    auto* high = new QPushButton(QStringLiteral("high"), &window);
    high->setGeometry(40, 100, 400, 48);
    window.show();
    const auto noticeOver = [&](QWidget* pressed) {
        showAuthNotice(pressed, QStringLiteral("验证码已发送"), scheduler);
        // The scheduler is never advanced, so the first notice may still be there on the second
        // call; the last child found is the newest. With no notice the empty rectangle has a
        // bottom of -1 and fails the checks.
        const QList<QWidget*> notices = window.findChildren<QWidget*>(QStringLiteral("authNotice"));
        return notices.isEmpty() ? QRect() : notices.back()->geometry();
    };
    const QRect forHigh = noticeOver(high);
    // QRect::bottom() is the last row inside the rectangle, so a margin of 16 in a height of 600
    // gives 583.
    EXPECT_EQ(forHigh.bottom(), 600 - 16 - 1);
    const QRect forLow = noticeOver(low);
    EXPECT_FALSE(forLow.intersects(low->geometry()));
    // Not overlapping would also allow a place below the button, so the notice is required to lie
    // above it.
    EXPECT_LT(forLow.bottom(), low->geometry().top());
    EXPECT_GE(forLow.top(), 16);
}

}  // namespace
}  // namespace tessarin
