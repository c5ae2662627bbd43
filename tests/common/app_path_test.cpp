/*
 * Pins the file layout derived from the home directory, the owner-only creation of that directory,
 * and the way log output reaches sinks. The layout tests build expected values from the reported
 * home, so they hold wherever the temporary home lands. The logging tests install a capture first,
 * write through the print and diagnostic calls, then read the records back in the order they were
 * written.
 */
#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/print.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tessarin {
namespace {

TEST(AppPath, LayoutUnderTheHome) {
    test::TempHome home;
    auto& path = appPath();
    const auto h = path.homeDirPath();
    EXPECT_EQ(path.databasePath(), h + "/database.sqlite");
    EXPECT_EQ(path.configFilePath(), h + "/config.yaml");
    EXPECT_EQ(path.sharedPreferencesPath(), h + "/shared_preferences.json");
    EXPECT_EQ(path.lockFilePath(), h + "/Moravel.lock");
    EXPECT_EQ(path.getProfilePath(7), h + "/profiles/7.yaml");
    EXPECT_EQ(path.getProvidersRootPath(), h + "/profiles/providers");
    EXPECT_EQ(path.getProvidersDirPath(QStringLiteral("42")), h + "/profiles/providers/42");
    EXPECT_EQ(path.getScriptPath(9), h + "/scripts/9.js");
    EXPECT_EQ(path.diagnosticLogsPath(), h + "/diagnostic_logs");
}

TEST(AppPath, TempFilesAreFreshAndPrivate) {
    test::TempHome home;
    const auto a = appPath().tempFilePath();
    const auto b = appPath().tempFilePath();
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).path(), QFileInfo(b).path());
    EXPECT_EQ(QFileInfo(a).path(), appPath().homeDirPath() + "/tmp");
    // The name is anchored at both ends: "temp", 16 digits and eight lowercase letters, 28
    // characters with no extension.
    EXPECT_TRUE(QRegularExpression("^temp[0-9]{16}[a-z]{8}$").match(QFileInfo(a).fileName()).hasMatch())
        << a.toStdString();
}

TEST(AppPath, ExecutablePathsDoNotNeedTheHome) {
    // With empty directories only the executable folder is known; the binary paths must still
    // resolve, while creating a home has to report failure.
    AppPath path(AppPath::Dirs{}, QStringLiteral("/opt/tessarin"));
    EXPECT_EQ(path.corePath(), "/opt/tessarin/tessarinCore" + AppPath::executableExtension());
    EXPECT_EQ(path.helperPath(), "/opt/tessarin/tessarinHelperService" + AppPath::executableExtension());
    EXPECT_EQ(path.scriptRunnerPath(), "/opt/tessarin/tessarinScriptRunner" + AppPath::executableExtension());
    EXPECT_FALSE(path.ensureHomeDir());
}

TEST(AppPath, HomeIsCreatedOwnerOnly) {
    test::TempHome home;
    // Two levels below the temporary home, so the missing parent has to be created too.
    AppPath nested(AppPath::Dirs{home.path() + "/a/b", {}, {}});
    ASSERT_TRUE(nested.ensureHomeDir());
    const auto permissions = QFileInfo(home.path() + "/a/b").permissions();
    EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST(Logging, PrintAndDiagnosticsReachSinksWithSecretsMasked) {
    test::LogCapture capture;
    CommonPrint::log("hello");
    diagnosticLog().event("Core", "check_admin", DiagnosticLogLevel::info, "start", "t1",
                          Json{{"platform", "windows"}, {"authToken", "abc"}, {"nested", {{"password", "p"}}}});
    ASSERT_TRUE(capture.containsLine("[APP] hello"));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Core");
    EXPECT_EQ(records[0].fields["platform"], "windows");
    EXPECT_EQ(records[0].fields["authToken"], "***");
    // The nested object is kept as its JSON text, and masking has to reach keys below the top
    // level too.
    EXPECT_EQ(records[0].fields["nested"], R"({"password":"***"})");
}

TEST(Logging, CaptureWritesStagesAndPassesErrorsOn) {
    test::LogCapture capture;
    EXPECT_EQ(diagnosticLog().capture("Core", "work", [] { return 5; }, Json{{"platform", "windows"}}), 5);
    // The explicit int return type is needed because a body that only throws would deduce void.
    EXPECT_THROW(diagnosticLog().capture("Core", "work", []() -> int { throw std::runtime_error("bad"); }),
                 std::runtime_error);
    const auto records = capture.records();
    // Two calls give two records each: start and success at 0 and 1, start and failed at 2 and 3.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].stage, "start");
    EXPECT_EQ(records[1].stage, "success");
    EXPECT_TRUE(records[1].fields.contains("elapsedMs"));
    EXPECT_EQ(records[1].traceId, records[0].traceId);
    EXPECT_EQ(records[3].stage, "failed");
    EXPECT_EQ(records[3].level, DiagnosticLogLevel::error);
    EXPECT_EQ(records[3].fields["error"], "bad");
}

}  // namespace
}  // namespace tessarin
