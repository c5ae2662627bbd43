// The four compiled-in catalogues: complete, well-formed, in key order, and
// holding the texts the product depends on.

#include "l10n/intl/message_lookup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace tessarin {
namespace {

// The catalogues that are compared with "en" in the translation status test at the end.
const QStringList kTranslated{"ja", "ru", "zh_CN"};

// ASSERT_NE cannot be used in a function that returns a value, so a missing catalogue is recorded
// as a failure and the null pointer still goes back. Callers dereference the result at once, so
// the name has to be one that builtInCatalogue knows.
std::shared_ptr<const MessageLookup> catalogue(const QString& name) {
    auto found = builtInCatalogue(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Takes a position in messageKeyInfos as the enumerator with the same number. MessageKey must
// therefore count from 0 in the order of that table, and each loop up to messageKeyCount rests on
// this.
QString keyName(std::size_t index) {
    return keyText(static_cast<MessageKey>(index));
}

// Whole-entry text of a catalogue, for comparing languages.
QJsonValue rawEntry(const QString& name, const QString& key) {
    // Reads the JSON itself and not a MessageLookup, so the value still has its {x} or {n}
    // markers, and a plural entry comes back as the object holding all its forms. The data is
    // parsed again on each call.
    return QJsonDocument::fromJson(builtInCatalogueData(name)).object().value(key);
}

// Pins how many keys there are of each kind, so that adding, removing or reclassifying a key has
// to be matched by a change to these numbers.
TEST(KeyList, HasTheKindsOfTheTable) {
    std::map<KeyKind, int> counts;
    // The map starts a kind at 0 when it is first named, here or in the expectations below, so a
    // kind without keys reads as 0.
    for (const auto& info : messageKeyInfos) ++counts[info.kind];
    int accessors = 0;
    for (const auto& info : messageKeyInfos) accessors += hasAccessor(info.kind) ? 1 : 0;
    // The table's 372, and three of our own: hotkeyKeyUnsupported (a key the
    // recorder cannot bind), pruneCacheTip (the prune confirmation's question)
    // and accountFiguresUnreadable (the account page's note on figures it
    // could not read).
    EXPECT_EQ(counts[KeyKind::getter] + counts[KeyKind::getterByText], 375);
    // These 5 are already part of the 375 above, which leaves 370 of the plain getter kind.
    EXPECT_EQ(counts[KeyKind::getterByText], 5);
    EXPECT_EQ(counts[KeyKind::argument], 16);
    EXPECT_EQ(counts[KeyKind::plural], 5);
    EXPECT_EQ(counts[KeyKind::byText], 20);
    EXPECT_EQ(counts[KeyKind::unread] + counts[KeyKind::unreadArgument], 130);
    // Also part of the sum before it: 130 less these 2 leaves 128 of kind unread.
    EXPECT_EQ(counts[KeyKind::unreadArgument], 2);
    // 375 getters, 16 with an argument and 5 plurals make 396, so the 20 byText keys and the 130
    // unread ones must not count as having an accessor.
    EXPECT_EQ(accessors, 396);
}

TEST(KeyList, IsInCodeUnitOrderWithoutDuplicates) {
    for (std::size_t i = 1; i < messageKeyCount; ++i) {
        // The comparison is strict, so two equal neighbours fail as well as two in the wrong
        // order. In a sorted table equal keys would be neighbours, so this rules out duplicates
        // anywhere.
        EXPECT_LT(messageKeyInfos[i - 1].key, messageKeyInfos[i].key) << keyName(i).toStdString();
    }
    EXPECT_EQ(messageKeyFor(u"action_tun"), MessageKey::action_tun);
    // delete is a reserved word in C++, so the enumerator carries an underscore that the key text
    // does not have.
    EXPECT_EQ(messageKeyFor(u"delete"), MessageKey::delete_);
    // "Rule" is the English text of the key "rule". Keys are matched with their case, and a text
    // is not taken for a key here.
    EXPECT_FALSE(messageKeyFor(u"Rule").has_value());
    EXPECT_FALSE(messageKeyFor(u"").has_value());
}

// Loads each catalogue afresh from its data, because builtInCatalogue offers no list of problems.
// An entry that is unknown, absent or of the wrong form would show up in that list, in the size or
// in the shape check.
TEST(Catalogues, EachHasExactlyTheKeysInTheirShapes) {
    for (const QString& name : catalogueNames()) {
        SCOPED_TRACE(name.toStdString());
        QStringList problems;
        const auto lookup = MessageLookup::fromJson(name, builtInCatalogueData(name), &problems);
        // The joined list goes into the failure message, so one run names all the entries that
        // need mending.
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        EXPECT_EQ(lookup->size(), messageKeyCount);
        for (std::size_t i = 0; i < messageKeyCount; ++i) {
            const auto* message = lookup->find(static_cast<MessageKey>(i));
            // Must be an ASSERT, since the next line dereferences the message. It ends the whole
            // test, so later catalogues are not looked at after a missing key.
            ASSERT_NE(message, nullptr) << keyName(i).toStdString();
            EXPECT_EQ(message->shape(), shapeOf(messageKeyInfos[i].kind)) << keyName(i).toStdString();
        }
    }
}

// Works on the text of the file because QJsonObject keeps its keys sorted: once parsed, the order
// in which the file lists them is gone.
TEST(Catalogues, FilesListTheKeysInKeyOrder) {
    // Matches a quoted name after exactly two blanks at the start of a line, which MultilineOption
    // allows for each line and not just the first. The forms inside a plural entry are indented
    // further and so are passed over. A catalogue therefore has to keep its two-blank indentation
    // with one key to a line.
    static const QRegularExpression topLevelKey(QStringLiteral("^  \"([^\"]+)\":"),
                                                QRegularExpression::MultilineOption);
    for (const QString& name : catalogueNames()) {
        QStringList keys;
        auto it = topLevelKey.globalMatch(QString::fromUtf8(builtInCatalogueData(name)));
        while (it.hasNext()) keys.append(it.next().captured(1));
        QStringList expected;
        for (std::size_t i = 0; i < messageKeyCount; ++i) expected.append(keyName(i));
        // Compares the whole lists, so a key that is missing, repeated or unknown fails here too,
        // not just one out of place.
        EXPECT_EQ(keys, expected) << name.toStdString();
    }
}

// Names are taken literally: no region is dropped and no case is folded. Getting from a name like
// en_US to "en" is the work of intl::verifiedLocale.
TEST(Catalogues, OnlyTheFourNamesHaveOne) {
    for (const char* name : {"en_US", "zh", "zh_TW", "fr", "", "EN"}) {
        EXPECT_EQ(builtInCatalogue(QString::fromUtf8(name)), nullptr) << name;
    }
    // This compares pointers, not contents: asking twice has to give the same shared object.
    EXPECT_EQ(builtInCatalogue("ru"), builtInCatalogue("ru"));
}

TEST(CatalogueData, BadEntriesAreReportedAndLeftOut) {
    // Each entry but the last breaks one rule: a number in place of a text, an argument key
    // without its slot, a slot used twice, an unknown plural form, a plural without "other", a
    // form with {n} twice, and an unknown key. "cancel" is correct and has to survive the faulty
    // ones around it.
    const QByteArray json = R"({
        "rule": 3,
        "details": "no slot here",
        "emptyTip": "{x} and {x}",
        "daysAgo": {"one": "{n} day", "several": "{n} days"},
        "hoursAgo": {"one": "1 hour"},
        "minutesAgo": {"other": "{n} {n}"},
        "notAKey": "x",
        "cancel": "Cancel"
    })";
    QStringList problems;
    const auto lookup = MessageLookup::fromJson("en", json, &problems);
    EXPECT_NE(lookup->find(MessageKey::cancel), nullptr);
    for (auto key : {MessageKey::rule, MessageKey::details, MessageKey::emptyTip, MessageKey::daysAgo,
                     MessageKey::hoursAgo, MessageKey::minutesAgo}) {
        EXPECT_EQ(lookup->find(key), nullptr) << keyText(key).latin1();
    }
    // Fragments of the expected reports, so their full wording may change. The last one is for
    // "confirm", which the JSON does not mention at all: a key left out is reported just like a
    // bad entry.
    for (const char* fragment : {"rule:", "details:", "emptyTip:", "several", "hoursAgo: the \"other\"",
                                 "minutesAgo.other", "notAKey: no such key", "confirm: missing"}) {
        // Looks through the whole list for each fragment, so the order of the reports does not
        // matter.
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&](const QString& p) { return p.contains(QString::fromUtf8(fragment)); }))
            << fragment;
    }
    // The array is never closed, so the input is not JSON at all. That too must reach the problem
    // list, and not pass as an empty catalogue.
    QStringList notJson;
    MessageLookup::fromJson("en", "[1, 2", &notJson);
    EXPECT_FALSE(notJson.isEmpty());
}

