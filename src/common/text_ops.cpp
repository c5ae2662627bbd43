/*
 * Stateless text helpers that pick the first text with content, hash, classify by address or
 * suffix, and decode embedded Base64. Input arrives as standard strings, and most of the work is
 * done by Qt types. Absent or unusable input gives an empty string, false or nullopt.
 */
#include "common/text_ops.h"

#include <QCryptographicHash>
#include <QString>
#include <QUrl>

namespace tessarin {
namespace {

// Text of white space only counts as absent, so takeFirstValid passes over it to the next
// candidate.
std::optional<std::string> usable(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const QString trimmed = QString::fromStdString(*text).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

}  // namespace

std::string StringNullExt::takeFirstValid(const std::optional<std::string>& self,
                                          const std::vector<std::optional<std::string>>& others) {
    if (auto text = usable(self)) return *text;
    for (const auto& other : others) {
        if (auto text = usable(other)) return *text;
    }
    return {};
}

std::string StringExtension::toMd5(std::string_view text) {
    const auto digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                 QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

bool StringExtension::isUrl(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A strict parse also accepts relative references and schemes such as mailto, so scheme and
    // host are checked separately.
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp") return false;
    return !url.host().isEmpty();
}

bool StringExtension::isSvg(std::string_view text) {
    // The match is case-sensitive: "a.svg" passes, "a.SVG" does not.
    return text.ends_with(".svg");
}

std::optional<QByteArray> StringExtension::getBase64(std::string_view text) {
    constexpr std::string_view marker = "base64,";
    const auto start = text.find(marker);
    if (start == std::string_view::npos) return std::nullopt;
    auto payload = text.substr(start + marker.size());
    // Without a line break find_first_of gives npos, and substr then keeps the whole rest.
    payload = payload.substr(0, payload.find_first_of("\r\n"));
    if (payload.empty()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

}  // namespace tessarin
