#pragma once

// One message catalogue: the texts of one language for every key, read from
// the data file compiled into the program.

#include "l10n/intl/locale.h"
#include "l10n/message_keys.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tessarin {

// A text with at most one slot where a value goes. Built once from the
// catalogue's template; applying it never looks inside the value.
struct TextPiece {
    QString before;
    QString after;
    bool hasSlot = false;

    QString apply(const QString& value) const { return hasSlot ? before + value + after : before; }
    bool operator==(const TextPiece&) const = default;
};

class Message {
public:
    static Message fixed(QString text);
    static Message argument(TextPiece piece);
    // forms indexed by intl::PluralCategory; "other" must be present.
    static Message plural(std::array<std::optional<TextPiece>, 6> forms);

    MessageShape shape() const { return shape_; }
    // The fixed text; for a parameterised message the text before its slot.
    const QString& text() const { return piece_.before; }
    QString apply(const QString& value) const { return piece_.apply(value); }
    // The form for the count: "one" for 1, else the count's category under
    // the language's rule, else "other".
    QString plural(qint64 count, const QString& localeName) const;
    const std::optional<TextPiece>& form(intl::PluralCategory category) const;

private:
    using Forms = std::array<std::optional<TextPiece>, 6>;
    MessageShape shape_ = MessageShape::fixed;
    TextPiece piece_;
    // Apart: most messages have no plural forms, and six empty ones inline
    // made each message of every catalogue several times its size.
    std::shared_ptr<const Forms> forms_;
};

class MessageLookup {
public:
    // Reads a catalogue file: one JSON object from key to entry. A fixed
    // text is a string; a message of one argument a string with one "{x}"
    // where the value goes; a plural message an object from CLDR category
    // ("zero", "one", "two", "few", "many", "other") to a string with at
    // most one "{n}" where the count goes. Entries that do not fit their
    // key's shape, and unknown keys, are left out and reported in problems.
    static std::shared_ptr<const MessageLookup> fromJson(const QString& localeName, const QByteArray& json,
                                                         QStringList* problems = nullptr);

    const QString& localeName() const { return localeName_; }
    const Message* find(MessageKey key) const;
    std::size_t size() const;

    // The lookup of one catalogue: the key names the entry; without a key
    // (or with an empty one) the message text itself is the key. No entry
    // gives the message text unchanged.
    QString lookup(const QString& messageText, const QString& key = {},
                   const std::optional<QString>& argument = std::nullopt) const;

private:
    QString localeName_;
    std::vector<std::optional<Message>> messages_;  // indexed by MessageKey
};

// The four catalogue names, in the order of the supported locales.
const QStringList& catalogueNames();

// The catalogue compiled in for one of the four names, built on first use
// and kept for the run; none for any other name.
std::shared_ptr<const MessageLookup> builtInCatalogue(const QString& name);

// The raw data file of a built-in catalogue (empty for an unknown name).
QByteArray builtInCatalogueData(const QString& name);

}  // namespace tessarin