// Lookup of one catalogue: by key, by text, with an argument, and misses.
TEST(CatalogueLookup, ByKeyByTextAndMisses) {
    const auto en = catalogue("en");
    // The first argument is the text and the second the key. When the key is found its entry is
    // what comes back.
    EXPECT_EQ(en->lookup("Rule", "rule"), "Rule");
    // With no key given, the text itself is tried as one, and "zh_CN" is a key whose English text
    // is "Simplified Chinese".
    EXPECT_EQ(en->lookup("zh_CN"), "Simplified Chinese");
    EXPECT_EQ(en->lookup("rule", ""), "Rule");  // an empty key is a lookup by text
    EXPECT_EQ(en->lookup("home"), "home");
    // The key is unknown, so the given text is the answer. A miss never yields an empty string
    // here.
    EXPECT_EQ(en->lookup("Whatever", "noSuchKey"), "Whatever");
    // The third argument fills the slot of the entry, and the text "ignored" plays no part because
    // the key is found.
    EXPECT_EQ(en->lookup("ignored", "emptyTip", QStringLiteral("Value")), "Value cannot be empty");
    const struct {
        const char* language;
        const char* rule;
    } rules[] = {{"en", "Rule"}, {"ja", "ルール"}, {"ru", "Правило"}, {"zh_CN", "规则"}};
    for (const auto& row : rules) {
        EXPECT_EQ(catalogue(row.language)->lookup("rule"), QString::fromUtf8(row.rule)) << row.language;
    }
    // A marker in the value is not a marker.
    EXPECT_EQ(en->lookup("", "nullTip", QStringLiteral("{x}")), "No {x} yet");
    // "默认" is no key: it comes back as it was given.
    EXPECT_EQ(catalogue("zh_CN")->lookup(QStringLiteral("默认")), QStringLiteral("默认"));
}

