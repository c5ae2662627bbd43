#pragma once

// Locale values and locale names: the text form, the canonical form of a
// name and the matching of a name against the names that are available.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessarin {

// A language code with an optional script and country. Deprecated language
// and region codes are read as their preferred values ("iw" is "he").
class Locale {
public:
    Locale() = default;
    explicit Locale(const QString& languageCode, std::optional<QString> countryCode = std::nullopt);
    static Locale fromSubtags(const QString& languageCode, std::optional<QString> scriptCode,
                              std::optional<QString> countryCode);

    // A setting text split at every "_": language; language and country;
    // language, script and country. Absent, or any other number of parts,
    // gives absent; the empty text gives a locale with an empty language.
    static std::optional<Locale> fromSetting(const std::optional<QString>& text);
    // A BCP 47 tag as the system reports it ("en-US", "zh-Hant-TW").
    static Locale fromLanguageTag(const QString& tag);

    const QString& languageCode() const { return language_; }
    const std::optional<QString>& scriptCode() const { return script_; }
    const std::optional<QString>& countryCode() const { return country_; }

    // Present and non-empty parts joined by "_" (en, zh_CN, zh_Hans_CN).
    QString toString() const;
    // The name the message registry uses: the language alone when the
    // country is present but empty, else the text form.
    QString localeName() const;

    bool operator==(const Locale&) const = default;

private:
    QString language_;
    std::optional<QString> script_;
    std::optional<QString> country_;
};

namespace intl {

// "zh-cn" -> "zh_CN", "en_us" -> "en_US"; names of four characters or fewer
// and names without a separator in third or fourth place stay as they are.
QString canonicalizedLocale(const QString& name);

// The language part of a name: the text before a separator in third or
// fourth place, lower-cased; a name without one is lower-cased only when
// it has at most three characters.
QString shortLocale(const QString& name);

// The first of the name, its canonical form and its language part for
// which available() holds; none when no form is available.
std::optional<QString> verifiedLocale(const QString& name, const std::function<bool(const QString&)>& available);

enum class PluralCategory { zero, one, two, few, many, other };

// Cardinal plural category of a whole count under the CLDR rules of the
// locale's language. Languages without their own rule here count like
// English.
PluralCategory pluralCategory(const QString& localeName, qint64 count);

}  // namespace intl
}  // namespace tessarin
