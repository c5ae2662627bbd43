#pragma once

// The text accessor of the standard views and the loading of a locale.
//
// AppLocalizations has one member per catalogue key that is read by name;
// each returns the key's text in the catalogue of the current locale name,
// or its English text when no catalogue answers. Instances hold no state:
// every member reads the current locale at the moment of the call.

#include "enum/enums.h"
#include "l10n/intl/locale.h"
#include "l10n/message_keys.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace tessarin {

class AppLocalizations final {
public:
    // Registers the catalogue that matches the locale (if any), makes the
    // locale's canonical name current and a new instance the current one.
    // The future is already finished when the call returns.
    static QFuture<std::shared_ptr<const AppLocalizations>> load(const Locale& locale);

    // The instance of the last load; none before the first load.
    static std::shared_ptr<const AppLocalizations> current();
    // The accessor for a view; every view lies below the application's
    // scope, which exists once the first load is done. Throws before that.
    static const AppLocalizations& of(const QObject* context);
    static const AppLocalizations* maybeOf(const QObject* context);

#define TESSARIN_L10N_MEMBER_getter(key) \
    QString key() const { return fixedText(MessageKey::key); }
#define TESSARIN_L10N_MEMBER_getterKeyword(key) \
    QString key##_() const { return fixedText(MessageKey::key##_); }
#define TESSARIN_L10N_MEMBER_getterByText(key) TESSARIN_L10N_MEMBER_getter(key)
#define TESSARIN_L10N_MEMBER_argument(key) \
    QString key(const QString& value) const { return argumentText(MessageKey::key, value); }
#define TESSARIN_L10N_MEMBER_plural(key) \
    QString key(qint64 count) const { return pluralText(MessageKey::key, count); }
#define TESSARIN_L10N_MEMBER_byText(key)
#define TESSARIN_L10N_MEMBER_unread(key)
#define TESSARIN_L10N_MEMBER_unreadArgument(key)
#define TESSARIN_L10N_MEMBER(kind, key) TESSARIN_L10N_MEMBER_##kind(key)
    TESSARIN_L10N_KEYS(TESSARIN_L10N_MEMBER)
#undef TESSARIN_L10N_MEMBER
#undef TESSARIN_L10N_MEMBER_getter
#undef TESSARIN_L10N_MEMBER_getterKeyword
#undef TESSARIN_L10N_MEMBER_getterByText
#undef TESSARIN_L10N_MEMBER_argument
#undef TESSARIN_L10N_MEMBER_plural
#undef TESSARIN_L10N_MEMBER_byText
#undef TESSARIN_L10N_MEMBER_unread
#undef TESSARIN_L10N_MEMBER_unreadArgument

    // The localized description of a rule kind.
    QString getDesc(RuleAction action) const;

    // By key, for code that holds a key rather than a member.
    QString fixedText(MessageKey key) const;
    QString argumentText(MessageKey key, const QString& value) const;
    QString pluralText(MessageKey key, qint64 count) const;
};

// The accessor for code without a view context. Throws before the first
// load; start-up loads before anything reads it.
const AppLocalizations& currentAppLocalizations();

// The lookup by text: the current catalogue's text for the word as key, or
// the word itself (enumeration names, locale texts, page labels).
QString lookupByText(const QString& word);

// English, Japanese, Russian, Simplified Chinese; the first is the fallback.
const QList<Locale>& supportedLocales();

class AppLocalizationDelegate final {
public:
    // Same language as a supported locale; script and country play no part.
    static bool isSupported(const Locale& locale);
    static QFuture<std::shared_ptr<const AppLocalizations>> load(const Locale& locale);
    static bool shouldReload(const AppLocalizationDelegate&) { return false; }
};

// Resolves the application's locale (or, without one, the preferred list)
// to a supported locale: exact match, then language and script, language
// and country, language alone, country alone; else the first supported.
Locale resolveLocale(const std::optional<Locale>& appLocale, const QList<Locale>& preferred,
                     const QList<Locale>& supported = supportedLocales());

// The system's preferred locales, most preferred first.
QList<Locale> systemPreferredLocales();

// The locale of the start-up load: the setting's, or the system's first.
Locale startupLocale(const std::optional<QString>& setting, const QList<Locale>& preferred);

// Follows the locale setting while the application runs. Each apply
// resolves the setting over the system's preferred locales; when the
// result differs from the last one it is loaded and QEvent::LanguageChange
// is sent to the application, which Qt passes on to every window and
// widget, so open views rebuild their texts.
class LocalizationScope final {
public:
    explicit LocalizationScope(std::function<QList<Locale>()> preferred = systemPreferredLocales);

    // True when a load happened.
    bool apply(const std::optional<QString>& setting);
    const std::optional<Locale>& resolved() const { return resolved_; }

private:
    std::function<QList<Locale>()> preferred_;
    std::optional<Locale> resolved_;
};

// Forgets every load: no current locale, instance or catalogue. For tests.
void resetLocalizationForTesting();

}  // namespace tessarin
