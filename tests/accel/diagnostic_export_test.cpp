/*
 * Tests the diagnostic report and its encrypted export. The DiagnosticReport tests feed fixed
 * facts and log lines to the functions that build the header, the sections and the summary, and
 * compare the text. The DiagnosticExportTest fixture runs the whole path: the log's current
 * session becomes a report, is encrypted to the test's key, goes through a scratch file to a fake
 * file picker, and is opened again with the private key. The log and the two services reset in
 * SetUp are shared by the whole process, so each test starts them afresh.
 */
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "accel/diagnostics/diagnostic_export.h"
#include "common/diagnostic_log.h"
#include "diagnostic_reader.h"
#include "support/fake_services.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Used both for making the export and for opening it.
const std::string kTag = "TRAVEN-KOBU-Z4";

// A line without "=" comes back whole, because find() gives npos and substr() then takes
// everything. The title and the blank separator lines thus take part in the comparison too.
std::vector<std::string> keysOf(const std::vector<std::string>& lines) {
    std::vector<std::string> keys;
    for (const std::string& line : lines) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// Some values are chosen to be changed by the report: the system version has a tab, a double blank
// and a trailing blank, the two host names fall on either side of the masking length, and the 7
// milliseconds need padding.
DiagnosticReportFacts sampleFacts() {
    DiagnosticReportFacts f;
    f.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 7));
    f.sessionStartedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 0));
    f.sessionId = "diag_20260301-080000";
    f.package = {"Tessarin", "com.bexlor.tessarin", "1.2.3", "45"};
    f.os = "linux";
    f.osVersion = "Debian\tGNU/Linux  12 ";
    f.locale = "zh_CN";
    f.timezone = "Asia/Shanghai";
    f.timezoneOffsetMinutes = 480;
    f.executableName = "Tessarin";
    f.localHostname = "workstation";
    f.device = DiagnosticDeviceFacts{"linux", "Debian GNU/Linux 12", "12", "6.1.0", "desk", 8, 15923};
    f.runtimeVersion = "6.4.2";
    f.processors = 8;
    f.connectivity = std::vector<std::string>{"wifi", "vpn"};
    f.currentDomain = "https://panel.example.com";
    f.configLoaded = true;
    f.loggedIn = false;
    return f;
}

TEST(DiagnosticReport, MasksDeviceNamesByLength) {
    // Blanks around the name are removed before it is measured, and length counts characters, not
    // bytes. "desk" has 4 and is hidden whole; "desk1" has 5 and keeps two at each end, "de***k1".
    // The Chinese name also has 5 characters, though 15 bytes, and is cut between characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "<empty>"},       {"   ", "<empty>"},       {"a", "****"},
        {"desk", "****"},      {" desk ", "****"},       {"desk1", "de***k1"},
        {"workstation", "wo***on"}, {"主机名称五", "主机***称五"},
    };
    for (const auto& [name, masked] : cases) EXPECT_EQ(maskDeviceName(name), masked) << "'" << name << "'";
}

TEST(DiagnosticReport, CategoryIsTheSecondBracketedIdentifier) {
    // The first bracket is normally the level, so a line with only one falls to Other. In the
    // "[9bad] [_x] [Real]" row two brackets do not count as identifiers, which makes Real the
    // second after INFO. A third identifier, as "[Core]" in the second row, is ignored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-03-01 08:00:00.000 [INFO] [Auth] ok", "Auth"},
        {"2026-03-01 08:00:00.000 [WARN] [My_Area2] x [Core]", "My_Area2"},
        {"[INFO] only one", "Other"},
        {"no brackets at all", "Other"},
        {"[INFO] [9bad] [_x] [Real]", "Real"},  // identifiers start with a letter
        {"[INFO] [Auth]", "Auth"},
    };
    for (const auto& [line, category] : cases) EXPECT_EQ(diagnosticLineCategory(line), category) << line;
}

