/*
 * Hashes a file through its open device, piece by piece, so a large file is never loaded whole.
 */
#include "platform/file_digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace tessarin {

QString sha256HexOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace tessarin
