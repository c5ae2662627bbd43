/*
 * Loads message catalogues from JSON resources and answers lookups by key. fromJson() checks each
 * known entry against the shape its key calls for and stores it as a Message whose text is already
 * split at its slot. A bad entry leaves its place vacant and is noted in the problem list if the
 * caller gave one, while the other entries still load. Lookups index messages_ by MessageKey, and
 * lookup() answers a vacant place with the text it was handed. builtInCatalogue() builds each
 * catalogue on first use and shares it from then on.
 */
#include "l10n/intl/message_lookup.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <mutex>

// The catalogue files are resources of this static library; nothing else
// references their initialiser, so it is called by hand.
static void initCatalogueResources() {
    // The macro declares a function of its own, which must be in the global namespace; that is why
    // this wrapper stands outside tessarin.
    Q_INIT_RESOURCE(l10n);
}

namespace tessarin {
namespace {

// The order must match intl::PluralCategory: the position of a name here becomes the index into
// the forms, which is later read by casting a category.
constexpr std::array<const char*, 6> kCategoryNames{"zero", "one", "two", "few", "many", "other"};

void report(QStringList* problems, const QString& text) {
    // A null list means that the caller does not want the problems.
    if (problems) problems->append(text);
}

// Splits a template at its one marker; none when the marker count is off.
std::optional<TextPiece> parsePiece(const QString& text, QStringView marker, bool slotRequired) {
    // With the marker {x}, "Hi {x}!" is split into "Hi " and "!".
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        // A text without a marker fails only where a slot is required; otherwise it is kept whole
        // and flagged as having no slot.
        if (slotRequired) return std::nullopt;
        return TextPiece{text, {}, false};
    }
    // The search resumes behind the first marker, so a second one anywhere makes the text
    // unusable.
    if (text.indexOf(marker, at + marker.size()) >= 0) return std::nullopt;
    return TextPiece{text.left(at), text.mid(at + marker.size()), true};
}

std::optional<Message> parseEntry(const QString& key, MessageShape shape, const QJsonValue& value,
                                  QStringList* problems) {
    switch (shape) {
        case MessageShape::fixed:
            if (value.isString()) return Message::fixed(value.toString());
            report(problems, key + ": expected a text");
            return std::nullopt;
        case MessageShape::argument: {
            if (!value.isString()) {
                report(problems, key + ": expected a text with one {x}");
                return std::nullopt;
            }
            auto piece = parsePiece(value.toString(), u"{x}", true);
            if (!piece) {
                report(problems, key + ": expected exactly one {x}");
                return std::nullopt;
            }
            return Message::argument(*piece);
        }
        case MessageShape::plural: {
            if (!value.isObject()) {
                report(problems, key + ": expected an object of plural forms");
                return std::nullopt;
            }
            const QJsonObject object = value.toObject();
            std::array<std::optional<TextPiece>, 6> forms;
            // A bad form does not end the loop, so one pass reports every problem of the entry. A
            // single bad form still rejects the whole message.
            bool ok = true;
            for (auto it = object.begin(); it != object.end(); ++it) {
                const auto found = std::find_if(kCategoryNames.begin(), kCategoryNames.end(),
                                                [&](const char* name) { return it.key() == QLatin1String(name); });
                if (found == kCategoryNames.end()) {
                    report(problems, key + ": unknown plural category " + it.key());
                    ok = false;
                    continue;
                }
                // Stays empty for a value that is not text, so that case and a repeated {n} share
                // one report.
                std::optional<TextPiece> piece;
                if (it.value().isString()) piece = parsePiece(it.value().toString(), u"{n}", false);
                if (!piece) {
                    report(problems, key + "." + it.key() + ": expected a text with at most one {n}");
                    ok = false;
                    continue;
                }
                forms[static_cast<std::size_t>(found - kCategoryNames.begin())] = *piece;
            }
            // Required because Message::plural() falls back to this form when the chosen category
            // has none.
            if (!forms[static_cast<std::size_t>(intl::PluralCategory::other)]) {
                report(problems, key + ": the \"other\" form is missing");
                ok = false;
            }
            if (!ok) return std::nullopt;
            return Message::plural(forms);
        }
    }
    return std::nullopt;
}

}  // namespace

Message Message::fixed(QString text) {
    Message message;
    message.piece_ = TextPiece{std::move(text), {}, false};
    return message;
}

Message Message::argument(TextPiece piece) {
    Message message;
    message.shape_ = MessageShape::argument;
    message.piece_ = std::move(piece);
    return message;
}

Message Message::plural(std::array<std::optional<TextPiece>, 6> forms) {
    Message message;
    message.shape_ = MessageShape::plural;
    // Copies of a Message share one set of forms through this pointer, and its const content keeps
    // one copy from changing another.
    message.forms_ = std::make_shared<const Forms>(std::move(forms));
    return message;
}