TEST(DiagnosticReport, HeaderRowsComeInOrder) {
    const std::vector<std::string> lines = {"t [INFO] [Auth] a"};
    const auto header = reportHeader(sampleFacts(), lines);
    // The empty strings are the blank lines between groups. They count in the positions used
    // below, so adding or moving a row shifts those numbers.
    const std::vector<std::string> expected = {
        "MORAVEL-DIAG-LOG-V1", "createdAt", "sessionStartedAt", "sessionId", "",
        "app.name", "app.packageName", "app.version", "app.buildNumber", "app.buildMode", "app.env", "",
        "brand.appName", "brand.displayName", "brand.packageId", "brand.urlScheme", "brand.configUrlCount", "",
        "platform.os", "platform.osVersion", "platform.locale", "platform.timezone",
        "platform.timezoneOffsetMinutes", "platform.executableName", "platform.localHostname", "",
        "device.platform", "device.model", "device.osDisplayVersion", "device.osBuild", "device.computerName",
        "device.cpuCount", "device.memoryMB", "",
        "runtime.qt", "runtime.numberOfProcessors", "",
        "network.connectivity", "network.hasVpn", "network.hasWifi", "network.hasMobile", "",
        "diagnostic.currentDomain", "diagnostic.configLoaded", "diagnostic.authState", "diagnostic.logCount",
        "diagnostic.modules"};
    EXPECT_EQ(keysOf(header), expected);
    // Local time without an offset, and the milliseconds are padded to three digits: 7 becomes
    // 007.
    EXPECT_EQ(header[1], "createdAt=2026-03-01T08:05:09.007");
    EXPECT_EQ(header[19], "platform.osVersion=Debian GNU/Linux 12");  // cleaned
    EXPECT_EQ(header[24], "platform.localHostname=wo***on");
    EXPECT_EQ(header[30], "device.computerName=****");
    EXPECT_EQ(header[37], "network.connectivity=wifi,vpn");
    // The flags follow from the connectivity list "wifi,vpn", which has no mobile entry.
    EXPECT_EQ(header[38], "network.hasVpn=true");
    EXPECT_EQ(header[40], "network.hasMobile=false");
    EXPECT_EQ(header[45], "diagnostic.logCount=1");
}

TEST(DiagnosticReport, DeviceAndNetworkFailuresBecomeErrorLines) {
    DiagnosticReportFacts f = sampleFacts();
    f.device.reset();
    f.deviceError = "cannot read\n/proc/meminfo";
    f.connectivity.reset();
    f.networkError = "bus gone";
    const auto header = reportHeader(f, {});
    // rfind() with position 0 only matches at the start of a line. The lambda returns an iterator
    // rather than the text, so that the neighbouring lines can be checked as well.
    const auto at = [&](const std::string& key) {
        return std::find_if(header.begin(), header.end(), [&](const std::string& l) { return l.rfind(key, 0) == 0; });
    };
    // Must hold before the lines below step back from this iterator and read through it.
    ASSERT_NE(at("device.error="), header.end());
    // The platform is still written and the error takes the place of the other device lines. The
    // line break in the error becomes a blank, so one failure stays one line.
    EXPECT_EQ(*std::prev(at("device.error=")), "device.platform=linux");
    EXPECT_EQ(*at("device.error="), "device.error=cannot read /proc/meminfo");
    EXPECT_EQ(at("device.model="), header.end());
    EXPECT_EQ(*at("network.connectivity="), "network.connectivity=<unavailable>");
    // The error follows directly after the row that says the network facts are unavailable.
    EXPECT_EQ(*std::next(at("network.connectivity=")), "network.error=bus gone");
}

TEST(DiagnosticReport, SectionsPutFixedCategoriesFirstThenOthersByFirstLine) {
    // Zeta comes first here but must be listed after Startup and Auth, whose places are fixed. The
    // two Auth lines are not neighbours, which shows that lines are gathered by category and keep
    // their order within it.
    const std::vector<std::string> lines = {
        "t1 [INFO] [Zeta] z1", "t2 [INFO] [Auth] a1", "t3 [WARN] only level", "t4 [INFO] [Startup] s1",
        "t5 [ERROR] [Auth] a2", "t6 [INFO] [Zeta] z2",
    };
    // A blank line stands between sections but not after the last one.
    const std::vector<std::string> expected = {
        "-----BEGIN MODULE Startup 软件启动-----", "t4 [INFO] [Startup] s1", "-----END MODULE Startup 软件启动-----", "",
        "-----BEGIN MODULE Auth 登录态校验-----", "t2 [INFO] [Auth] a1", "t5 [ERROR] [Auth] a2",
        "-----END MODULE Auth 登录态校验-----", "",
        "-----BEGIN MODULE Zeta 其他诊断-----", "t1 [INFO] [Zeta] z1", "t6 [INFO] [Zeta] z2",
        "-----END MODULE Zeta 其他诊断-----", "",
        "-----BEGIN MODULE Other 其他诊断-----", "t3 [WARN] only level", "-----END MODULE Other 其他诊断-----"};
    EXPECT_EQ(moduleSections(lines), expected);
    // Same order as the sections, with the number of lines in brackets. Categories without a title
    // of their own read "其他" here and "其他诊断" in the section marks.
    EXPECT_EQ(moduleSummary(lines), "Startup:软件启动(1),Auth:登录态校验(2),Zeta:其他(2),Other:其他(1)");
}

