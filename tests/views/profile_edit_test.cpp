// The add sheet and the edit page against the real core and the panel's
// subscriptions: what is stored, when, and what keeps a page open.
#include "profile_views_fixture.h"

#include "pages/editor_page.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "widgets/code_editor.h"
#include "widgets/dialog_field.h"
#include "widgets/page_routes.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Tests in this class work on raw page pointers, so a pointer from openEdit() or topEditor() is
// for use while its route is still on the navigator. Whether a page is open is read from routes()
// or from what topEditor() returns, not by asking the page itself.
class ProfileEditTest : public test::ProfileViewsTest {
protected:
    // The edit page pushed over the window's first page.
    EditProfileView* openEdit(const Profile& profile) {
        // The window is created on the first call and reused afterwards, so a test may call
        // openEdit() twice and still count routes on the same navigator.
        auto& w = shown();
        auto* view = new EditProfileView(*container, profile, EditProfileDeps{&scheduler});
        (void)w.navigator->push<QVariant>(std::make_unique<CommonRoute>(view));
        // Advancing by zero lets the pushed route settle in without using up any time that a timer
        // on the page might be waiting for.
        w.advance(0ms);
        return view;
    }
    // 1 means that just the window's first page is left, 2 that an edit page lies over it. Without
    // a window the count is 0.
    int routes() const { return window ? window->navigator->routeCount() : 0; }
    // Null means either that there is no window or that the top page is of another type. Tests
    // compare the result with a pointer taken earlier to tell whether the same editor is still on
    // top.
    EditorPage* topEditor() const {
        return window ? qobject_cast<EditorPage*>(window->navigator->topRoute()->page()) : nullptr;
    }
};

