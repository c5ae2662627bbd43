/*
 * Turns locale texts into Locale values and back, and matches locale names against those
 * available. Both parsers build their result through the main constructor, which replaces
 * deprecated codes, so the two agree on them. The intl functions work on plain strings without
 * that replacement: they only adjust case and separators or cut a name down to its language.
 * pluralCategory() relies on shortLocale() to find the language.
 */
#include "l10n/intl/locale.h"

#include <QHash>

namespace tessarin {
namespace {

QString preferredLanguage(const QString& code) {
    static const QHash<QString, QString> deprecated{
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
    };
    // The code is its own default, so unlisted codes pass through. The match is case-sensitive:
    // "iw" becomes "he", but "IW" stays.
    return deprecated.value(code, code);
}

QString preferredRegion(const QString& code) {
    static const QHash<QString, QString> deprecated{
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return deprecated.value(code, code);
}

bool isSeparator(QChar c) { return c == u'-' || c == u'_'; }

// Place of the separator after a two- or three-letter language, or -1.
qsizetype languageSeparator(const QString& name) {
    // "en_US" gives 2 and "fil_PH" gives 3. The size tests come first, so short names are never
    // indexed past their end.
    if (name.size() >= 3 && isSeparator(name[2])) return 2;
    if (name.size() >= 4 && isSeparator(name[3])) return 3;
    return -1;
}

}  // namespace

Locale::Locale(const QString& languageCode, std::optional<QString> countryCode)
    : language_(preferredLanguage(languageCode)),
      country_(countryCode ? std::optional<QString>(preferredRegion(*countryCode)) : std::nullopt) {}

Locale Locale::fromSubtags(const QString& languageCode, std::optional<QString> scriptCode,
                           std::optional<QString> countryCode) {
    // Only the language and country are mapped to preferred codes; the script is taken as given.
    Locale locale(languageCode, std::move(countryCode));
    locale.script_ = std::move(scriptCode);
    return locale;
}

std::optional<Locale> Locale::fromSetting(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    // Empty parts are kept: "zh_" gives a country that is present but empty, a case localeName()
    // treats apart.
    const QStringList parts = text->split(u'_');
    switch (parts.size()) {
        case 1:
            return Locale(parts[0]);
        case 2:
            return Locale(parts[0], parts[1]);
        case 3:
            return fromSubtags(parts[0], parts[1], parts[2]);
        default:
            return std::nullopt;
    }
}

Locale Locale::fromLanguageTag(const QString& tag) {
    const QStringList parts = QString(tag).replace(u'-', u'_').split(u'_');
    std::optional<QString> script;
    std::optional<QString> country;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // A script counts only before a country. "zh-Hant-TW" gives Hant and TW, and "es-419"
        // gives the country 419.
        if (!script && !country && part.size() == 4) {
            script = part;
        } else if (!country && (part.size() == 2 || (part.size() == 3 && part[0].isDigit()))) {
            country = part.toUpper();
        } else {
            break;  // variants and extensions play no part here
        }
    }
    return fromSubtags(parts.value(0), script, country);
}

QString Locale::toString() const {
    QString out = language_;
    for (const auto& part : {script_, country_}) {
        if (part && !part->isEmpty()) out += u'_' + *part;
    }
    return out;
}

QString Locale::localeName() const {
    // This drops a script as well: zh with Hans and an empty country gives "zh", while toString()
    // gives "zh_Hans".
    if (country_ && country_->isEmpty()) return language_;
    return toString();
}

namespace intl {

QString canonicalizedLocale(const QString& name) {
    if (name.size() <= 4) return name;
    const qsizetype sep = languageSeparator(name);
    if (sep < 0) return name;
    QString rest = name.mid(sep + 1);
    // A longer rest keeps its case, as it may hold a script: "zh-Hant" becomes "zh_Hant".
    if (rest.size() <= 3) rest = rest.toUpper();
    return name.left(sep) + u'_' + rest;
}

QString shortLocale(const QString& name) {
    const qsizetype sep = languageSeparator(name);
    if (sep >= 0) return name.left(sep).toLower();
    return name.size() <= 3 ? name.toLower() : name;
}

std::optional<QString> verifiedLocale(const QString& name, const std::function<bool(const QString&)>& available) {
    // Goes from the most exact form to the loosest: "zh-cn" is tried as "zh-cn", "zh_CN" and "zh".
    for (const QString& candidate : {name, canonicalizedLocale(name), shortLocale(name)}) {
        if (available(candidate)) return candidate;
    }
    return std::nullopt;
}

PluralCategory pluralCategory(const QString& localeName, qint64 count) {
    const QString language = shortLocale(localeName);
    const qint64 n = count < 0 ? -count : count;
    if (language == u"ru" || language == u"uk" || language == u"be") {
        const qint64 mod10 = n % 10;
        const qint64 mod100 = n % 100;
        // 1 and 21 are one, but 11 is not. 3 and 24 are few, while 12 to 14 fall through to many
        // along with 0, 5 and 11.
        if (mod10 == 1 && mod100 != 11) return PluralCategory::one;
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralCategory::few;
        return PluralCategory::many;
    }
    static const QStringList noPlural{"ja", "zh", "ko", "th", "vi", "id", "ms", "my", "lo", "km"};
    if (noPlural.contains(language)) return PluralCategory::other;
    return n == 1 ? PluralCategory::one : PluralCategory::other;
}

}  // namespace intl
}  // namespace tessarin
