/*
 * Checks the jobs meant for worker threads and the UTF-8 checker. The orphan scan tests build a
 * temporary home with files and folders, pass in the ids still in use and compare the paths
 * offered for removal. The job tests start a task with runWorker, wait for its future and read the
 * result or the exception from it. The UTF-8 test calls checkUtf8 directly with a table of valid
 * and broken byte strings.
 */
#include "core/worker_tasks.h"

#include "common/yaml.h"
#include "core/utf8_check.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Creates an empty file along with its parent folders. The ASSERT works only because the function
// returns void, and on failure it leaves just this helper, not the calling test.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The temporary home has a different path on each run, so results are made relative to it before
// they are compared with fixed text.
QStringList relative(const test::TempHome& home, const std::vector<QString>& paths) {
    QStringList out;
    const QDir base(home.appPath().homeDirPath());
    for (const auto& p : paths) out << base.relativeFilePath(p);
    return out;
}

TEST(OrphanScan, OffersOnlyWhatTheApplicationNamedAndNoStoredIdOwns) {
    test::TempHome home;
    const auto& paths = home.appPath();
    const QString profiles = paths.profilesPath();
    touch(profiles + "/1.yaml");
    touch(profiles + "/3.yaml");         // orphan
    touch(profiles + "/readme.txt");     // not ours: kept
    touch(profiles + "/03.yaml");        // not an id we would write: kept
    touch(profiles + "/4.yml");          // wrong extension: kept
    QDir().mkpath(profiles + "/5.yaml");  // a folder, not a profile file: kept
    touch(paths.getProvidersRootPath() + "/2/a.yaml");
    touch(paths.getProvidersRootPath() + "/3/a.yaml");  // orphan folder, whole
    touch(paths.getProvidersRootPath() + "/9");          // a file, not a provider folder: kept
    QDir().mkpath(paths.getProvidersRootPath() + "/cache");
    touch(paths.scriptsDirPath() + "/7.js");
    touch(paths.scriptsDirPath() + "/8.js");  // orphan
    touch(paths.scriptsDirPath() + "/8.js.bak");
    // No stored id is 6, so being a link is the one thing that spares this entry.
    ASSERT_TRUE(QFile::link(profiles + "/1.yaml", profiles + "/6.yaml"));  // a link: kept

    // Profile ids 1 and 2 and script id 7 count as stored. Provider folder 2 is therefore kept
    // even though no 2.yaml exists. The expected list also fixes the order: profiles, providers,
    // then scripts.
    auto future = shakingProfile({1, 2}, {7});
    ASSERT_TRUE(test::waitFor(future));
    EXPECT_EQ(relative(home, future.result()),
              (QStringList{"profiles/3.yaml", "profiles/providers/3", "scripts/8.js"}));
}

TEST(OrphanScan, MissingFoldersAddNothing) {
    test::TempHome home;
    touch(home.appPath().profilesPath() + "/5.yaml");
    // Runs the task on the calling thread. No ids are stored, so 5.yaml is an orphan, and the test
    // itself creates no provider or script folder.
    const auto found = shakingProfileTask({{}, {}, home.appPath()});
    EXPECT_EQ(relative(home, found), QStringList{"profiles/5.yaml"});
}

