// The resources page: each geodata row's file line, the sync through the
// core with its indicator and tip, and the address dialog.
#include "views_fixture.h"

#include "common/app_path.h"
#include "l10n/l10n.h"
#include "providers/settings/settings_holders.h"
#include "views/resources/resources_view.h"
#include "widgets/chip.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/text_button.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "common/text_scale.h"
#include "widgets/theme.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Drives a real resources page inside a Navigator while the core and the message presenters are
// scripted. A sync goes from a row to the core's updateGeoData call and back into that row's
// indicator and file line, or into `dialogs` as a tip. An address edit goes from updateUrl()
// through a pushed InputDialog into patchClashConfigProvider and back into the address line. Both
// actions return futures: a test starts one, lets the calls or routes move on, and then waits with
// finish().
class ResourcesViewTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        // A message without a title is recorded as tip. The reply is an already finished yes, so
        // code that waits for the answer goes on without a user.
        presenters.dialog = [this](const std::optional<std::string>& title, const std::string& message, bool) {
            dialogs.emplace_back(title.value_or("tip"), message);
            return QtFuture::makeReadyFuture(std::optional<bool>(true));
        };
        globalState().setPresenters(std::move(presenters));
        auto* rootPage = new QWidget;
        auto* column = new QVBoxLayout(rootPage);
        column->setContentsMargins(0, 0, 0, 0);
        view = new ResourcesView(*container);
        column->addWidget(view);
        nav = std::make_unique<Navigator>(rootPage, nullptr, &clock);
        nav->setAttribute(Qt::WA_DontShowOnScreen);
        nav->resize(480, 900);
        nav->show();
    }
    // The pages go before the base class tears down what they were built on, and the language is
    // reset last.
    void TearDown() override {
        nav.reset();
        ViewsTest::TearDown();
        resetLocalizationForTesting();
    }
    GeoDataListItem* row(const char* label) {
        for (auto* r : view->rows())
            if (std::string(r->item().label) == label) return r;
        return nullptr;
    }
    // Puts a file of exactly `bytes` bytes in the home directory, replacing one of the same name.
    // It is closed on return, so its size can be read at once.
    static void writeHomeFile(const char* name, int bytes) {
        QFile file(AppPath::join(appPath().homeDirPath(), QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(bytes, 'x'));
    }
    // Lets time pass, ticks the navigator's clock and then delivers posted events, so that layout
    // and deferred work caused by the tick is also done on return.
    void settle() {
        elapse(400ms);
        clock.tick();
        QCoreApplication::sendPostedEvents();
    }
    // Null when the top page is of another type, which the tests use as the sign that the dialog
    // has closed.
    InputDialog* dialog() { return qobject_cast<InputDialog*>(nav->topRoute()->page()); }
    std::string storedGeoip() { return container->read(patchClashConfigProvider).geoXUrl.geoip; }

    std::unique_ptr<Navigator> nav;
    ResourcesView* view = nullptr;
    std::vector<std::pair<std::string, std::string>> dialogs;
};

TEST_F(ResourcesViewTest, RowsShowTheirFileAndAddressAndSyncThroughTheCore) {
    ASSERT_EQ(view->rows().size(), 4u);
    GeoDataListItem* geoip = row("GEOIP");
    GeoDataListItem* asn = row("ASN");
    EXPECT_EQ(geoip->urlLine()->text().toStdString(), GeoXUrl{}.geoip);
    EXPECT_FALSE(geoip->fileInfo().has_value());  // no file yet: an empty line
    EXPECT_TRUE(geoip->fileLine()->text().isEmpty());

    // Two rows syncing at once show two indicators, each ending with its own call.
    core.answer("updateGeoData", std::string());
    // Answers are handed out in call order: the empty string means success and goes to GEOIP, the
    // error text goes to ASN. The two holds keep both calls open until release().
    core.answer("updateGeoData", std::string("core did not answer"));
    core.hold("updateGeoData");
    core.hold("updateGeoData");
    auto first = geoip->handleUpdateGeoDataItem();
    auto second = asn->handleUpdateGeoDataItem();
    EXPECT_TRUE(geoip->isUpdating());
    EXPECT_TRUE(asn->isUpdating());
    EXPECT_EQ(core.argumentsOf("updateGeoData"), (std::vector<std::string>{"GEOIP", "ASN"}));
    // Written before the release, because the row looks at its file once the call has ended. 2048
    // bytes read as 2KB.
    writeHomeFile("GEOIP.dat", 2048);
    // Lets the older held call answer; the other stays open, which is how one indicator can end
    // while the second goes on.
    ASSERT_TRUE(core.release("updateGeoData"));
    finish(first);
    EXPECT_FALSE(geoip->isUpdating());
    EXPECT_TRUE(asn->isUpdating());
    ASSERT_TRUE(geoip->fileInfo().has_value());
    EXPECT_EQ(geoip->fileInfo()->size, 2048);
    EXPECT_TRUE(geoip->fileLine()->text().startsWith(QStringLiteral("2KB")));
    EXPECT_TRUE(dialogs.empty());

    // The core's error text is shown as a tip, and the indicator ends.
    ASSERT_TRUE(core.release("updateGeoData"));
    finish(second);
    EXPECT_FALSE(asn->isUpdating());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].second.find("core did not answer"), std::string::npos) << dialogs[0].second;
    EXPECT_FALSE(asn->fileInfo().has_value());
}