TEST(DiagnosticReport, TrailingBlanksAreTrimmedAndBlankLinesDropped) {
    // Trimming comes first, so the line of three blanks becomes empty and is dropped too.
    EXPECT_EQ(reportLines({"t [INFO] [Auth] ", "   ", "", "t [INFO] [Core] x\t"}),
              (std::vector<std::string>{"t [INFO] [Auth]", "t [INFO] [Core] x"}));
}

TEST(DiagnosticReport, ReadsTotalMemory) {
    // 16305676 kB divided by 1024 is about 15923.5, and the fraction is cut off, not rounded up.
    EXPECT_EQ(memTotalMB("MemFree: 10 kB\nMemTotal:       16305676 kB\n"), 15923);
    EXPECT_EQ(memTotalMB("MemFree: 10 kB\n"), std::nullopt);
}

// The export against a key pair made for the test, opened as support would.
class DiagnosticExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfigService::resetForTest();
        AuthService::resetMemoryForTest();
        diagnosticLog().setConsoleEcho(false);
        // A new session hides the lines that earlier tests left in the shared log.
        diagnosticLog().startSession();
    }
    // The echo setting belongs to the shared log and would otherwise stay off for later tests.
    void TearDown() override { diagnosticLog().setConsoleEcho(true); }

    // Working ports by default; a test passes its own key or replaces single functions to make one
    // step fail.
    DiagnosticExportPorts ports(std::string key = {}) {
        DiagnosticExportPorts p;
        p.packageInfo = [] { return PackageInfo{"Tessarin", "com.bexlor.tessarin", "1.0.0", "7"}; };
        p.connectivity = [] { return std::vector<std::string>{"ethernet"}; };
        p.recipientKey = key.empty() ? keys_.publicBase64 : key;
        p.formatTag = kTag;
        return p;
    }

    // Runs an export to the end; the future's error text, if any.
    std::optional<std::string> run(DiagnosticExport& exporter, std::optional<QString>* saved) {
        // Returns the error's text, or nullopt when the export ended normally. A cancelled export
        // also ends normally, and only the value in saved tells it from a finished one. The future
        // is awaited here, so the exporter outlives its work.
        auto future = exporter.exportEncrypted();
        EXPECT_TRUE(test::waitFor(future));
        try {
            *saved = future.result();
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }

    bool scratchGone() const {
        for (const auto& r : picker_.requests)
            if (QFile::exists(r.path)) return false;
        // With no requests there is nothing to judge, so the answer is false. A run that never
        // reached the picker cannot pass by accident.
        return !picker_.requests.empty();
    }

    test::TempHome home_;
    test::FakeFilePicker picker_;
    // Made anew for each test, so the private half is at hand to open what was exported.
    panel::DiagnosticKeyPair keys_ = panel::generateDiagnosticKeyPair();
};