const std::optional<TextPiece>& Message::form(intl::PluralCategory category) const {
    // The function returns a reference, so the absent case needs an object that outlives the call.
    static const std::optional<TextPiece> none;
    return forms_ ? (*forms_)[static_cast<std::size_t>(category)] : none;
}

QString Message::plural(qint64 count, const QString& localeName) const {
    // A count of 1 takes the "one" form in every language. Japanese has only "other" by its own
    // rule, yet uses a "one" form for 1 if its catalogue holds one.
    const auto category = count == 1 ? intl::PluralCategory::one : intl::pluralCategory(localeName, count);
    // In Russian 3 asks for "few"; if that form is absent, "other" is used.
    const auto& chosen = form(category) ? form(category) : form(intl::PluralCategory::other);
    // Reached by a message without plural forms; the bare number is the answer then.
    if (!chosen) return QString::number(count);
    return chosen->apply(QString::number(count));
}

std::shared_ptr<const MessageLookup> MessageLookup::fromJson(const QString& localeName, const QByteArray& json,
                                                             QStringList* problems) {
    auto lookup = std::make_shared<MessageLookup>();
    lookup->localeName_ = localeName;
    // Sized before parsing, so a catalogue that cannot be parsed is still returned, with a vacant
    // place for each key, and never as null.
    lookup->messages_.resize(messageKeyCount);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        report(problems, localeName + ": not a JSON object: " + error.errorString());
        return lookup;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An unknown key is reported and skipped, and the rest of the file is still read.
        const auto key = messageKeyFor(it.key());
        if (!key) {
            report(problems, it.key() + ": no such key");
            continue;
        }
        lookup->messages_[static_cast<std::size_t>(*key)] =
            parseEntry(it.key(), shapeOf(keyInfo(*key).kind), it.value(), problems);
    }
    for (std::size_t i = 0; i < messageKeyCount; ++i) {
        // Tests the JSON object rather than messages_, so an entry that is present but malformed
        // is not also reported as missing.
        if (!object.contains(QLatin1String(messageKeyInfos[i].key.data(),
                                           static_cast<qsizetype>(messageKeyInfos[i].key.size())))) {
            report(problems, keyText(static_cast<MessageKey>(i)) + QStringLiteral(": missing"));
        }
    }
    return lookup;
}

const Message* MessageLookup::find(MessageKey key) const {
    const auto index = static_cast<std::size_t>(key);
    // Null covers both an index out of range and a vacant place. A pointer returned below leads
    // into messages_, so it is good only while this lookup lives.
    if (index >= messages_.size() || !messages_[index]) return nullptr;
    return &*messages_[index];
}

std::size_t MessageLookup::size() const {
    return static_cast<std::size_t>(
        std::count_if(messages_.begin(), messages_.end(), [](const auto& m) { return m.has_value(); }));
}

QString MessageLookup::lookup(const QString& messageText, const QString& key,
                              const std::optional<QString>& argument) const {
    // When no key is given, the message text itself serves as the key.
    const auto index = messageKeyFor(key.isEmpty() ? messageText : key);
    const Message* message = index ? find(*index) : nullptr;
    if (!message) return messageText;
    switch (message->shape()) {
        case MessageShape::fixed:
            return message->text();
        case MessageShape::argument:
            // Without an argument the slot could not be filled, so the caller's text is returned
            // instead.
            return argument ? message->apply(*argument) : messageText;
        case MessageShape::plural:
            // No count reaches this function, so a plural form cannot be chosen here.
            return messageText;
    }
    return messageText;
}

const QStringList& catalogueNames() {
    // The position of a name is its slot in builtInCatalogue(), whose two arrays hold four places.
    // A further name needs larger arrays there and a messages file of its own.
    static const QStringList names{"en", "ja", "ru", "zh_CN"};
    return names;
}

QByteArray builtInCatalogueData(const QString& name) {
    if (!catalogueNames().contains(name)) return {};
    static std::once_flag resources;
    // Must run before the file is opened, or the resource path would not be found; call_once keeps
    // it to a single run across threads.
    std::call_once(resources, initCatalogueResources);
    QFile file(QStringLiteral(":/l10n/messages_%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

std::shared_ptr<const MessageLookup> builtInCatalogue(const QString& name) {
    // One flag for each catalogue, so asking for one language does not load the others.
    static std::array<std::once_flag, 4> once;
    static std::array<std::shared_ptr<const MessageLookup>, 4> catalogues;
    const qsizetype index = catalogueNames().indexOf(name);
    // An unknown name gives null, whereas a known one whose data cannot be read gives a lookup
    // without messages.
    if (index < 0) return nullptr;
    const auto slot = static_cast<std::size_t>(index);
    // Threads that ask at the same time wait here until the first has filled the slot, so the read
    // below sees a finished catalogue.
    std::call_once(once[slot], [&] { catalogues[slot] = MessageLookup::fromJson(name, builtInCatalogueData(name)); });
    return catalogues[slot];
}

}  // namespace tessarin
