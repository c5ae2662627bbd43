/*
 * Turns message keys into texts, and locale settings into loaded catalogues. LocalizationScope
 * resolves a setting to a supported locale and loads it, which registers its catalogue, makes its
 * name current and replaces the current instance. A text read by key asks the current catalogue
 * first, the English one next, and last falls back to the key, the argument or the bare number.
 * The first load must come before the accessors, which throw or return null until then.
 */
#include "l10n/l10n.h"

#include "l10n/intl/messages_all.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

#include <mutex>
#include <stdexcept>

namespace tessarin {
namespace {

struct CurrentInstance {
    std::mutex mutex;
    std::shared_ptr<const AppLocalizations> instance;
};

CurrentInstance& currentInstance() {
    static CurrentInstance holder;
    return holder;
}

// Instances are interchangeable; references handed out point here so they
// never dangle when a later load replaces the current instance.
const AppLocalizations& sharedAccessor() {
    static const AppLocalizations accessor;
    return accessor;
}

// An entry of another shape counts as missing, so a plural is never read as a fixed text. The
// result does not own the message: once the local pointer is gone, the registry's share keeps the
// catalogue alive.
const Message* currentMessage(MessageKey key, MessageShape shape) {
    const auto catalogue = intl::currentCatalogue();
    const Message* message = catalogue ? catalogue->find(key) : nullptr;
    return message && message->shape() == shape ? message : nullptr;
}

const Message* englishMessage(MessageKey key, MessageShape shape) {
    // Fetched once, without going through the registry, so English can answer even when only
    // another language was registered.
    static const auto english = builtInCatalogue(QStringLiteral("en"));
    const Message* message = english ? english->find(key) : nullptr;
    return message && message->shape() == shape ? message : nullptr;
}

}  // namespace

QFuture<std::shared_ptr<const AppLocalizations>> AppLocalizations::load(const Locale& locale) {
    const QString name = intl::canonicalizedLocale(locale.localeName());
    // The result is not checked: a name that matches no catalogue still becomes current, and its
    // texts then come from the fallbacks. Registering first means the new name is not current
    // before its catalogue is there.
    intl::initializeMessages(name);
    intl::setCurrentLocaleName(name);
    auto instance = std::make_shared<const AppLocalizations>();
    {
        auto& holder = currentInstance();
        std::lock_guard lock(holder.mutex);
        holder.instance = instance;
    }
    return QtFuture::makeReadyFuture(std::move(instance));
}

std::shared_ptr<const AppLocalizations> AppLocalizations::current() {
    auto& holder = currentInstance();
    std::lock_guard lock(holder.mutex);
    return holder.instance;
}

const AppLocalizations& AppLocalizations::of(const QObject* context) {
    if (const auto* accessor = maybeOf(context)) return *accessor;
    throw std::logic_error("AppLocalizations::of: no locale has been loaded");
}

const AppLocalizations* AppLocalizations::maybeOf(const QObject*) {
    // The context plays no part; having an instance only shows that a load has happened.
    return current() ? &sharedAccessor() : nullptr;
}

QString AppLocalizations::fixedText(MessageKey key) const {
    if (const auto* message = currentMessage(key, MessageShape::fixed)) return message->text();
    if (const auto* message = englishMessage(key, MessageShape::fixed)) return message->text();
    return keyText(key);
}

QString AppLocalizations::argumentText(MessageKey key, const QString& value) const {
    if (const auto* message = currentMessage(key, MessageShape::argument)) return message->apply(value);
    if (const auto* message = englishMessage(key, MessageShape::argument)) return message->apply(value);
    return value;
}

QString AppLocalizations::pluralText(MessageKey key, qint64 count) const {
    if (const auto* message = currentMessage(key, MessageShape::plural)) {
        return message->plural(count, intl::currentLocaleName());
    }
    // The English forms follow the English rule whatever the current locale:
    // another language's "one" (21 in Ukrainian) would read "1 minute ago".
    if (const auto* message = englishMessage(key, MessageShape::plural)) {
        return message->plural(count, QStringLiteral("en"));
    }
    // With no entry in either catalogue the count stands alone, 5 giving "5".
    return QString::number(count);
}

QString AppLocalizations::getDesc(RuleAction action) const {
    const auto descKey = ruleActionDescKey(action);
    const auto key = messageKeyFor(QString::fromLatin1(descKey.data(), static_cast<qsizetype>(descKey.size())));
    return key ? fixedText(*key) : QString::fromLatin1(descKey.data(), static_cast<qsizetype>(descKey.size()));
}

const AppLocalizations& currentAppLocalizations() {
    // Set on the first call that succeeds: a throw leaves the static uninitialised, so a call
    // after the first load tries again. Holding one instance is enough, since instances carry no
    // locale of their own.
    static const std::shared_ptr<const AppLocalizations> held = [] {
        auto instance = AppLocalizations::current();
        if (!instance) throw std::logic_error("currentAppLocalizations read before the first locale load");
        return instance;
    }();
    return *held;
}

QString lookupByText(const QString& word) {
    return intl::message(word);
}

const QList<Locale>& supportedLocales() {
    static const QList<Locale> locales{Locale("en"), Locale("ja"), Locale("ru"), Locale("zh", QStringLiteral("CN"))};
    return locales;
}

bool AppLocalizationDelegate::isSupported(const Locale& locale) {
    for (const auto& supported : supportedLocales()) {
        if (supported.languageCode() == locale.languageCode()) return true;
    }
    return false;
}

QFuture<std::shared_ptr<const AppLocalizations>> AppLocalizationDelegate::load(const Locale& locale) {
    return AppLocalizations::load(locale);
}

Locale resolveLocale(const std::optional<Locale>& appLocale, const QList<Locale>& preferred,
                     const QList<Locale>& supported) {
    if (supported.isEmpty()) return appLocale.value_or(Locale("en"));
    // An application locale replaces the preferred list altogether, so when it matches nothing the
    // system's choices are not tried.
    const QList<Locale> wanted = appLocale ? QList<Locale>{*appLocale} : preferred;
    const auto first = [&](auto&& predicate) -> std::optional<Locale> {
        for (const auto& candidate : supported) {
            if (predicate(candidate)) return candidate;
        }
        return std::nullopt;
    };

    std::optional<Locale> languageMatch;
    std::optional<Locale> countryMatch;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const Locale& user = wanted[i];
        // The three precise passes run before a pending language match is used, so a later locale
        // can still win with them: de, ja_JP, zh_CN gives zh_CN, though ja already matched by
        // language.
        if (auto exact = first([&](const Locale& s) { return s == user; })) return *exact;
        if (user.scriptCode()) {
            if (auto match = first([&](const Locale& s) {
                    return s.languageCode() == user.languageCode() && s.scriptCode() == user.scriptCode();
                })) {
                return *match;
            }
        }
        if (user.countryCode()) {
            if (auto match = first([&](const Locale& s) {
                    return s.languageCode() == user.languageCode() && s.countryCode() == user.countryCode();
                })) {
                return *match;
            }
        }
        // A language-only match of a higher-ranked locale beats anything
        // weaker further down the list.
        if (languageMatch) return *languageMatch;
        if (auto match = first([&](const Locale& s) { return s.languageCode() == user.languageCode(); })) {
            languageMatch = match;
            // The most preferred locale takes its language at once, unless
            // the next one names the same language more precisely.
            const bool nextSameLanguage = i + 1 < wanted.size() && wanted[i + 1].languageCode() == user.languageCode();
            // So ja_JP, zh_CN gives ja at once, while zh_TW, zh_HK waits for the second entry
            // before taking zh_CN.
            if (i == 0 && !nextSameLanguage) return *languageMatch;
        }
        // The earliest hit is kept as a last resort: fr_CN alone finds no language and ends at
        // zh_CN through its country.
        if (!countryMatch && user.countryCode()) {
            countryMatch = first([&](const Locale& s) { return s.countryCode() == user.countryCode(); });
        }
    }
    if (languageMatch) return *languageMatch;
    if (countryMatch) return *countryMatch;
    return supported.first();
}