// The chips line up under the address: the same left edge, 12 below it.
TEST_F(ResourcesViewTest, TheChipsStartUnderTheAddress) {
    GeoDataListItem* geoip = row("GEOIP");
    settle();
    CommonChip* edit = nullptr;
    for (auto* chip : geoip->findChildren<CommonChip*>())
        if (chip != geoip->syncChip()) edit = chip;
    ASSERT_NE(edit, nullptr);
    QLabel* url = geoip->urlLine();
    // Both corners are mapped into the row, so they compare even if the widgets have different
    // parents. An address at y 40 with height 20 puts the chips at 72.
    const QPoint chipAt = edit->mapTo(geoip, QPoint(0, 0));
    const QPoint urlAt = url->mapTo(geoip, QPoint(0, 0));
    EXPECT_EQ(chipAt.x(), urlAt.x());
    EXPECT_EQ(chipAt.y(), urlAt.y() + url->height() + 12);
}

// The cases share one row and one store, so their order matters: the new address leaves the mirror
// stored, and the reset that follows then has something to undo.
TEST_F(ResourcesViewTest, TheAddressDialogStoresOnlyANewValidAddress) {
    GeoDataListItem* geoip = row("GEOIP");
    const std::string fallback = GeoXUrl{}.geoip;
    const std::string mirror = "https://mirror.example/geoip.dat";
    enum class Press { submit, reset };
    const struct {
        const char* name;
        std::string typed;
        Press press;
        std::string stored;  // afterwards
        bool invalid;
        bool stays;  // the dialog is still open
    } cases[] = {
        {"same address", fallback, Press::submit, fallback, false, false},
        {"not an address", "geoip.dat", Press::submit, fallback, true, false},
        {"empty", "", Press::submit, fallback, false, true},
        {"new address", mirror, Press::submit, mirror, false, false},
        {"reset with unsaved edits", "https://typed.example/x", Press::reset, fallback, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        auto done = geoip->updateUrl();
        settle();
        InputDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        d->field()->setText(QString::fromStdString(c.typed));
        if (c.press == Press::submit) {
            d->submitButton()->click();
        } else {
            ASSERT_NE(d->firstAction(), nullptr);
            ASSERT_TRUE(d->firstAction()->isVisibleTo(d));
            d->firstAction()->click();
        }
        settle();
        EXPECT_EQ(dialog() != nullptr, c.stays);
        // A refused submit leaves updateUrl() waiting, so the dialog is popped to let its future
        // end.
        if (c.stays) {
            nav->maybePop();
            settle();
        }
        finish(done);
        EXPECT_EQ(storedGeoip(), c.stored);
        EXPECT_EQ(geoip->urlLine()->text().toStdString(), c.stored);
        if (c.invalid) EXPECT_EQ(dialogs, (std::vector<std::pair<std::string, std::string>>{{"GEOIP", "Invalid url"}}));
        else EXPECT_TRUE(dialogs.empty());
    }
}

TEST_F(ResourcesViewTest, ResetIsOfferedOnlyWhileTheTextDiffersFromTheDefault) {
    auto done = row("MMDB")->updateUrl();
    settle();
    InputDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->firstAction(), nullptr);
    EXPECT_FALSE(d->firstAction()->isVisibleTo(d));  // the default is set
    d->field()->setText(QStringLiteral("https://other.example/a"));
    EXPECT_TRUE(d->firstAction()->isVisibleTo(d));
    // Typing the default back hides the button again: it follows the text in the field and needs
    // no submit.
    d->field()->setText(QString::fromStdString(GeoXUrl{}.mmdb));
    EXPECT_FALSE(d->firstAction()->isVisibleTo(d));
    nav->maybePop();
    settle();
    finish(done);
}

// The file and address lines follow the text scale like every other text.
TEST_F(ResourcesViewTest, TheLinesFollowTheTextScale) {
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        TextScale::setCurrent(scale);
        GeoDataListItem item(*container, geoItems()[0]);
        // A size of 14 at scale 1.4 gives 19.6, which rounds to 20 pixels.
        const int expected = int(std::lround(currentTheme().text.bodyMedium.size * scale));
        EXPECT_EQ(item.fileLine()->font().pixelSize(), expected);
        EXPECT_EQ(item.urlLine()->font().pixelSize(), expected);
        EXPECT_GE(item.fileLine()->height(), QFontMetrics(item.fileLine()->font()).height());
    }
    // The scale is shared by the whole process, so later tests need it back at 1.0.
    TextScale::setCurrent(1.0);
}

}  // namespace
}  // namespace tessarin
