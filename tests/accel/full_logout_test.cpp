/*
 * Runs FullLogout against ports that record what was called, with a hand-driven clock and a stop
 * that ends when the test says so. After the stop ends or 3 seconds pass, run() resets and clears
 * the traffic, clears the runtime and deletes each profile's row and file, going on past failures.
 * The tests compare the recorded steps, rows, log lines and the files left on disk.
 */
#include "accel/module/full_logout.h"

#include "providers/actions/async_chain.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <memory>
#include <set>

namespace tessarin::test {
namespace {

using namespace std::chrono_literals;

// The ports capture the fixture and write into its members, so a FullLogout made from them must
// not outlive the test body.
class FullLogoutTest : public ::testing::Test {
protected:
    FullLogout::Ports ports() {
        FullLogout::Ports p;
        p.stop = [this] { return stop.future(); };
        p.resetTraffic = [this] {
            // Recorded before the throw, so a failed reset still shows up in steps as tried.
            steps.push_back("resetTraffic");
            if (resetFails) throw std::runtime_error("core gone");
        };
        p.clearTraffic = [this] { steps.push_back("clearTraffic"); };
        p.profiles = [] {
            std::vector<Profile> list;
            for (std::int64_t id : {1, 2, 3}) {
                Profile profile = Profile::normal("p");
                profile.id = id;
                list.push_back(profile);
            }
            return list;
        };
        p.deleteRow = [this](std::int64_t id) {
            // The refusal comes as a failed future, not as a throw from the port itself.
            if (restoredRows.contains(id)) return failedFuture<void>(std::make_exception_ptr(std::runtime_error("row kept")));
            rows.insert(id);
            return readyVoid();
        };
        // Must build the same name as writeFiles and exists, or the tests would look at other
        // files than the logout deletes.
        p.profilePath = [this](std::int64_t id) { return dir.filePath(QString::number(id) + ".yaml"); };
        p.clearRuntime = [this] { steps.push_back("clearRuntime"); };
        p.log = [this](LogLevel, const std::string& line) { lines.push_back(line); };
        return p;
    }
    void writeFiles() {
        for (int id : {1, 2, 3}) {
            QFile file(dir.filePath(QString::number(id) + ".yaml"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("proxies: []\n");
        }
    }
    bool exists(int id) const { return QFileInfo::exists(dir.filePath(QString::number(id) + ".yaml")); }
    bool logged(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // Declared before dir, which takes its path from it; the directory is removed with this
    // object.
    QTemporaryDir dirHolder;
    QDir dir{dirHolder.path()};
    ManualScheduler clock;
    QPromise<void> stop;
    bool resetFails = false;
    // Ids whose deletion is refused; rows below holds the ids whose deletion went through, not the
    // rows that remain.
    std::set<std::int64_t> restoredRows;
    std::set<std::int64_t> rows;
    std::vector<std::string> steps;
    std::vector<std::string> lines;
};

// A stop that hangs holds the clean-up for 3 s, then every step still runs.
TEST_F(FullLogoutTest, HangingStopGoesOnAfterThreeSeconds) {
    // Started but not finished, the promise leaves its future running, which is the hanging stop.
    stop.start();
    writeFiles();
    resetFails = true;
    FullLogout logout(ports(), clock);
    auto done = logout.run();
    clock.advance(2999ms);
    // Lets queued continuations run, so a clean-up that began one millisecond early would be
    // caught.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done.isFinished());
    EXPECT_TRUE(steps.empty());
    clock.advance(1ms);
    ASSERT_TRUE(waitFor(done));
    // Rethrows an exception held by the future, so it also shows that the failed reset did not
    // fail the run.
    done.waitForFinished();
    EXPECT_EQ(steps, (std::vector<std::string>{"resetTraffic", "clearTraffic", "clearRuntime"}));
    EXPECT_TRUE(logged("[Logout] 停止连接失败: "));
    EXPECT_TRUE(logged("[Logout] 重置流量失败: core gone"));
    EXPECT_EQ(rows, (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(exists(1) || exists(2) || exists(3));
    EXPECT_EQ(lines.front(), "[Logout] 开始退出登录流程");
    EXPECT_EQ(lines.back(), "[Logout] 退出登录完成");
    stop.finish();
}

// A file that cannot go and a row the database keeps stop nothing else; the
// kept row keeps its file.
TEST_F(FullLogoutTest, FailedDeletionsStopNothingElse) {
    stop.start();
    stop.finish();
    writeFiles();
    // A directory in place of profile 2's file cannot be removed as a file.
    ASSERT_TRUE(QFile::remove(dir.filePath("2.yaml")));
    // The inner directory keeps 2.yaml from being empty.
    ASSERT_TRUE(dir.mkpath("2.yaml/inner"));
    restoredRows = {3};
    FullLogout logout(ports(), clock);
    auto done = logout.run();
    ASSERT_TRUE(waitFor(done));
    done.waitForFinished();
    EXPECT_FALSE(exists(1));
    EXPECT_TRUE(exists(2));
    EXPECT_TRUE(exists(3));
    EXPECT_EQ(rows, (std::set<std::int64_t>{1, 2}));
    // One line is for profile 2's path and one for profile 3's row; profile 2's row is deleted all
    // the same.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("[Logout] 删除配置文件失败: "); }),
              2);
    EXPECT_FALSE(logged("停止连接失败"));
    EXPECT_EQ(lines.back(), "[Logout] 退出登录完成");
    // A stop that ended in time must leave no 3-second timer behind.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// The owner may go while the stop hangs: the caller's future still ends
// (cancelled), and nothing runs for the gone object.
TEST_F(FullLogoutTest, CallerEndsWhenTheOwnerGoesMidStop) {
    stop.start();
    writeFiles();
    auto logout = std::make_unique<FullLogout>(ports(), clock);
    auto done = logout->run();
    logout.reset();
    // The stop ends after the owner is gone, so its continuation meets a destroyed object and must
    // do nothing.
    stop.finish();
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(done.isCanceled());
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(exists(1) && exists(2) && exists(3));
    EXPECT_EQ(lines, (std::vector<std::string>{"[Logout] 开始退出登录流程"}));
}

}  // namespace
}  // namespace tessarin::test