QList<Locale> systemPreferredLocales() {
    QList<Locale> out;
    for (const QString& tag : QLocale::system().uiLanguages()) out.append(Locale::fromLanguageTag(tag));
    // The undetermined language matches none of the default supported languages, so resolving it
    // ends at the first of them.
    if (out.isEmpty()) out.append(Locale("und"));
    return out;
}

Locale startupLocale(const std::optional<QString>& setting, const QList<Locale>& preferred) {
    if (auto locale = Locale::fromSetting(setting)) return *locale;
    return preferred.isEmpty() ? Locale("und") : preferred.first();
}

LocalizationScope::LocalizationScope(std::function<QList<Locale>()> preferred) : preferred_(std::move(preferred)) {}

bool LocalizationScope::apply(const std::optional<QString>& setting) {
    // The list is asked for again on each call, so a change in what it returns counts at the next
    // apply.
    const Locale resolved = resolveLocale(Locale::fromSetting(setting), preferred_());
    // resolved_ starts empty, so the first apply always loads.
    if (resolved_ == resolved) return false;
    resolved_ = resolved;
    AppLocalizationDelegate::load(resolved);
    if (auto* app = QCoreApplication::instance()) {
        // sendEvent runs the handlers before it returns, so the event can live on the stack. It
        // must follow the load, or views would rebuild with the old texts.
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(app, &event);
    }
    return true;
}

void resetLocalizationForTesting() {
    intl::resetForTesting();
    auto& holder = currentInstance();
    std::lock_guard lock(holder.mutex);
    holder.instance.reset();
}

}  // namespace tessarin
