/*
 * Checks the small records of the application: how they decode from JSON, write back, compare,
 * hash and print. Most tests feed a JSON text to fromJson, compare the record, and then list
 * broken texts that must throw JsonDecodeError. Scripts also go through a real file in a temporary
 * home, and DAV passwords through the installed SecretStore, which toJson and fromJson use to seal
 * and open them. Times are measured against a fixed moment where the function accepts one.
 */
#include "common/secret_store.h"
#include "models/app_records.h"
#include "models/date_ext.h"
#include "models/view_items.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unordered_set>

namespace tessarin {
namespace {

using namespace std::chrono;

// Waits for the future and gives its result; the test fails on time-out.
template <typename T>
T await(QFuture<T> future) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(test::waitFor(future));
    return future.result();
}

TEST(Result, SuccessAndErrorShapesAndTextForm) {
    const auto ok = Result<std::string>::success("x");
    EXPECT_EQ(ok.message, "");
    EXPECT_EQ(ok.type, ResultType::success);
    // The printed type argument follows the text form's own names: std::string shows as String, a
    // vector of 64-bit integers as List<int>, and Json as dynamic.
    EXPECT_EQ(toString(ok), "Result<String>(data: x, type: ResultType.success, message: )");
    const auto failed = Result<std::vector<std::int64_t>>::error("boom");
    // An error carries no data at all, which prints as null, and its message takes the place of
    // the empty one.
    EXPECT_FALSE(failed.data.has_value());
    EXPECT_EQ(toString(failed), "Result<List<int>>(data: null, type: ResultType.error, message: boom)");
    EXPECT_EQ(toString(Result<Json>::success(Json{{"a", 1}})),
              "Result<dynamic>(data: {\"a\":1}, type: ResultType.success, message: )");
    EXPECT_EQ(ok, Result<std::string>::success("x"));
    EXPECT_NE(ok, Result<std::string>::success("y"));
    // Equal results must hash equally, or they could not serve as keys in hashed containers.
    EXPECT_EQ(hashOf(ok), hashOf(Result<std::string>::success("x")));
}

// The readers differ in the pair of keys they want, so a text that suits one must fail in another:
// "country" is right for the first reader and wrong for the country_code one. Extra keys such as
// "org" are ignored, while null or a number in place of a text is an error.
TEST(IpInfo, ReadersTakeTheirOwnKeys) {
    using Reader = IpInfo (*)(const Json&);
    struct Case {
        const char* name;
        Reader reader;
        const char* json;
        std::optional<IpInfo> info;  // none: "invalid json"
    };
    const std::vector<Case> cases{
        {"ip country", IpInfo::fromIpCountryJson, R"({"ip":"1.2.3.4","country":"JP","org":"x"})", IpInfo{"1.2.3.4", "JP"}},
        {"ip country null", IpInfo::fromIpCountryJson, R"({"ip":"1.2.3.4","country":null})", std::nullopt},
        {"ip country_code", IpInfo::fromIpCountryCodeJson, R"({"ip":"::1","country_code":"US"})", IpInfo{"::1", "US"}},
        {"ip country_code wrong key", IpInfo::fromIpCountryCodeJson, R"({"ip":"::1","country":"US"})", std::nullopt},
        {"query countryCode", IpInfo::fromQueryCountryCodeJson, R"({"query":"5.6.7.8","countryCode":"DE"})",
         IpInfo{"5.6.7.8", "DE"}},
        {"ip cc", IpInfo::fromIpCcJson, R"({"ip":"9.9.9.9","cc":"CH"})", IpInfo{"9.9.9.9", "CH"}},
        {"ip cc number", IpInfo::fromIpCcJson, R"({"ip":9,"cc":"CH"})", std::nullopt},
        {"not an object", IpInfo::fromIpCcJson, R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto json = Json::parse(c.json);
        if (c.info) {
            EXPECT_EQ(c.reader(json), *c.info) << c.name;
        } else {
            // Caught by hand instead of with EXPECT_THROW, so that the message can be compared as
            // well.
            try {
                c.reader(json);
                ADD_FAILURE() << c.name << ": decoded";
            } catch (const JsonDecodeError& e) {
                EXPECT_STREQ(e.what(), "invalid json") << c.name;
            }
        }
    }
    EXPECT_EQ(toString(IpInfo{"1.2.3.4", "JP"}), "IpInfo(ip: 1.2.3.4, countryCode: JP)");
}

TEST(Script, JsonRoundTripAndDecodeErrors) {
    // This id is odd and above 2^53, so a detour through a double would change its last digits.
    // The round trip shows that it stays a 64-bit integer.
    const Script script{1234567890123456789LL, "my script", DateTime::parse("2025-01-31T18:05:09.123")};
    const Json json = toJson(script);
    EXPECT_EQ(json.dump(), R"({"id":1234567890123456789,"label":"my script","lastUpdateTime":"2025-01-31T18:05:09.123"})");
    EXPECT_EQ(fromJson<Script>(json), script);
    // The text form puts a space between date and time where the JSON has a "T".
    EXPECT_EQ(toString(script), "Script(id: 1234567890123456789, label: my script, lastUpdateTime: 2025-01-31 18:05:09.123)");

    // A real number is accepted for an integer field: 7.0 becomes 7.
    EXPECT_EQ(fromJson<Script>(Json::parse(R"({"id":7.0,"label":"a","lastUpdateTime":"2025-01-01T00:00:00Z"})")).id, 7);
    // In order: the time is missing, the id is a text, the time cannot be parsed, the label is
    // null.
    for (const char* bad : {R"({"id":7,"label":"a"})", R"({"id":"7","label":"a","lastUpdateTime":"2025-01-01"})",
                            R"({"id":7,"label":"a","lastUpdateTime":"yesterday"})",
                            R"({"id":7,"label":null,"lastUpdateTime":"2025-01-01"})"}) {
        EXPECT_THROW(fromJson<Script>(Json::parse(bad)), JsonDecodeError) << bad;
    }

    // copyWith changes a copy, so the first entry keeps its long id and the second can be found
    // under 2. An unknown id and no id at all both give nothing.
    const std::vector<Script> scripts{script, copyWith(script, [](Script& s) { s.id = 2; })};
    EXPECT_EQ(ScriptsExt::get(scripts, 2)->id, 2);
    EXPECT_EQ(ScriptsExt::get(scripts, 3), std::nullopt);
    EXPECT_EQ(ScriptsExt::get(scripts, std::nullopt), std::nullopt);
}

TEST(Script, SaveThenContentThroughTheScriptFile) {
    // Gives the test its own home, so that script files are written under a temporary path.
    test::TempHome home;
    const auto script = Script::create("s");
    EXPECT_GT(script.id, 0);
    EXPECT_EQ(Script::create("t").label, "t");
    EXPECT_EQ(ScriptExt::path(script), home.appPath().getScriptPath(script.id));
    // Before the first save there is no file, which reads as no value and not as an empty text.
    EXPECT_EQ(await(ScriptExt::content(script)), std::nullopt);

    const auto saved = await(ScriptExt::save(script, "const main = (c) => c; // 中文\n"));
    EXPECT_EQ(saved.id, script.id);
    EXPECT_EQ(saved.label, "s");
    // Not strictly later: both times may fall into the same clock tick.
    EXPECT_GE(saved.lastUpdateTime, script.lastUpdateTime);
    EXPECT_EQ(await(ScriptExt::content(saved)), "const main = (c) => c; // 中文\n");
    // The second text is shorter than the first, so reading back exactly "x" shows that the old
    // content was replaced and no tail of it remained.
    EXPECT_EQ(await(ScriptExt::save(saved, "x")).id, script.id);
    EXPECT_EQ(await(ScriptExt::content(saved)), "x");
}

TEST(HotKeyAction, DecodesDefaultsCollapsesAndRejects) {
    // Absent fields get defaults on reading, but writing spells them out as null and an empty
    // list.
    const auto onlyAction = fromJson<HotKeyAction>(Json::parse(R"({"action":"mode"})"));
    EXPECT_EQ(onlyAction, (HotKeyAction{HotAction::mode, std::nullopt, {}}));
    EXPECT_EQ(toJson(onlyAction).dump(), R"({"action":"mode","key":null,"modifiers":[]})");

    const auto bound =
        fromJson<HotKeyAction>(Json::parse(R"({"action":"tun","key":4.0,"modifiers":["shift","control","shift"]})"));
    EXPECT_EQ(bound.key, 4);
    // Stored order kept, the repeat held once; equality ignores the order.
    EXPECT_EQ(toJson(bound)["modifiers"].dump(), R"(["shift","control"])");
    EXPECT_EQ(bound.modifiers, (ModifierSet{KeyboardModifier::control, KeyboardModifier::shift}));
    // Since equality ignores the order, the hash has to ignore it too; otherwise equal sets would
    // land in different buckets.
    EXPECT_EQ(hashOf(bound.modifiers), hashOf(ModifierSet{KeyboardModifier::control, KeyboardModifier::shift}));
    EXPECT_NE(bound.modifiers, (ModifierSet{KeyboardModifier::shift}));
    EXPECT_EQ(fromJson<HotKeyAction>(toJson(bound)), bound);
    EXPECT_EQ(toString(bound),
              "HotKeyAction(action: HotAction.tun, key: 4, modifiers: {KeyboardModifier.shift, KeyboardModifier.control})");
    const auto metaFirst = fromJson<HotKeyAction>(Json::parse(R"({"action":"tun","modifiers":["meta","alt"]})"));
    EXPECT_EQ(toJson(metaFirst)["modifiers"].dump(), R"(["meta","alt"])");

    // In order: an unknown action, no action, an unknown modifier, a text where a list is wanted,
    // and a text as key.
    for (const char* bad : {R"({"action":"quit"})", R"({"key":4})", R"({"action":"tun","modifiers":["hyper"]})",
                            R"({"action":"tun","modifiers":"shift"})", R"({"action":"tun","key":"4"})"}) {
        EXPECT_THROW(fromJson<HotKeyAction>(Json::parse(bad)), JsonDecodeError) << bad;
    }
}

// Installs a secret store with a fixed 32-byte key for each test and removes it afterwards, so the
// key does not carry over into other tests. The store has to be in place before toJson is called
// on a DAVProps.
class DavPropsTest : public ::testing::Test {
protected:
    void SetUp() override { installSecretStore(SecretStore::withKey(QByteArray(32, 'k'))); }
    void TearDown() override { installSecretStore(nullptr); }
};

TEST_F(DavPropsTest, PasswordIsSealedInJsonAndMaskedInText) {
    const DAVProps dav{"https://dav.example.com/backup", "me", {"p@ss word"}, "b.zip"};
    const Json json = toJson(dav);
    const std::string text = json.dump();
    EXPECT_EQ(text.find("p@ss word"), std::string::npos) << text;
    // ASSERT, because get<std::string>() on the next line would throw for any other JSON type.
    ASSERT_TRUE(json["password"].is_string());
    EXPECT_TRUE(SecretStore::isProtected(json["password"].get<std::string>()));
    // Walks the object from its first entry to compare the order in which the keys are written,
    // not just their presence.
    EXPECT_EQ(std::vector<std::string>({"uri", "user", "password", "fileName"}),
              (std::vector<std::string>{json.begin().key(), std::next(json.begin()).key(),
                                        std::next(json.begin(), 2).key(), std::next(json.begin(), 3).key()}));
    // The same key is still installed, so the password is opened again and the records match.
    EXPECT_EQ(fromJson<DAVProps>(json), dav);
    EXPECT_EQ(toString(dav), "DAVProps(uri: https://dav.example.com/backup, user: me, password: ******, fileName: b.zip)");

    // A saved settings file never holds the plain password.
    test::TempHome home;
    const QString path = home.file("settings.json");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(Json{{"davProps", toJson(dav)}}.dump()));
    out.close();
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray saved = in.readAll();
    EXPECT_FALSE(saved.contains("p@ss word"));
    EXPECT_EQ(fromJson<DAVProps>(Json::parse(saved.toStdString())["davProps"]).password.value, "p@ss word");
}

TEST_F(DavPropsTest, OlderPlainDocumentsAndDefaults) {
    // A password without the seal is taken as it stands, and a missing file name becomes
    // "backup.zip". The plain text goes no further: the next write seals it.
    const auto old = fromJson<DAVProps>(Json::parse(R"({"uri":"u","user":"n","password":"plain"})"));
    EXPECT_EQ(old.password.value, "plain");
    EXPECT_EQ(old.fileName, "backup.zip");
    EXPECT_TRUE(SecretStore::isProtected(toJson(old)["password"].get<std::string>()));
    // An empty password is written as an empty text, with nothing sealed.
    EXPECT_EQ(toJson(DAVProps{"u", "n", {""}, "f"})["password"], "");

    // In order: no uri, no password, a null password, a number as user. The file name is the one
    // key that may be left out, as shown above.
    for (const char* bad : {R"({"user":"n","password":"p"})", R"({"uri":"u","user":"n"})",
                            R"({"uri":"u","user":"n","password":null})", R"({"uri":"u","user":1,"password":"p"})"}) {
        EXPECT_THROW(fromJson<DAVProps>(Json::parse(bad)), JsonDecodeError) << bad;
    }

    // Sealed under a key this machine does not have: the password is asked
    // for again, the target itself survives.
    const Json foreign = toJson(old);
    // The order matters: foreign was sealed under the 'k' key, and from here on the 'z' key is
    // installed and cannot open it.
    installSecretStore(SecretStore::withKey(QByteArray(32, 'z')));
    test::LogCapture logs;
    const auto reread = fromJson<DAVProps>(foreign);
    EXPECT_EQ(reread.uri, "u");
    EXPECT_EQ(reread.password.value, "");
    // The failed opening does not throw, so the log is where it shows.
    ASSERT_FALSE(logs.records().empty());
    // Saved again, it keeps the sealed text for a machine that has the key;
    // a newly entered password replaces it.
    EXPECT_EQ(toJson(reread)["password"], foreign["password"]);
    // Setting a new SecretText drops the sealed text that was kept from reading, so the new
    // password is what gets written.
    const auto edited = copyWith(reread, [](DAVProps& d) { d.password = SecretText{"new"}; });
    EXPECT_NE(toJson(edited)["password"], foreign["password"]);
}

TEST(FileInfo, DescriptionAndDateTexts) {
    // A fixed moment passed as "now" keeps the texts below independent of the day the test runs.
    const auto now = DateTime::local(2025, 3, 10, 12, 0, 0);
    // 1536 / 1024 gives 1.5KB. From 7 March 11:00 to 10 March 12:00 is three days and an hour, cut
    // to 3 days; the spare hour still leaves 72 hours where clocks go forward in between.
    const FileInfo info{1536, DateTime::local(2025, 3, 7, 11, 0, 0)};
    EXPECT_EQ(FileInfoExt::getDesc(info, AgoTexts::english(), now), "1.5KB  \u00b7  3 days ago");
    EXPECT_EQ(toString(UpdatingMessage{"sub", "timeout"}), "UpdatingMessage(label: sub, message: timeout)");

    const auto t = DateTime::local(2025, 1, 31, 18, 5, 9, 123);
    EXPECT_EQ(DateTimeExtension::show(t), "2025-01-31");
    EXPECT_EQ(DateTimeExtension::showFull(t), "2025-01-31 18:05:09");
    EXPECT_EQ(utils::logFile(t), "Tessarin_2025-01-31.log");
    EXPECT_TRUE(DateTimeExtension::isBeforeNow(t));
    // isBeforeNow compares with the real clock, so the later time is built from it, an hour ahead.
    EXPECT_FALSE(DateTimeExtension::isBeforeNow(DateTime::now().add(hours(1))));

    struct Case {
        microseconds ago;
        std::string text;
    };
    // Parts of a unit are cut off: 400 days is 1 year, 45 days 1 month and 90 seconds 1 minute.
    // Anything under a minute is "Just now", and so is the last case, whose negative span puts the
    // time an hour ahead of now.
    for (const auto& c : std::vector<Case>{{hours(24 * 400), "1 year ago"},
                                           {hours(24 * 45), "1 month ago"},
                                           {seconds(90), "1 minute ago"},
                                           {seconds(30), "Just now"},
                                           {-hours(1), "Just now"}}) {
        EXPECT_EQ(DateTimeExtension::getLastUpdateTimeDesc(now.add(-c.ago), AgoTexts::english(), now), c.text);
    }
    EXPECT_EQ(utils::getTimeDifference(now, now), "00:00:00");
    EXPECT_EQ(utils::getTimeDifference(now.add(-(hours(1) + seconds(2))), now), "01:00:02");
}

TEST(ViewItems, CallbacksCompareByIdentityAndPopupEntriesChoose) {
    // Copies of one Callback count as the same, while a new one with an identical body does not.
    // So a equals b, c differs, and a set of the three holds two.
    Callback<void()> press([] {});
    const IconButtonData a{"add", press};
    const IconButtonData b{"add", press};
    const IconButtonData c{"add", Callback<void()>([] {})};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::unordered_set<IconButtonData>({a, b, c}).size(), 2u);
    EXPECT_EQ(toString(a), "IconButtonData(icon: add, onPressed: Closure)");

    // A validator gives the error text, or no value when the input is accepted.
    const form::Field field{"Name", "", [](const std::string& v) -> std::optional<std::string> {
                          if (v.empty()) return "empty";
                          return std::nullopt;
                      }};
    EXPECT_EQ(field.validator(""), "empty");
    EXPECT_EQ(field.validator("x"), std::nullopt);

    int ran = 0;
    PopupMenuItemData plain{"Delete", [&] { ++ran; }, std::nullopt, true, {}};
    // Its action would add 100, so the final count of 1 shows that choosing an entry with a
    // sub-menu did not run it, and that the plain entry ran once.
    PopupMenuItemData withSub{"More", [&] { ran += 100; }, "more_vert", false, {plain}};
    // Without an action the entry counts as disabled, and choose() must give false rather than
    // call an empty function.
    PopupMenuItemData disabled{"Nothing", {}, std::nullopt, false, {}};
    EXPECT_FALSE(withSub.choose());
    EXPECT_TRUE(withSub.opensSubMenu());
    EXPECT_TRUE(plain.choose());
    EXPECT_FALSE(disabled.enabled());
    EXPECT_FALSE(disabled.choose());
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace tessarin
