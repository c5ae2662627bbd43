/*
 * Finds the key for a word through a hash of every listed key's text, built on the first call.
 */
#include "l10n/message_keys.h"

#include <QHash>
#include <QString>

namespace tessarin {

std::optional<MessageKey> messageKeyFor(QStringView word) {
    static const QHash<QString, MessageKey> index = [] {
        QHash<QString, MessageKey> out;
        out.reserve(static_cast<qsizetype>(messageKeyCount));
        // The table position is the enum value, since both expand the same list in the same order.
        for (std::size_t i = 0; i < messageKeyCount; ++i) {
            out.insert(QString::fromLatin1(messageKeyInfos[i].key.data(),
                                           static_cast<qsizetype>(messageKeyInfos[i].key.size())),
                       static_cast<MessageKey>(i));
        }
        return out;
    }();
    const auto it = index.constFind(word.toString());
    if (it == index.constEnd()) return std::nullopt;
    return it.value();
}

}  // namespace tessarin