// The validator returns a message for a refused text and nullopt for an accepted one. Having a
// scheme is not enough: the file: and javascript: rows are refused like the row without a scheme,
// while https and ftp pass, query included.
TEST_F(ProfileEditTest, TheUrlDialogRefusesWhatIsNoUrlAndPassesTheRestAsTyped) {
    const struct {
        const char* text;
        std::optional<QString> message;
    } cases[] = {
        {"", QStringLiteral("cannot be empty")},
        {"example.com/sub", QStringLiteral("must be a url")},
        {"file:///etc/passwd", QStringLiteral("must be a url")},
        {"javascript:alert(1)", QStringLiteral("must be a url")},
        {"https://example.com/sub?token=a&b=c", std::nullopt},
        {"ftp://files.example.com/p.yaml?x=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AddProfileView::validateUrl(QString::fromUtf8(c.text)), c.message) << c.text;
}

TEST_F(ProfileEditTest, AUrlAddStoresAProfileOnlyOnceTheCoreAcceptedIt) {
    connectCore();
    AddProfileView view(*container);
    const std::string url = subscriptionUrl();
    run(view.addFromUrl(QString::fromStdString(url)));
    drain();
    // Two, because the base fixture already holds a profile with id 1.
    ASSERT_EQ(listed().size(), 2u);
    // The place of the new profile in the list is not assumed; it is found by its URL.
    const Profile added = listed().front().url == url ? listed().front() : listed().back();
    EXPECT_EQ(added.url, url);
    EXPECT_FALSE(profileFile(added.id).isEmpty());

    // A body the core refuses stores nothing and says why.
    panel::RouteScript broken;
    // Status 200 makes the download itself succeed, so the refusal has to come from the check of
    // the body.
    broken.status = 200;
    broken.body = QByteArray(kInvalid);
    broken.contentType = "text/yaml";
    panelServer->script(QStringLiteral("/sub/<arg>"), broken);
    // The extra query makes this URL differ from the stored one, so an unchanged count cannot come
    // from the address being known already.
    run(view.addFromUrl(QString::fromStdString(url + "?again")));
    drain();
    EXPECT_EQ(listed().size(), 2u);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().title, std::optional<std::string>("Add Profile"));
}

TEST_F(ProfileEditTest, TheFormsValidatorsTellWhatIsWrong) {
    const auto none = std::optional<QString>();
    EXPECT_EQ(EditProfileView::validateName(""), QStringLiteral("Please input the profile name"));
    EXPECT_EQ(EditProfileView::validateName("mine"), none);
    EXPECT_EQ(EditProfileView::validateUrl(""), QStringLiteral("Please input the profile URL"));
    EXPECT_EQ(EditProfileView::validateUrl("no url"), QStringLiteral("Please input a valid profile URL"));
    EXPECT_EQ(EditProfileView::validateUrl("https://example.com/s"), none);
    // The accepted interval is a whole number of minutes above zero. Zero, a negative number, a
    // fraction and plain text share this message, while an empty field has its own.
    const QString invalid = QStringLiteral("Please input a valid interval time format");
    const struct {
        const char* text;
        std::optional<QString> message;
    } intervals[] = {
        {"90", none}, {"1440", none}, {"", QStringLiteral("Please enter the auto update interval time")},
        {"0", invalid}, {"-5", invalid}, {"1.5", invalid}, {"abc", invalid},
    };
    for (const auto& c : intervals) EXPECT_EQ(EditProfileView::validateInterval(c.text), c.message) << c.text;
}

TEST_F(ProfileEditTest, TheFormOpensWithTheStoredValuesAndSavesTheInterval) {
    // Id 2 keeps clear of the base fixture's profile 1, which stays in the list.
    const Profile stored = urlProfile(2, subscriptionUrl(), "mine");
    profiles().put(stored);
    drain();
    auto* view = openEdit(stored);
    EXPECT_EQ(view->nameField()->text(), "mine");
    EXPECT_EQ(view->urlField()->text(), QString::fromStdString(stored.url));
    EXPECT_EQ(view->intervalField()->text(), "1440");  // a day, in minutes
    view->intervalField()->setText("90");
    // connectCore() is not called in this test, so a save that changes just the interval has to
    // work without a connected core.
    run(view->handleConfirm());
    drain();
    EXPECT_EQ(getProfile(listed(), 2)->autoUpdateDuration, std::chrono::minutes(90));
    EXPECT_EQ(routes(), 1);  // closed

    // An empty name is refused and nothing is stored.
    Profile unnamed = stored;
    // Just the copy given to the page loses its label; the stored profile keeps "mine".
    unnamed.label.clear();
    auto* again = openEdit(unnamed);
    EXPECT_EQ(again->nameField()->text(), "");
    run(again->handleConfirm());
    EXPECT_EQ(again->nameField()->error(), std::optional<QString>("Please input the profile name"));
    EXPECT_EQ(routes(), 2);  // still open
}

TEST_F(ProfileEditTest, ANameOnlySaveStoresAtOnceWithoutADownload) {
    connectCore();
    const Profile stored = urlProfile(2, subscriptionUrl(), "before");
    profiles().put(stored);
    writeProfileFile(2, kValid);
    drain();
    auto* view = openEdit(stored);
    view->nameField()->setText("after");
    // Forgets earlier requests, so that the count below covers what the save itself causes.
    panelServer->clearRequests();
    run(view->handleConfirm());
    // 500 ms is well past the 300 ms a changed URL waits before its download, so a fetch started
    // by mistake would have reached the panel by now.
    settle(500ms);
    EXPECT_EQ(getProfile(listed(), 2)->label, "after");
    EXPECT_EQ(subscriptionFetches(), 0);
    EXPECT_EQ(profileFile(2), QByteArray(kValid));
}

TEST_F(ProfileEditTest, ANewUrlIsStoredOnlyWithContentThatCameFromIt) {
    connectCore();
    const std::string good = subscriptionUrl();
    const Profile stored = urlProfile(2, good, "sub");
    profiles().put(stored);
    writeProfileFile(2, kValid);
    drain();

    // A URL whose download fails: the old URL and file stay, the error shows.
    auto* view = openEdit(stored);
    view->urlField()->setText(QString::fromStdString(missingUrl()));
    run(view->handleConfirm());
    EXPECT_EQ(routes(), 1);  // the page closes at once
    // run() has already moved the clock by at least 10 ms, so 250 ms more leaves a margin below
    // the 300 ms delay. Raising this number could let the download start.
    settle(250ms);
    EXPECT_EQ(subscriptionFetches(), 0);  // nothing before 300 ms
    // Emptied so that the wait below ends on the download's failure and not on an older notice.
    notices.clear();
    // The delay runs on the manual clock but the request takes real time, so the loop keeps moving
    // the one while polling for the other.
    EXPECT_TRUE(test::waitUntil([&] {
        settle(10ms);
        return !notices.empty();
    }));
    EXPECT_EQ(getProfile(listed(), 2)->url, good);
    EXPECT_EQ(profileFile(2), QByteArray(kValid));

    // A URL that downloads: stored together with its content.
    const std::string other = good + "?size=2";
    auto* second = openEdit(*getProfile(listed(), 2));
    second->urlField()->setText(QString::fromStdString(other));
    run(second->handleConfirm());
    EXPECT_TRUE(test::waitUntil([&] {
        settle(10ms);
        return getProfile(listed(), 2)->url == other;
    }));
    // No further wait is needed here: the URL and its content belong together, so once the new URL
    // is visible the file must already have been replaced.
    EXPECT_NE(profileFile(2), QByteArray(kValid));
}

TEST_F(ProfileEditTest, TheEditorClosesOnlyWithATextTheCoreAccepts) {
    connectCore();
    Profile file = Profile::normal("local");
    file.id = 3;
    profiles().put(file);
    writeProfileFile(3, kValid);
    drain();
    auto* view = openEdit(file);
    // This future stays open as long as the editor does, so it is kept and not passed to run()
    // here, which would wait for an editor that nobody closes. It is run further down, after the
    // accepted text has closed the editor.
    auto edited = view->editProfileFile();
    window->advance(0ms);
    EditorPage* editor = topEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString::fromUtf8(kValid));

    // False means that the editor has to stay; the text is then not handed to the edit page
    // either, as newFileContent() shows.
    EXPECT_FALSE(run(view->handleSaveEdit(editor, kInvalid)));
    ASSERT_EQ(dialogs.size(), 1u);  // the core's objection
    EXPECT_FALSE(dialogs.back().message.empty());
    EXPECT_EQ(topEditor(), editor);
    EXPECT_FALSE(view->newFileContent());

    // Back after a change: "cache the changes?" confirmed runs the same check.
    answers.push_back(true);
    EXPECT_FALSE(run(view->handleEditorPop(editor, kInvalid)));
    // Index 1 and not back(): dialog 0 is the first objection, and the check that follows the
    // question can add another dialog after it.
    EXPECT_EQ(dialogs.at(1).message, "Do you want to cache the changes?");
    // Gives a wrongly started pop time to happen before the top page is compared.
    settle(100ms);
    EXPECT_EQ(topEditor(), editor);

    // The added comment line keeps the text valid but different from the file on disk, so the last
    // comparison can tell the new content from the old.
    const QString accepted = QString::fromUtf8(kValid) + "# mine\n";
    EXPECT_TRUE(run(view->handleSaveEdit(editor, accepted)));
    run(edited);
    EXPECT_NE(topEditor(), editor);
    EXPECT_EQ(view->newFileContent(), std::optional<QByteArray>(accepted.toUtf8()));

    // Saving writes the accepted content over the file.
    run(view->handleConfirm());
    // Lets the worker threads finish writing before the file is read.
    settle(50ms);
    EXPECT_EQ(profileFile(3), accepted.toUtf8());
}

