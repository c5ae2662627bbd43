/*
 * Runs the theme action and the log export against a StateContainer whose services are replaced by
 * fakes held in the fixture. A test sets what a fake will answer, calls the action through its
 * holder, then lets the work finish by calling frames.frame() or by waiting for the returned
 * future. The outcome is read back from the container, from the requests the picker recorded, or
 * from the disk.
 */
#include "providers/actions/theme_action.h"
#include "providers/app_services.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/view_holders.h"

#include "common/app_path.h"
#include "core/worker_tasks.h"
#include "models/date_ext.h"
#include "support/fake_services.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessarin {
namespace {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppServices s;
        s.picker = &picker;
        s.frames = &frames;
        s.brightness = &brightness;
        container = std::make_unique<StateContainer>(std::vector<Override>{
            servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s)),
            logsProvider.overrideWithValue(FixedList<Log>(1000, logs()))});
    }

    // Built anew on each call, so a test can encode the same two records itself and compare them
    // with what the export wrote.
    static std::vector<Log> logs() {
        return {Log{LogLevel::info, "core started", "2025-01-31 10:00:00"},
                Log{LogLevel::error, "dial tcp: refused", "2025-01-31 10:00:05"}};
    }
    // Files left in the home's scratch folder.
    QStringList scratchFiles() const {
        // Hidden files are listed too, so a leftover whose name starts with a dot also fails the
        // tests.
        return QDir(home.appPath().tempDirPath()).entryList(QDir::Files | QDir::Hidden);
    }

    test::TempHome home;
    test::FakeFilePicker picker;
    test::ManualFrameTasks frames;
    test::FakePlatformBrightness brightness;
    // Declared last so that it is destroyed first: AppServices holds raw pointers to the fakes
    // above, which must still be alive while the container goes.
    std::unique_ptr<StateContainer> container;
};

// --- theme ---------------------------------------------------------------------------

TEST_F(ServicesTest, TheViewSizeChangesAfterTheNextFrame) {
    container->holder(themeActionProvider).updateViewSize(Size{1280, 720});
    EXPECT_EQ(container->read(viewSizeProvider), Size{});
    frames.frame();
    EXPECT_EQ(container->read(viewSizeProvider), (Size{1280, 720}));
    EXPECT_EQ(container->read(viewModeProvider), ViewMode::desktop);
}

TEST_F(ServicesTest, TheBrightnessIsReadAfterTheNextFrame) {
    container->holder(systemBrightnessProvider).setState(Brightness::light);
    brightness.answer = Brightness::dark;
    container->holder(themeActionProvider).updateBrightness();
    // Runs the events already queued, so a read started too early, without waiting for the frame,
    // would have the chance to show up in the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(container->read(systemBrightnessProvider), Brightness::light);
    frames.frame();
    ASSERT_TRUE(test::waitUntil([&] { return container->read(systemBrightnessProvider) == Brightness::dark; }));
}

TEST_F(ServicesTest, NothingHappensWhenTheContainerIsGoneBeforeTheFrame) {
    container->holder(themeActionProvider).updateViewSize(Size{10, 10});
    container.reset();
    frames.frame();  // must not touch the gone holders
    SUCCEED();
}

// --- log export ------------------------------------------------------------------------------

TEST_F(ServicesTest, ExportingWritesTheEncodedLogsWhereTheUserChose) {
    const QString target = home.file("saved.log");
    picker.chosen = target;
    auto exported = container->holder(logsProvider).exportLogs();
    ASSERT_TRUE(test::waitFor(exported));
    EXPECT_TRUE(exported.result());

    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_EQ(picker.requests[0].fileName.toStdString(), utils::logFile());
    EXPECT_EQ(picker.requests[0].content.toStdString(), encodeLogsTask(logs()));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), encodeLogsTask(logs()));
    // The dialog was handed a scratch file by path. The recorded path lets the test check that
    // this very file is gone, not just that the folder is empty.
    EXPECT_FALSE(QFileInfo::exists(picker.requests[0].path));
    EXPECT_TRUE(scratchFiles().isEmpty());
}

TEST_F(ServicesTest, ACancelledDialogGivesFalseAndLeavesNoScratchFile) {
    picker.chosen.reset();
    auto exported = container->holder(logsProvider).exportLogs();
    ASSERT_TRUE(test::waitFor(exported));
    EXPECT_FALSE(exported.result());
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(picker.requests[0].path));
    EXPECT_TRUE(scratchFiles().isEmpty());
}

TEST_F(ServicesTest, AFailingDialogReachesTheCallerAndLeavesNoScratchFile) {
    picker.failure = "no portal for dialogs";
    auto exported = container->holder(logsProvider).exportLogs();
    ASSERT_TRUE(test::waitFor(exported));
    // The failure is stored in the future, and waitForFinished() rethrows it here in the caller.
    EXPECT_THROW(exported.waitForFinished(), std::runtime_error);
    EXPECT_TRUE(scratchFiles().isEmpty());
}

}  // namespace
}  // namespace tessarin