TEST(OrphanScan, IdForm) {
    // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit value; one more overflows and is
    // refused. Leading zeros and signs are refused because the same number would then have several
    // spellings. The last entry is a full-width digit, which Unicode counts as a digit, so a check
    // has to accept ASCII digits only.
    const std::vector<std::pair<QString, bool>> cases = {
        {"1", true},      {"1720000000000000000", true}, {"9223372036854775807", true},
        {"0", false},     {"007", false},                {"-1", false},
        {"", false},      {"12a", false},                {"9223372036854775808", false},
        {" 1", false},    {"+1", false},                 {"１", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(looksLikeId(text), expected) << text.toStdString();
}

TEST(WorkerJobs, DecodeRunsOffThreadAndPassesTheParserErrorOn) {
    auto good = runWorker(&decodeJSONTask, std::string(R"({"a":[1,2]})"));
    ASSERT_TRUE(test::waitFor(good));
    EXPECT_EQ(good.result(), (Json{{"a", {1, 2}}}));

    auto bad = runWorker(&decodeJSONTask, std::string("{nope"));
    ASSERT_TRUE(test::waitFor(bad));
    // A job that threw still counts as finished, so the wait above succeeds; the stored exception
    // is rethrown only here.
    EXPECT_THROW(bad.waitForFinished(), JsonDecodeError);
}

TEST(WorkerJobs, EncodeLogs) {
    auto empty = runWorker(&encodeLogsTask, std::vector<Log>{});
    ASSERT_TRUE(test::waitFor(empty));
    EXPECT_EQ(empty.result(), "");

    const std::vector<Log> logs = {{LogLevel::info, "started", "2025-01-31 18:05:09"},
                                   {LogLevel::error, "a, b", "2025-01-31 18:05:10"}};
    auto two = runWorker(&encodeLogsTask, logs);
    ASSERT_TRUE(test::waitFor(two));
    // Lines are joined by a newline with none after the last. The payload "a, b" is written
    // without quoting, so a comma does not reliably separate fields.
    EXPECT_EQ(two.result(),
              "Log(logLevel: LogLevel.info, payload: started, dateTime: 2025-01-31 18:05:09)\n"
              "Log(logLevel: LogLevel.error, payload: a, b, dateTime: 2025-01-31 18:05:10)");
}

TEST(WorkerJobs, EncodeYamlGivesTheWriterText) {
    const Json value = {{"mixed-port", 7890}, {"mode", "rule"}};
    auto text = runWorker(&encodeYamlTask, value);
    ASSERT_TRUE(test::waitFor(text));
    EXPECT_EQ(text.result(), yaml().encode(value));
    EXPECT_NE(text.result().find("mixed-port: 7890"), std::string::npos) << text.result();
}

TEST(Utf8Check, StrictDecoding) {
    struct Case {
        std::string bytes;
        bool valid;
        // Length in UTF-16 code units, not bytes or characters: the emoji is four bytes, one
        // character and two units.
        std::size_t units;
    };
    // The broken entries each violate a different rule. C0 AF spells "/" in two bytes where one is
    // enough, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the end of
    // Unicode.
    const std::vector<Case> cases = {
        {"", true, 0},
        {"plain ascii text longer than eight", true, 34},
        {"\xc3\xa9", true, 1},                // é
        {"\xe4\xb8\xad\xe6\x96\x87", true, 2},  // 中文
        {"\xf0\x9f\x98\x80", true, 2},        // an emoji takes a surrogate pair
        {"\xc3", false, 0},                   // cut short
        {"ab\xe4\xb8", false, 0},             // cut short after ASCII
        {"\xc3\x28", false, 0},               // bad continuation
        {"\x80", false, 0},                   // lone continuation
        {"\xc0\xaf", false, 0},               // overlong
        {"\xed\xa0\x80", false, 0},           // surrogate
        {"\xf4\x90\x80\x80", false, 0},       // above U+10FFFF
        {"\xff", false, 0},
    };
    for (const auto& c : cases) {
        const auto check = checkUtf8(c.bytes);
        EXPECT_EQ(check.valid, c.valid) << testing::PrintToString(c.bytes);
        // The length is compared only for valid input, so the zeros in the other rows promise
        // nothing.
        if (c.valid) {
            EXPECT_EQ(check.utf16Length, c.units) << testing::PrintToString(c.bytes);
        }
    }
    // Offsets count from 0, so ten good bytes put the bad one at 10. It also shows that an error
    // after a longer ASCII run is still located exactly.
    EXPECT_EQ(checkUtf8("abcdefghij\xff").errorOffset, 10u);
}

}  // namespace
}  // namespace tessarin
