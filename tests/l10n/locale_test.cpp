// Locale values, names, matching, plural rules and the application's
// resolution of a locale: pure functions, checked by tables.

#include "l10n/intl/locale.h"
#include "l10n/intl/message_lookup.h"
#include "l10n/l10n.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Lets a table write an absent value as nullptr. An empty string stays a present value, which the
// row for "en_" needs to tell an empty country from none.
std::optional<QString> opt(const char* text) {
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

TEST(LocaleNames, CanonicalForm) {
    // At most the first separator becomes an underscore, and what follows is put in capitals only
    // when it is short: "zh-cn" gives zh_CN, but "sr-latn" gives sr_latn and "zh-hans-cn" keeps
    // its second hyphen. "en-u" and "english" come back untouched.
    const std::pair<const char*, const char*> rows[] = {
        {"zh-cn", "zh_CN"},           {"en_us", "en_US"},   {"zh_Hans_CN", "zh_Hans_CN"}, {"en", "en"},
        {"ja_JP", "ja_JP"},           {"und", "und"},       {"", ""},                     {"en-u", "en-u"},
        {"fil-ph", "fil_PH"},         {"es_419", "es_419"}, {"zh-hans-cn", "zh_hans-cn"}, {"english", "english"},
        {"sr-latn", "sr_latn"},
    };
    for (const auto& [name, canonical] : rows) EXPECT_EQ(intl::canonicalizedLocale(name), canonical) << name;
}

TEST(LocaleNames, LanguagePart) {
    // A language part of two or three letters is put in lower case. "ENGL" is longer and is
    // returned as it came, capitals included.
    const std::pair<const char*, const char*> rows[] = {
        {"en_US", "en"}, {"ZH-cn", "zh"}, {"fil_PH", "fil"}, {"EN", "en"}, {"ENGL", "ENGL"}, {"", ""}, {"und", "und"},
    };
    for (const auto& [name, part] : rows) EXPECT_EQ(intl::shortLocale(name), part) << name;
}

TEST(LocaleNames, MatchingAgainstTheFourCatalogues) {
    // verifiedLocale is handed this test and not the list, so it can ask about several spellings
    // of one name.
    const auto available = [](const QString& name) { return catalogueNames().contains(name); };
    // A region is dropped when the bare language has a catalogue: en_US gives en. It is never
    // added or swapped, so zh and zh_TW find nothing although zh_CN exists. Bringing those users
    // to Chinese is left to resolveLocale.
    const std::pair<const char*, const char*> rows[] = {
        {"en", "en"},     {"en_US", "en"},       {"ja_JP", "ja"},   {"ru_RU", "ru"},  {"zh_CN", "zh_CN"},
        {"zh-cn", "zh_CN"}, {"zh_cn", "zh_CN"},  {"EN", "en"},      {"zh", nullptr},  {"zh_TW", nullptr},
        {"zh_Hans_CN", nullptr}, {"fr_FR", nullptr}, {"und", nullptr}, {"", nullptr},
    };
    for (const auto& [name, match] : rows) EXPECT_EQ(intl::verifiedLocale(name, available), opt(match)) << name;
}

TEST(LocaleValues, FromSettingTextFormAndName) {
    // When present is false the setting is refused as a whole and the fields after it are not
    // read.
    struct Row {
        const char* setting;
        bool present;
        const char* language;
        const char* script;
        const char* country;
        const char* text;
        const char* name;
    };
    // The cases to mind: "en_" has an empty country that is left out of its text, an empty setting
    // is still a locale, the old codes iw and BU turn into he and MM, and four parts are too many.
    const Row rows[] = {
        {"zh_CN", true, "zh", nullptr, "CN", "zh_CN", "zh_CN"},
        {"en", true, "en", nullptr, nullptr, "en", "en"},
        {"ja", true, "ja", nullptr, nullptr, "ja", "ja"},
        {"zh_Hans_CN", true, "zh", "Hans", "CN", "zh_Hans_CN", "zh_Hans_CN"},
        {"en_", true, "en", nullptr, "", "en", "en"},
        {"", true, "", nullptr, nullptr, "", ""},
        {"iw_IL", true, "he", nullptr, "IL", "he_IL", "he_IL"},
        {"my_BU", true, "my", nullptr, "MM", "my_MM", "my_MM"},
        {"a_b_c_d", false, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        const auto locale = Locale::fromSetting(QString::fromUtf8(row.setting));
        ASSERT_EQ(locale.has_value(), row.present);
        // A refused setting has nothing more to compare, and reading the empty optional would be
        // undefined.
        if (!locale) continue;
        EXPECT_EQ(locale->languageCode(), row.language);
        EXPECT_EQ(locale->scriptCode(), opt(row.script));
        EXPECT_EQ(locale->countryCode(), opt(row.country));
        EXPECT_EQ(locale->toString(), row.text);
        EXPECT_EQ(locale->localeName(), row.name);
    }
    EXPECT_FALSE(Locale::fromSetting(std::nullopt).has_value());
    // The old code is replaced in a directly built locale as well, not just in one read from a
    // setting.
    EXPECT_EQ(Locale("iw"), Locale("he"));
}

TEST(LocaleValues, FromSystemLanguageTags) {
    // Tags come with hyphens, may carry a script, and may have a region of three digits such as
    // 419. The extension after "-u-" is dropped, so the German tag is plain de_DE.
    EXPECT_EQ(Locale::fromLanguageTag("en-US"), Locale("en", QStringLiteral("US")));
    EXPECT_EQ(Locale::fromLanguageTag("zh-Hant-TW"), Locale::fromSubtags("zh", QStringLiteral("Hant"), "TW"));
    EXPECT_EQ(Locale::fromLanguageTag("es-419"), Locale("es", QStringLiteral("419")));
    EXPECT_EQ(Locale::fromLanguageTag("fr"), Locale("fr"));
    EXPECT_EQ(Locale::fromLanguageTag("de-DE-u-co-phonebk"), Locale("de", QStringLiteral("DE")));
}

TEST(PluralRules, CategoriesByLanguage) {
    using intl::PluralCategory;
    // The locale may carry a region: ru_RU counts like ru. Categories follow the language, so 1 is
    // "one" in French but "other" in Japanese, and 21 is "one" in Russian and Ukrainian.
    const struct {
        const char* locale;
        qint64 count;
        PluralCategory category;
    } rows[] = {
        {"en", 1, PluralCategory::one},     {"en_US", 2, PluralCategory::other}, {"en", 0, PluralCategory::other},
        {"ru", 1, PluralCategory::one},     {"ru_RU", 21, PluralCategory::one},  {"ru", 11, PluralCategory::many},
        {"ru", 2, PluralCategory::few},     {"ru", 22, PluralCategory::few},     {"ru", 12, PluralCategory::many},
        {"ru", 5, PluralCategory::many},    {"ru", 111, PluralCategory::many},   {"ru", 0, PluralCategory::many},
        {"uk", 21, PluralCategory::one},    {"ja", 1, PluralCategory::other},    {"zh_CN", 5, PluralCategory::other},
        {"fr_FR", 1, PluralCategory::one},  {"de", 3, PluralCategory::other},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(intl::pluralCategory(row.locale, row.count), row.category) << row.locale << " " << row.count;
    }
}

TEST(LocaleResolution, SettingOrPreferredToASupportedLocale) {
    const Locale en("en");
    const Locale ja("ja");
    const Locale ru("ru");
    const Locale zhCN("zh", QStringLiteral("CN"));
    // Dereferences without a check, so it may be used just for texts that fromSetting accepts.
    const auto l = [](const char* setting) { return *Locale::fromSetting(QString::fromUtf8(setting)); };
    // A given setting decides alone: the empty one leads to English although the system prefers
    // Japanese. Without a setting, a language match anywhere in the list comes before a country
    // match. In de_DE, fr_CN, ru_RU the second fits zh_CN by country, yet the third fits by
    // language, so Russian is chosen.
    const struct {
        std::optional<Locale> app;
        QList<Locale> preferred;
        Locale expected;
        const char* what;
    } rows[] = {
        {l("zh_CN"), {l("en_US")}, zhCN, "setting zh_CN"},
        {std::nullopt, {l("en_US")}, en, "system en_US"},
        {std::nullopt, {l("zh_TW")}, zhCN, "zh_TW by language"},
        {std::nullopt, {l("zh_Hans_CN")}, zhCN, "zh_Hans_CN by language and country"},
        {std::nullopt, {l("fr_FR")}, en, "French falls back to English"},
        {std::nullopt, {l("ug_CN")}, zhCN, "another language of China by country"},
        {l(""), {l("ja_JP")}, en, "empty setting"},
        {l("ja"), {l("ru_RU")}, ja, "setting wins over system"},
        {std::nullopt, {l("fr_FR"), l("ja_JP")}, ja, "a later language match"},
        {std::nullopt, {l("de_DE"), l("fr_CN"), l("ru_RU")}, ru, "language beats country"},
        {std::nullopt, {l("en"), l("ja_JP")}, en, "first language match at once"},
        {std::nullopt, {}, en, "no preferences"},
        {std::nullopt, {l("und")}, en, "an empty system list"},
    };
    for (const auto& row : rows) EXPECT_EQ(resolveLocale(row.app, row.preferred), row.expected) << row.what;
}

TEST(LocaleResolution, DelegateSupportAndStartupLocale) {
    // Support goes by language alone, so zh_TW and en_GB pass although neither has a catalogue of
    // its own.
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(Locale("zh", QStringLiteral("TW"))));
    EXPECT_TRUE(AppLocalizationDelegate::isSupported(Locale("en", QStringLiteral("GB"))));
    EXPECT_FALSE(AppLocalizationDelegate::isSupported(Locale("fr")));
    EXPECT_FALSE(AppLocalizationDelegate::isSupported(Locale("")));
    EXPECT_FALSE(AppLocalizationDelegate::shouldReload(AppLocalizationDelegate{}));

    const QList<Locale> system{Locale("ja", QStringLiteral("JP")), Locale("en")};
    // Both an absent setting and one that cannot be read fall back to the first system locale,
    // which is returned as it is and not yet matched to a catalogue.
    EXPECT_EQ(startupLocale(std::nullopt, system), system.first());
    EXPECT_EQ(startupLocale(QStringLiteral("a_b_c_d"), system), system.first());
    EXPECT_EQ(startupLocale(QStringLiteral("zh_CN"), system), Locale("zh", QStringLiteral("CN")));
    // A null QString still makes a present setting, so the result is the empty locale and the
    // system list is not asked.
    EXPECT_EQ(startupLocale(QString(), system), Locale(""));
    EXPECT_EQ(startupLocale(std::nullopt, {}), Locale("und"));
}

}  // namespace
}  // namespace tessarin