// Texts that once said the wrong thing or said two things alike.
TEST(CatalogueTexts, WordingThatMustStayApart) {
    // The import dialog asks whether to go on, not whether to hand something over.
    EXPECT_EQ(catalogue("ja")->lookup("", "doYouWantToPass"), QStringLiteral("続行しますか"));
    EXPECT_EQ(catalogue("ru")->lookup("", "doYouWantToPass"), QStringLiteral("Продолжить?"));
    // Rule providers and the rule-set action are different things.
    for (const char* language : {"en", "ja", "ru", "zh_CN"}) {
        const auto texts = catalogue(language);
        // The two texts are compared with each other and not with fixed wording, so either may be
        // reworded as long as they differ within the language.
        EXPECT_NE(texts->lookup("", "ruleProviders"), texts->lookup("", "ruleSet")) << language;
    }
    // The providers row and the rule providers row name providers alike.
    const auto zh = catalogue("zh_CN");
    // The longer text has to end with the whole of the shorter one, so a new Chinese word for
    // providers must be put into both entries.
    EXPECT_TRUE(zh->lookup("", "ruleProviders").endsWith(zh->lookup("", "providers")));
}

// Texts given for every language, with X standing for the argument.
TEST(CatalogueTexts, ParameterisedMessagesInAllLanguages) {
    // The texts of a row stand in the order of catalogueNames(), because the loop below pairs them
    // with it by index.
    struct Row {
        MessageKey key;
        const char* en;
        const char* ja;
        const char* ru;
        const char* zh;
    };
    // Comparison is exact, so the blanks around X matter: the Japanese numberTip has none after X,
    // while portTip has one. The texts are matched as they stand, not brought into one style.
    const Row rows[] = {
        {MessageKey::deleteMultipTip, "Are you sure you want to delete the selected X?", "選択されたXを削除してもよろしいですか？",
         "Вы уверены, что хотите удалить выбранные X?", "确定删除选中的X吗？"},
        {MessageKey::deleteTip, "Are you sure you want to delete the current X?", "現在のXを削除してもよろしいですか？",
         "Вы уверены, что хотите удалить текущий X?", "确定删除当前X吗？"},
        {MessageKey::details, "X details", "X詳細", "Детали X", "X详情"},
        {MessageKey::emptyTip, "X cannot be empty", "Xは空欄にできません", "X не может быть пустым", "X不能为空"},
        {MessageKey::existsTip, "Current X already exists", "現在のXは既に存在しています", "Текущий X уже существует",
         "X当前已存在"},
        {MessageKey::invalidPolicy, "X is an invalid policy", "X は無効なポリシーです", "X является недопустимой политикой",
         "X 是一个无效的策略"},
        {MessageKey::invalidProxy, "X is an invalid proxy", "X は無効なプロキシです", "X является недопустимым прокси",
         "X 是一个无效的代理"},
        {MessageKey::invalidProxyProvider, "X is an invalid proxy provider", "X は無効なプロキシプロバイダーです",
         "X является недопустимым провайдером прокси", "X 是一个无效的代理集"},
        {MessageKey::invalidSubRule, "X is an invalid SUB_RULE", "X は無効なSUB_RULEです",
         "X является недопустимым подправилом", "X 是一个无效的SUB_RULE"},
        {MessageKey::nullTip, "No X yet", "まだXはありません", "X пока отсутствуют", "暂无X"},
        {MessageKey::numberTip, "X must be a number", "Xは数字でなければなりません", "X должно быть числом", "X必须为数字"},
        {MessageKey::portTip, "X must be between 1024 and 49151", "X は 1024 から 49151 の間でなければなりません",
         "X должен быть числом от 1024 до 49151", "X 必须在 1024 到 49151 之间"},
        {MessageKey::selectedCountTitle, "X items have been selected", "X 項目が選択されています", "Выбрано X элементов",
         "已选择 X 项"},
        {MessageKey::urlTip, "X must be a url", "XはURLである必要があります", "X должен быть URL", "X必须为URL"},
    };
    for (const auto& row : rows) {
        // Entry i belongs to catalogueNames()[i]. Another catalogue, or another order of the
        // names, needs a change here and in the row type, or the index runs past these four or
        // picks the wrong language.
        const char* texts[] = {row.en, row.ja, row.ru, row.zh};
        for (qsizetype i = 0; i < catalogueNames().size(); ++i) {
            const auto* message = catalogue(catalogueNames()[i])->find(row.key);
            ASSERT_NE(message, nullptr);
            // The catalogue holds the marker {x} and apply puts the argument in its place, so "{x}
            // cannot be empty" becomes "X cannot be empty".
            EXPECT_EQ(message->apply("X"), QString::fromUtf8(texts[i]))
                << keyText(row.key).latin1() << " " << catalogueNames()[i].toStdString();
        }
    }
}