TEST_F(DiagnosticExportTest, SavedExportOpensToTheCurrentSessionOnly) {
    // Logged before the second startSession(), so it must be missing from the report and from its
    // count.
    diagnosticLog().info("Auth", "from an earlier session");
    diagnosticLog().startSession();
    diagnosticLog().info("Auth", "local auth exists");
    // An empty message, to see that the blank after the category is trimmed and the line itself is
    // kept.
    diagnosticLog().warning("Mystery", "");
    picker_.chosen = home_.file("out/report.diag");
    DiagnosticExport exporter(picker_, ports());
    std::optional<QString> saved;
    ASSERT_EQ(run(exporter, &saved), std::nullopt);
    ASSERT_EQ(saved, picker_.chosen);

    ASSERT_EQ(picker_.requests.size(), 1u);
    // The package name with dashes for its dots, then a date of 8 digits and a time of 6.
    EXPECT_TRUE(QString(picker_.requests[0].fileName)
                    .contains(QRegularExpression(QStringLiteral("^com-bexlor-tessarin-diag-\\d{8}-\\d{6}\\.diag$"))))
        << picker_.requests[0].fileName.toStdString();
    EXPECT_TRUE(scratchGone());

    QFile file(*saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string armoured = file.readAll().toStdString();
    const auto plain = panel::openDiagnosticExport(armoured, keys_.privatePem, kTag);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->find("earlier session"), std::string::npos);
    EXPECT_NE(plain->find("[INFO] [Auth] local auth exists\n"), std::string::npos);
    // Two lines, one for each category; the line of the earlier session would make it 3.
    EXPECT_NE(plain->find("\ndiagnostic.logCount=2\n"), std::string::npos);
    EXPECT_NE(plain->find("\ndiagnostic.modules=Auth:登录态校验(1),Mystery:其他(1)\n"), std::string::npos);
    EXPECT_NE(plain->find("\nnetwork.connectivity=ethernet\n"), std::string::npos);
    EXPECT_NE(plain->find("\ndiagnostic.authState=notLoggedIn\n"), std::string::npos);
    // The empty message ends at the category's bracket, and the report at the last section.
    EXPECT_NE(plain->find("[WARN] [Mystery]\n-----END MODULE Mystery 其他诊断-----"), std::string::npos);
    const std::string end = "-----END MODULE Mystery 其他诊断-----";
    // Nothing follows the last section, not even a line end.
    EXPECT_EQ(plain->substr(plain->size() - end.size()), end);
    // A key other than the recipient's does not open it.
    EXPECT_EQ(panel::openDiagnosticExport(armoured, panel::generateDiagnosticKeyPair().privatePem, kTag),
              std::nullopt);
}

TEST_F(DiagnosticExportTest, EmptySessionExportsTheEmptySection) {
    picker_.chosen = home_.file("empty.diag");
    DiagnosticExport exporter(picker_, ports());
    // Builds the report alone, without the encryption or the picker.
    const std::string plain = exporter.plaintext();
    EXPECT_NE(plain.find("\ndiagnostic.logCount=0\n"), std::string::npos);
    EXPECT_NE(plain.find("\ndiagnostic.modules=<empty>\n"), std::string::npos);
    // An empty log still gets a section with a notice. The two line breaks in front are the end of
    // the header and the blank line after it.
    const std::string tail = "\n\n-----BEGIN MODULE Empty 空日志-----\n暂无诊断日志\n-----END MODULE Empty 空日志-----";
    ASSERT_GE(plain.size(), tail.size());
    EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
}

TEST_F(DiagnosticExportTest, CancelGivesNoneAndLeavesNoScratchFile) {
    diagnosticLog().info("Splash", "parallel init start");
    DiagnosticExport exporter(picker_, ports());
    // Starts with a value, so finding nullopt afterwards shows that the export itself returned
    // none. No path was chosen in the picker, which stands for the user cancelling.
    std::optional<QString> saved = QStringLiteral("unset");
    ASSERT_EQ(run(exporter, &saved), std::nullopt);
    EXPECT_EQ(saved, std::nullopt);
    EXPECT_TRUE(scratchGone());
}

TEST_F(DiagnosticExportTest, FailuresReachTheCallerAndLeaveNoScratchFile) {
    {
        DiagnosticExport exporter(picker_, ports("bm90IGEgcG9pbnQ="));
        std::optional<QString> saved;
        EXPECT_EQ(run(exporter, &saved), "Invalid diagnostic public key");
        // The key is refused before the picker is asked. scratchGone() would be false here for
        // lack of requests, so the list is checked directly.
        EXPECT_TRUE(picker_.requests.empty());
    }
    {
        picker_.failure = "disk full";
        picker_.chosen = home_.file("x.diag");
        DiagnosticExport exporter(picker_, ports());
        std::optional<QString> saved;
        EXPECT_EQ(run(exporter, &saved), "disk full");
        // The picker was asked this time, so the scratch file it was given must be gone although
        // saving failed.
        EXPECT_TRUE(scratchGone());
    }
    {
        DiagnosticExportPorts broken = ports();
        // Both functions throw, and the caller gets the error of the package information. A
        // network error alone has its place in the report, as network.error.
        broken.packageInfo = []() -> PackageInfo { throw std::runtime_error("no package information"); };
        broken.connectivity = []() -> std::vector<std::string> { throw std::runtime_error("bus gone"); };
        DiagnosticExport exporter(picker_, broken);
        std::optional<QString> saved;
        EXPECT_EQ(run(exporter, &saved), "no package information");
    }
    // Looks at the directory itself after all three failures, which also finds files whose paths
    // never reached the picker.
    const QDir scratch(home_.appPath().tempDirPath());
    EXPECT_TRUE(scratch.entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tessarin
