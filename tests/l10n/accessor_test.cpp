// Loading a locale and reading texts through AppLocalizations: the
// process-wide current locale, the registry, the accessors' English
// defaults, plural accessors and the run-time language switch.

#include "l10n/intl/messages_all.h"
#include "l10n/l10n.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace tessarin {
namespace {

// The current locale, the registry and the current instance are process-wide, so each test resets
// them both before and after itself. Without that, a catalogue registered by one test would change
// what the next one reads.
class Localization : public ::testing::Test {
protected:
    void SetUp() override { resetLocalizationForTesting(); }
    void TearDown() override { resetLocalizationForTesting(); }

    // The parsed setting is dereferenced unchecked, so callers may pass only strings that
    // fromSetting accepts. The future must already be finished on return: tests go on to read the
    // global state at once, without running an event loop.
    static std::shared_ptr<const AppLocalizations> load(const char* setting) {
        auto future = AppLocalizations::load(*Locale::fromSetting(QString::fromUtf8(setting)));
        EXPECT_TRUE(future.isFinished());
        return future.result();
    }
};

TEST_F(Localization, BeforeAnyLoadTextsAreEnglishAndWordsComeBackUnchanged) {
    const AppLocalizations texts;
    EXPECT_EQ(texts.cancel(), "Cancel");
    EXPECT_EQ(texts.entries(), " entries");
    EXPECT_EQ(texts.minutesAgo(1), "1 minute ago");
    EXPECT_EQ(texts.minutesAgo(2), "2 minutes ago");
    // One accessor's text can serve as another's argument: value() supplies "Value", which lands
    // in front of " cannot be empty".
    EXPECT_EQ(texts.emptyTip(texts.value()), "Value cannot be empty");
    EXPECT_EQ(lookupByText("rule"), "rule");
    EXPECT_EQ(lookupByText("action_start"), "action_start");
    EXPECT_FALSE(intl::registryExists());
    EXPECT_EQ(intl::currentLocaleName(), "en_US");
    EXPECT_EQ(AppLocalizations::current(), nullptr);
    // With nothing loaded the two lookups differ: maybeOf() answers null, while of() throws
    // std::logic_error.
    EXPECT_EQ(AppLocalizations::maybeOf(nullptr), nullptr);
    EXPECT_THROW(AppLocalizations::of(nullptr), std::logic_error);
}

// The current name keeps the region even where only the bare language is registered: "ru_RU" stays
// the name while the catalogue is "ru". A sibling region is not borrowed, so "zh_TW" registers
// nothing although "zh_CN" exists, and its texts fall back to English.
TEST_F(Localization, LoadSetsTheCanonicalNameAndRegistersTheMatch) {
    const struct {
        const char* setting;
        const char* currentName;
        QStringList registered;
        const char* language;  // the language accessor's text afterwards
    } rows[] = {
        {"zh_CN", "zh_CN", {"zh_CN"}, "语言"},
        {"en_US", "en_US", {"en"}, "Language"},
        {"en_us", "en_US", {"en"}, "Language"},
        {"ja", "ja", {"ja"}, "言語"},
        {"ru_RU", "ru_RU", {"ru"}, "Язык"},
        {"zh_TW", "zh_TW", {}, "Language"},
        {"zh_Hans_CN", "zh_Hans_CN", {}, "Language"},
        {"fr_FR", "fr_FR", {}, "Language"},
        {"", "", {}, "Language"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        // Registrations pile up across loads, so without this reset the "en_US" row would also
        // list "zh_CN" from the row before.
        resetLocalizationForTesting();
        const auto texts = load(row.setting);
        ASSERT_NE(texts, nullptr);
        EXPECT_EQ(intl::currentLocaleName(), row.currentName);
        EXPECT_EQ(intl::registeredNames(), row.registered);
        EXPECT_EQ(intl::registryExists(), !row.registered.isEmpty());
        EXPECT_EQ(texts->language(), QString::fromUtf8(row.language));
        // Addresses are compared here: after a load, both lookups hand out the same instance even
        // for a null context, whether or not a catalogue matched.
        EXPECT_EQ(&AppLocalizations::of(nullptr), AppLocalizations::maybeOf(nullptr));
    }
}

TEST_F(Localization, CataloguesRegisterOncePerNameAndEachLoadMakesANewInstance) {
    const auto first = load("ja");
    const auto second = load("ja");
    // This compares pointers, not contents. Since first is still held, the second instance cannot
    // reuse its address.
    EXPECT_NE(first, second);
    EXPECT_EQ(AppLocalizations::current(), second);
    load("ru");
    EXPECT_EQ(intl::registeredNames(), (QStringList{"ja", "ru"}));
    // Going back to a language already registered leaves the list as it was and only moves the
    // current name and instance.
    load("ja");
    EXPECT_EQ(intl::registeredNames(), (QStringList{"ja", "ru"}));
    EXPECT_EQ(intl::currentLocaleName(), "ja");
    // An older instance reads the current language too.
    EXPECT_EQ(first->language(), "言語");
    load("ru");
    EXPECT_EQ(first->language(), "Язык");
}

TEST_F(Localization, LookupByTextFollowsTheCurrentCatalogue) {
    load("en");
    EXPECT_EQ(lookupByText("global"), "Global");
    EXPECT_EQ(lookupByText("zh_CN"), "Simplified Chinese");
    EXPECT_EQ(lookupByText("action_mode"), "Switch mode");
    // The lower-case result shows that the word itself came back, even with the English catalogue
    // loaded.
    EXPECT_EQ(lookupByText("home"), "home");
    load("zh_CN");
    EXPECT_EQ(lookupByText("rule"), "规则");
    EXPECT_EQ(lookupByText(AppLocalizations().defaultText()), "默认");
    load("zh_TW");  // no catalogue: the word itself
    EXPECT_EQ(lookupByText("rule"), "rule");
}

TEST_F(Localization, AccessorsWithAnArgumentOrACount) {
    load("en");
    const auto& texts = currentAppLocalizations();
    // An empty argument drops out and the rest of the text stays as it is, leading space included.
    EXPECT_EQ(texts.invalidPolicy(""), " is an invalid policy");
    // Braces inside an argument are plain text and must not be parsed again as a placeholder.
    EXPECT_EQ(texts.deleteTip("{x}"), "Are you sure you want to delete the current {x}?");
    EXPECT_EQ(texts.details(texts.connection()), "Connection details");
    EXPECT_EQ(texts.hoursAgo(1), "1 hour ago");
    EXPECT_EQ(texts.hoursAgo(21), "21 hours ago");
    EXPECT_EQ(texts.justNow(), "Just now");

    load("ru");
    EXPECT_EQ(texts.details(texts.connection()), "Детали " + texts.connection());
    // Russian picks the form by the last digits: 1 and 21 take "день", 2 and 22 take "дня", the
    // others "дней". The teens are the exception, judged by the last two digits, so 11, 12 and
    // also 111 take "дней" although they end in 1 or 2.
    const std::pair<qint64, const char*> days[] = {{1, "1 день назад"},   {21, "21 день назад"}, {2, "2 дня назад"},
                                                   {22, "22 дня назад"}, {5, "5 дней назад"},   {11, "11 дней назад"},
                                                   {12, "12 дней назад"}, {111, "111 дней назад"}};
    for (const auto& [count, text] : days) EXPECT_EQ(texts.daysAgo(count), QString::fromUtf8(text)) << count;
    EXPECT_EQ(texts.yearsAgo(3), "3 года назад");

    load("ja");
    EXPECT_EQ(texts.daysAgo(3), "3日前");
    load("zh_CN");
    EXPECT_EQ(texts.daysAgo(3), "3 天前");
    EXPECT_EQ(texts.portTip("端口"), "端口 必须在 1024 到 49151 之间");
}

// Without a catalogue the English forms are chosen by the English rule: a
// language whose "one" covers 21 must not turn 21 minutes into "1 minute".
TEST_F(Localization, EnglishPluralFallbackUnderALocaleWithoutCatalogue) {
    // The load sets the current name but registers no catalogue, so the plural rule has to follow
    // the language of the text and not the current name. In Ukrainian 21 counts as "one".
    load("uk_UA");
    const AppLocalizations texts;
    EXPECT_EQ(texts.minutesAgo(21), "21 minutes ago");
    EXPECT_EQ(texts.minutesAgo(1), "1 minute ago");
    load("fr_FR");
    EXPECT_EQ(texts.daysAgo(2), "2 days ago");
}

TEST_F(Localization, RuleKindDescriptionsComeFromTheirKeys) {
    load("en");
    const AppLocalizations texts;
    for (auto action : allValues<RuleAction>()) {
        const auto descKey = ruleActionDescKey(action);
        // The key is passed with its explicit length, so the conversion does not depend on a
        // terminating null.
        const auto key = messageKeyFor(QString::fromLatin1(descKey.data(), static_cast<qsizetype>(descKey.size())));
        // This has to be an ASSERT, because the next lines dereference the key.
        ASSERT_TRUE(key.has_value()) << descKey;
        EXPECT_EQ(keyInfo(*key).kind, KeyKind::getter);
        EXPECT_EQ(texts.getDesc(action), texts.fixedText(*key));
        EXPECT_FALSE(texts.getDesc(action).isEmpty());
    }
    // The loop compares two routes through the same key, so a key assigned to the wrong action
    // would pass it. These lines tie single actions to a named accessor and to literal texts.
    EXPECT_EQ(texts.getDesc(RuleAction::DOMAIN), texts.ruleActionDomainDesc());
    EXPECT_EQ(texts.getDesc(RuleAction::MATCH), "Match all requests, no conditions needed");
    load("zh_CN");
    EXPECT_EQ(texts.getDesc(RuleAction::UID), "匹配 Linux USER ID");
}

// Every accessor member, called with no catalogue for the locale, against
// the English data file read here as plain JSON: a member bound to the
// wrong key, a fallback that misses, or a parser that alters a text fails.
TEST_F(Localization, EveryAccessorHasItsEnglishDefault) {
    QFile file(QStringLiteral(":/l10n/messages_en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object();
    // Unparsable JSON also yields an empty object, so this stops the test before it compares
    // against nothing.
    ASSERT_FALSE(english.isEmpty());
    const AppLocalizations texts;
    load("zh_TW");
    std::vector<std::pair<QString, QString>> read;  // file key, accessor's text
#define TESSARIN_TEST_READ_getter(key) read.emplace_back(QStringLiteral(#key), texts.key());
#define TESSARIN_TEST_READ_getterByText(key) TESSARIN_TEST_READ_getter(key)
// A key that is a C++ keyword cannot name a member, so the accessor has a trailing underscore
// while the file key has none: "delete" is read through delete_().
#define TESSARIN_TEST_READ_getterKeyword(key) read.emplace_back(QStringLiteral(#key), texts.key##_());
// The kinds from here on expand to nothing, yet each still needs its macro: the dispatcher pastes
// the kind into a macro name, and a kind without one would not compile.
#define TESSARIN_TEST_READ_byText(key)
#define TESSARIN_TEST_READ_argument(key)
#define TESSARIN_TEST_READ_plural(key)
#define TESSARIN_TEST_READ_unread(key)
#define TESSARIN_TEST_READ_unreadArgument(key)
#define TESSARIN_TEST_READ(kind, key) TESSARIN_TEST_READ_##kind(key)
    TESSARIN_L10N_KEYS(TESSARIN_TEST_READ)
#undef TESSARIN_TEST_READ
    ASSERT_GT(read.size(), 100U);
    for (const auto& [key, text] : read) {
        // A missing key would read as an empty string and could match an empty accessor text, so
        // presence is checked first.
        ASSERT_TRUE(english.contains(key)) << key.toStdString();
        EXPECT_EQ(text, english.value(key).toString()) << key.toStdString();
    }
    EXPECT_EQ(texts.delete_(), "Delete");
    // nullTip() takes an argument, which the plain calls generated above cannot supply, so it is
    // checked by hand.
    EXPECT_EQ(texts.nullTip("X"), "No X yet");
    EXPECT_EQ(texts.tunDesc(), "only effective in administrator mode");
}

// Start-up loads the setting's or the system's locale as it is; the
// application then resolves it to one of the four and loads that.
TEST_F(Localization, StartupLoadThenTheApplicationsResolvedLoad) {
    // Each row gives the state after the start-up load and then after the scope's load. For
    // "zh-TW" without a setting, start-up sets "zh_TW" and registers nothing, then the scope
    // resolves it to "zh_CN". The four-part setting is not used, so the Russian system locale
    // decides both steps.
    const struct {
        std::optional<QString> setting;
        const char* system;
        const char* startupName;
        QStringList startupRegistered;
        const char* finalName;
    } rows[] = {
        {std::nullopt, "en-US", "en_US", {"en"}, "en"},
        {std::nullopt, "zh-TW", "zh_TW", {}, "zh_CN"},
        {std::nullopt, "zh-Hans-CN", "zh_Hans_CN", {}, "zh_CN"},
        {std::nullopt, "fr-FR", "fr_FR", {}, "en"},
        {QStringLiteral("zh_CN"), "en-US", "zh_CN", {"zh_CN"}, "zh_CN"},
        {QString(""), "ja-JP", "", {}, "en"},
        {QStringLiteral("en_US_x_y"), "ru-RU", "ru_RU", {"ru"}, "ru"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.system);
        resetLocalizationForTesting();
        const QList<Locale> system{Locale::fromLanguageTag(QString::fromUtf8(row.system))};
        AppLocalizations::load(startupLocale(row.setting, system));
        EXPECT_EQ(intl::currentLocaleName(), row.startupName);
        EXPECT_EQ(intl::registeredNames(), row.startupRegistered);

        LocalizationScope scope([&] { return system; });
        // The first apply() reports a change even in the "zh_CN" row, where start-up has already
        // loaded that very locale: a new scope does not count loads made outside it.
        EXPECT_TRUE(scope.apply(row.setting));
        EXPECT_EQ(intl::currentLocaleName(), row.finalName);
        EXPECT_FALSE(scope.apply(row.setting));
    }
}

// Counts the LanguageChange events that reach a widget and still passes each event on to QWidget.
// One is used as a window and one as its child, to show that nested widgets are told as well.
class LanguageChangeCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) ++changes;
        QWidget::changeEvent(event);
    }
};

TEST_F(Localization, ScopeLoadsOnChangeAndOpenViewsHearOfIt) {
    QList<Locale> system{Locale("zh", QStringLiteral("TW"))};
    LocalizationScope scope([&] { return system; });
    LanguageChangeCounter window;
    // The window owns the child and deletes it, so the raw pointer is valid as long as the window
    // lives.
    auto* child = new LanguageChangeCounter(&window);

    // Start-up: the system locale has no catalogue of its own.
    load("zh_TW");
    EXPECT_FALSE(intl::registryExists());

    EXPECT_TRUE(scope.apply(std::nullopt));
    EXPECT_EQ(scope.resolved(), Locale("zh", QStringLiteral("CN")));
    EXPECT_EQ(intl::currentLocaleName(), "zh_CN");
    // The counts are polled instead of checked at once, so the events may arrive after apply() has
    // returned.
    ASSERT_TRUE(test::waitUntil([&] { return window.changes == 1 && child->changes == 1; }));
    EXPECT_EQ(currentAppLocalizations().language(), "语言");

    EXPECT_FALSE(scope.apply(std::nullopt));           // unchanged: nothing loads
    // The system locale is still "zh_TW", which resolves to the "zh_CN" already applied, hence
    // false.
    EXPECT_FALSE(scope.apply(QStringLiteral("a_b_c_d")));  // four parts follow the system
    EXPECT_TRUE(scope.apply(QStringLiteral("ja")));
    EXPECT_EQ(intl::currentLocaleName(), "ja");
    ASSERT_TRUE(test::waitUntil([&] { return window.changes == 2 && child->changes == 2; }));
    // A null QString inside the optional is still a setting, unlike std::nullopt, so it does not
    // follow the system locale.
    EXPECT_TRUE(scope.apply(QString()));  // the empty setting resolves to English
    EXPECT_EQ(intl::currentLocaleName(), "en");
    ASSERT_TRUE(test::waitUntil([&] { return window.changes == 3 && child->changes == 3; }));
    EXPECT_EQ(currentAppLocalizations().language(), "Language");

    // The scope's callback captures this list by reference, so the next apply() sees the new
    // system locale without a new scope.
    system = {Locale("ru", QStringLiteral("RU"))};
    EXPECT_TRUE(scope.apply(std::nullopt));
    EXPECT_EQ(intl::currentLocaleName(), "ru");
    // The names come in sorted order, not load order, which was zh_CN, ja, en, ru. The first load,
    // "zh_TW", left no entry.
    EXPECT_EQ(intl::registeredNames(), (QStringList{"en", "ja", "ru", "zh_CN"}));
}

}  // namespace
}  // namespace tessarin