TEST_F(ProfileEditTest, ACoreThatNeverAnswersKeepsTheEditorOpen) {
    // The core is never started: the check waits for it until its bound.
    Profile file = Profile::normal("local");
    file.id = 3;
    profiles().put(file);
    writeProfileFile(3, kValid);
    drain();
    auto* view = openEdit(file);
    (void)view->editProfileFile();
    window->advance(0ms);
    EditorPage* editor = topEditor();
    ASSERT_NE(editor, nullptr);
    // Not passed to run(), which moves scheduler but not coreScheduler, the clock on which the
    // core's waiting time passes. The loop below advances that one by a second per pass until the
    // check gives up.
    auto check = view->handleSaveEdit(editor, QString::fromUtf8(kValid));
    EXPECT_TRUE(test::waitUntil([&] {
        coreScheduler.advance(1s);
        QCoreApplication::processEvents();
        return check.isFinished();
    }));
    // The missing answer arrives as an ordinary false and not as an exception, just as a refused
    // text does.
    EXPECT_FALSE(check.result());
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs.back().message.find(kCoreDidNotAnswer), std::string::npos) << dialogs.back().message;
    EXPECT_EQ(topEditor(), editor);
    EXPECT_FALSE(view->newFileContent());
}

TEST_F(ProfileEditTest, ARejectedUploadIsShownAndStoresNothing) {
    connectCore();
    Profile file = Profile::normal("local");
    file.id = 3;
    profiles().put(file);
    writeProfileFile(3, kValid);
    drain();
    auto* view = openEdit(file);
    picker.picked = PickedFile{"up.yaml", 10, QByteArray(kInvalid), "/tmp/up.yaml"};
    run(view->uploadProfileFile());
    // The upload is taken over unchecked, even though the core will refuse it; the check comes
    // with handleConfirm().
    ASSERT_TRUE(view->newFileContent());
    run(view->handleConfirm());
    settle(50ms);
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(profileFile(3), QByteArray(kValid));
    EXPECT_EQ(routes(), 2);  // the page stays

    // Back with new content asks; Cancel closes without saving.
    answers.push_back(false);
    // True means that the page may close. It says nothing about saving, which the queued false has
    // declined.
    EXPECT_TRUE(run(view->handleBack()));
    EXPECT_EQ(dialogs.back().message, "The file has been modified. Do you want to save the changes?");
}

}  // namespace
}  // namespace tessarin