TEST(CatalogueTexts, LocationGuideHasTheArgumentOnItsThirdLine) {
    const QString english =
        "1. Open System Settings > Privacy & Security\n2. Choose Location Services\n3. Find and check Tessarin in the "
        "right list\n\nAfter completing the setup, return to the app and use it normally. Thank you for your "
        "cooperation.";
    // The Japanese and Russian catalogues hold the English guide, as the list in
    // RowsSharedWithEnglish also demands. Translating it means changing this loop and that list
    // together.
    for (const char* name : {"en", "ja", "ru"}) {
        EXPECT_EQ(catalogue(name)->find(MessageKey::locationPermissionGuide)->apply("Tessarin"), english) << name;
    }
    // Chinese has a guide of its own, with the argument again on the third numbered line.
    EXPECT_EQ(catalogue("zh_CN")->find(MessageKey::locationPermissionGuide)->apply("Tessarin"),
              QStringLiteral("1. 打开 系统设置 > 隐私与安全性\n2. 选择 定位服务\n3. 在右侧列表中找到并勾选 Tessarin\n\n"
                             "完成设置后，返回应用即可正常使用。感谢您的配合。"));
}

TEST(CatalogueTexts, FixedRowsGivenForEveryLanguage) {
    struct Row {
        MessageKey key;
        const char* texts[4];  // en, ja, ru, zh_CN
    };
    // None of these entries takes an argument. The blank that opens the "entries" text belongs to
    // it in English, Japanese and Russian, while the Chinese text has none, so trimming the
    // catalogue values would break the row.
    const Row rows[] = {
        {MessageKey::en, {"English", "英語", "Английский", "英语"}},
        {MessageKey::ja, {"Japanese", "日本語", "Японский", "日语"}},
        {MessageKey::ru, {"Russian", "ロシア語", "Русский", "俄语"}},
        {MessageKey::zh_CN, {"Simplified Chinese", "簡体字中国語", "Упрощенный китайский", "中文简体"}},
        {MessageKey::defaultText, {"Default", "デフォルト", "По умолчанию", "默认"}},
        {MessageKey::language, {"Language", "言語", "Язык", "语言"}},
        {MessageKey::externalControllerDesc,
         {"Once enabled, the Clash kernel can be controlled on port 9090", "有効化するとClashコアをポート9090で制御可能",
          "При включении ядро Clash можно контролировать на порту 9090", "开启后将可以通过9090端口控制Clash内核"}},
        {MessageKey::ruleActionProcessNameDesc,
         {"Match using process name, matches package name on Android", "プロセス名でマッチング（Androidではパッケージ名）",
          "Сопоставить по имени процесса, на Android соответствует имени пакета",
          "使用进程匹配，在Android平台可以匹配包名"}},
        {MessageKey::ruleActionProcessNameRegexDesc,
         {"Match using process name regex, matches package name on Android",
          "プロセス名正規表現でマッチング（Androidではパッケージ名）",
          "Сопоставить по регулярному выражению имени процесса, на Android соответствует имени пакета",
          "使用进程名称正则表达式匹配，在Android平台可以匹配包名"}},
        {MessageKey::ruleActionUidDesc,
         {"Match Linux USER ID", "Linux USER IDをマッチング", "Сопоставить Linux USER ID", "匹配 Linux USER ID"}},
        {MessageKey::systemProxyDesc,
         {"Attach HTTP proxy to VpnService", "HTTPプロキシをVpnServiceに接続", "Прикрепить HTTP-прокси к VpnService",
          "设置系统代理"}},
        {MessageKey::vpnEnableDesc,
         {"Auto routes all system traffic through VpnService", "VpnService経由で全システムトラフィックをルーティング",
          "Автоматически направляет весь системный трафик через VpnService", "通过VpnService自动路由系统所有流量"}},
        {MessageKey::loopbackDesc,
         {"Used for UWP loopback unlocking", "UWPループバック解除用", "Используется для разблокировки Loopback UWP",
          "用于UWP回环解锁"}},
        {MessageKey::entries, {" entries", " エントリ", " записей", "个条目"}},
        {MessageKey::rule, {"Rule", "ルール", "Правило", "规则"}},
    };
    for (const auto& row : rows) {
        for (qsizetype i = 0; i < catalogueNames().size(); ++i) {
            const auto* message = catalogue(catalogueNames()[i])->find(row.key);
            ASSERT_NE(message, nullptr);
            // text() gives the entry as stored. The index i ties each column to a catalogue name,
            // as in the test of the parameterised messages.
            EXPECT_EQ(message->text(), QString::fromUtf8(row.texts[i]))
                << keyText(row.key).latin1() << " " << catalogueNames()[i].toStdString();
        }
    }
}

TEST(CatalogueTexts, EnglishTextsThatBeginInLowerCaseOrABlank) {
    const auto en = catalogue("en");
    // Holds texts that a tidy-up might wrongly capitalise or trim, and some that their key does
    // not suggest: expand reads "Standard" and action_start reads "Start/Stop".
    const std::pair<MessageKey, const char*> rows[] = {
        {MessageKey::none, "none"},      {MessageKey::redo, "redo"},
        {MessageKey::specialRules, "special rules"}, {MessageKey::tip, "tip"},
        {MessageKey::tunDesc, "only effective in administrator mode"}, {MessageKey::undo, "undo"},
        {MessageKey::entries, " entries"}, {MessageKey::justNow, "Just now"},
        {MessageKey::action_start, "Start/Stop"}, {MessageKey::expand, "Standard"},
    };
    for (const auto& [key, text] : rows) EXPECT_EQ(en->find(key)->text(), text) << keyText(key).latin1();
}

// Rows that must hold exactly the English text in the other languages.
TEST(CatalogueTexts, RowsSharedWithEnglish) {
    // Shared by Japanese and Russian. Once one of the two gets its own text for a key, the key has
    // to move from here to the other language's additions below.
    const QStringList jaRu{"action_tun",
                           "batteryOptimizationDesc",
                           "createProfile",
                           "excludeSsids",
                           "excludeSsidsDesc",
                           "ignoreBatteryOptimization",
                           "locationPermission",
                           "locationPermissionDesc",
                           "locationPermissionGuide",
                           "locationPermissionRequired",
                           "onDemand",
                           "onDemandDesc",
                           "prerequisites",
                           "ssidsEmpty",
                           "tun",
                           "url"};
    // Japanese and Russian each add one key to the common list, while Chinese shares just two
    // entries with English.
    const std::map<QString, QStringList> shared{{"ja", jaRu + QStringList{"ruleActionGeositeDesc"}},
                                                {"ru", jaRu + QStringList{"logcat"}},
                                                {"zh_CN", {"fallback", "url"}}};
    for (const auto& [name, keys] : shared) {
        for (const QString& key : keys) {
            // Compares raw entries, so the markers must agree as well as the words.
            EXPECT_EQ(rawEntry(name, key), rawEntry("en", key)) << name.toStdString() << " " << key.toStdString();
        }
    }
}

TEST(PluralForms, EnglishAndRussianTables) {
    const auto en = catalogue("en");
    const auto ru = catalogue("ru");
    // enOne is a complete text with its number written out. The other columns hold just what
    // follows the number, and the test puts the count in front of them.
    const struct {
        MessageKey key;
        const char* enOne;
        const char* enOther;  // after the count
        const char* ruOne;
        const char* ruFew;
        const char* ruMany;
    } rows[] = {
        {MessageKey::daysAgo, "1 day ago", " days ago", " день назад", " дня назад", " дней назад"},
        {MessageKey::hoursAgo, "1 hour ago", " hours ago", " час назад", " часа назад", " часов назад"},
        {MessageKey::minutesAgo, "1 minute ago", " minutes ago", " минута назад", " минуты назад", " минут назад"},
        {MessageKey::monthsAgo, "1 month ago", " months ago", " месяц назад", " месяца назад", " месяцев назад"},
        {MessageKey::yearsAgo, "1 year ago", " years ago", " год назад", " года назад", " лет назад"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(keyText(row.key).latin1());
        const auto* english = en->find(row.key);
        EXPECT_EQ(english->plural(1, "en"), row.enOne);
        // In English 1 alone takes the singular, so 21 has to give "21 days ago", unlike in
        // Russian.
        for (qint64 n : {0, 2, 21, 1000}) EXPECT_EQ(english->plural(n, "en"), QString::number(n) + row.enOther);

        const auto* russian = ru->find(row.key);
        // A Russian number ending in 1 takes this form unless it ends in 11. The entry therefore
        // has to print the count: the same form serves "1 день назад" and "21 день назад".
        for (qint64 n : {1, 21, 101, 1001}) EXPECT_EQ(russian->plural(n, "ru"), QString::number(n) + row.ruOne);
        // Numbers ending in 2, 3 or 4, except those ending in 12, 13 or 14: 34 and 102 belong
        // here, 112 does not.
        for (qint64 n : {2, 3, 4, 22, 34, 102}) EXPECT_EQ(russian->plural(n, "ru"), QString::number(n) + row.ruFew);
        // Everything else. 11 to 14 belong here despite their last digit, and so do 111 and 112,
        // which shows that the last two digits decide and not the size of the number.
        for (qint64 n : {0, 5, 11, 12, 13, 14, 19, 20, 111, 112})
            EXPECT_EQ(russian->plural(n, "ru"), QString::number(n) + row.ruMany);
    }
}

// A count of 1 goes through the same text as 3, so these catalogues have no singular wording to
// look for. The Chinese text has a blank after the number and the Japanese has none.
TEST(PluralForms, JapaneseAndChineseHaveOneForm) {
    const struct {
        const char* name;
        const char* locale;
        const char* three;
        const char* one;
    } rows[] = {{"ja", "ja", "3日前", "1日前"}, {"zh_CN", "zh_CN", "3 天前", "1 天前"}};
    for (const auto& row : rows) {
        const auto* message = catalogue(row.name)->find(MessageKey::daysAgo);
        EXPECT_EQ(message->plural(3, row.locale), QString::fromUtf8(row.three));
        EXPECT_EQ(message->plural(1, row.locale), QString::fromUtf8(row.one));
    }
}

// Keys whose ja/ru/zh_CN text is still the English one must be listed in
// translation_status.json: either as the same by design, or as not yet
// translated. Translating a key means filling its text in the catalogue and
// removing it from "notYetTranslated"; this test keeps the two in step.
TEST(TranslationStatus, UntranslatedKeysAreExactlyTheListedOnes) {
    // TESSARIN_L10N_TEST_DIR has to be defined by the build as a string literal, because it is
    // joined to the file name at compile time.
    QFile file(QStringLiteral(TESSARIN_L10N_TEST_DIR "/translation_status.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject status = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject english = QJsonDocument::fromJson(builtInCatalogueData("en")).object();
    for (const QString& name : kTranslated) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject entry = status.value(name).toObject();
        QSet<QString> sameByDesign;
        for (const auto& key : entry.value("sameAsEnglish").toArray()) sameByDesign.insert(key.toString());
        // Kept as a list and not as a set, so a key entered twice under "notYetTranslated" makes
        // the comparison fail.
        QStringList listed;
        for (const auto& key : entry.value("notYetTranslated").toArray()) listed.append(key.toString());

        const QJsonObject texts = QJsonDocument::fromJson(builtInCatalogueData(name)).object();
        QStringList pending;
        for (auto it = english.begin(); it != english.end(); ++it) {
            // Compares whole JSON values, so a plural entry counts as untranslated only while all
            // its forms equal the English ones. For example, "url" is the same in all four
            // catalogues, so each language has to name it in one of its two lists.
            if (texts.value(it.key()) == it.value() && !sameByDesign.contains(it.key())) pending.append(it.key());
        }
        // The status file may name its keys in any order. Sorting both sides leaves just the
        // contents to be compared.
        listed.sort();
        pending.sort();
        EXPECT_EQ(pending, listed);
        // Puts the number of open translations into the test report. It has no bearing on whether
        // the test passes.
        RecordProperty((name + "_not_yet_translated").toStdString(), static_cast<int>(pending.size()));
    }
}

}  // namespace
}  // namespace tessarin
