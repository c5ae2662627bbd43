/*
 * Masks secrets, e-mail addresses and URLs in text and flattens white space. sanitizeText decides
 * from a lower-case copy which of four patterns can apply, then runs them in a fixed order, each
 * on the output of the one before. A matched field name goes through secretKindOfKey to choose the
 * kind of mask, and maskQ makes it. Since text may pass through more than once, masks already made
 * are recognised and kept.
 */
#include "common/log_masks.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

namespace tessarin::masks {
namespace {

constexpr int kTokenPrefix = 4;
// The 4 characters shown are less than a quarter of a token of 17 or more; shorter tokens are
// hidden whole.
constexpr qsizetype kTokenShownAbove = 16;
const QString kStars = QStringLiteral("***");
const QString kEmpty = QStringLiteral("<empty>");

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for most negative values, which a plain char holding a UTF-8 byte can
    // have, hence the unsigned parameter.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Masks come back through the sanitiser (a field value inside a message that
// is sanitised again); they must not lose their prefix the second time.
bool isMask(const QString& value) {
    if (value == kStars || value == kEmpty) return true;
    // Seven characters, such as abcd***: masked again, that would be too short for a shown prefix
    // and shrink to the stars alone.
    return value.size() == kTokenPrefix + 3 && value.endsWith(kStars) && !value.left(kTokenPrefix).contains('*');
}

QString maskQ(const QString& value, SecretKind kind) {
    if (value.isEmpty()) return kEmpty;
    if (isMask(value)) return value;
    if (kind == SecretKind::token && value.size() > kTokenShownAbove) return value.left(kTokenPrefix) + kStars;
    return kStars;
}

SecretKind kindOf(const QString& name) {
    return secretKindOfKey(name.toStdString()).value_or(SecretKind::token);
}

QString emailMaskQ(const QString& address) {
    if (address.count('@') != 1) return kStars;
    const auto at = address.indexOf('@');
    const QString local = address.left(at);
    // The local part anna shows as an*** and al as a***, so a two-letter name is not shown whole.
    const QString kept = local.size() > 2 ? local.left(2) : local.left(1);
    return kept + kStars + address.mid(at);
}

// Replaces every match; `replace` builds the new text of one match.
QString replaceAll(const QString& text, const QRegularExpression& pattern,
                   const std::function<QString(const QRegularExpressionMatch&)>& replace) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    if (!it.hasNext()) return text;
    out.reserve(text.size());
    while (it.hasNext()) {
        const auto match = it.next();
        // Positions refer to the original text, so a replacement of another length does not shift
        // the later ones.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += replace(match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

const QRegularExpression& queryPattern() {
    // The first group takes in the separator and the equals sign, so both can be put back
    // unchanged; the value ends at the next & or white space.
    static const QRegularExpression re(
        QStringLiteral("([?&](?:token|auth|password|passwd|key|secret|email_code|emailCode|code|coupon_code|giftcard)"
                       "=)([^&\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An authorization value often is "Bearer <token>": the scheme word stays,
// the token after it is what gets masked.
const QRegularExpression& assignPattern() {
    static const QRegularExpression re(
        QStringLiteral("\\b(Authorization|Cookie|Set-Cookie)=((?:Bearer|Basic)\\s+)?([^,\\s}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& colonPattern() {
    static const QRegularExpression re(
        QStringLiteral("\\b(password|token|auth_data|authData|Authorization):\\s*((?:Bearer|Basic)\\s+)?([^,\\s}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& emailPattern() {
    // After masking, a star stands right before the @, which the pattern does not accept, so a
    // second pass leaves the address as it is.
    static const QRegularExpression re(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    return re;
}

}  // namespace

std::string secretMask(std::string_view value, SecretKind kind) {
    return maskQ(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())), kind).toStdString();
}

std::optional<SecretKind> secretKindOfKey(std::string_view key) {
    const auto name = lower(key);
    const auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
    if (has("password") || has("passwd") || has("cookie")) return SecretKind::credential;
    static constexpr std::array<std::string_view, 5> codes = {"email_code", "emailcode", "code", "coupon_code",
                                                               "giftcard"};
    // These are compared whole, since code is also part of ordinary names such as status_code.
    if (std::find(codes.begin(), codes.end(), name) != codes.end()) return SecretKind::credential;
    // The parts match anywhere, as in accessToken, but key must be the whole name, or keyboard
    // would count as a secret.
    if (has("token") || has("auth") || has("secret") || has("apikey") || has("api_key") || has("privatekey") ||
        name == "key")
        return SecretKind::token;
    return std::nullopt;
}

std::string emailMask(std::string_view address) {
    return emailMaskQ(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))).toStdString();
}

std::string urlMask(std::string_view text) {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    // Text that does not parse strictly as a URL with scheme and host is hidden whole.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return kStars.toStdString();
    // Rebuilt from the parts that may show, so user name, password, path and query are left out.
    QString out = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    if (url.port() != -1) out += ':' + QString::number(url.port());
    return (out + QStringLiteral("/***")).toStdString();
}

std::string sanitizeText(std::string_view input) {
    // Cheap checks first on an ASCII lower-case copy: most lines hold none of
    // the characters and names the patterns need, and stay as they are.
    const std::string folded = lower(input);
    // These tests may let through too much but not too little: a name added to a pattern below
    // needs a match here, or its lines are returned unchanged.
    const auto has = [&folded](std::string_view part) { return folded.find(part) != std::string::npos; };
    const bool anyEquals = has("=");
    const bool query = anyEquals && (has("?") || has("&"));
    const bool assign = anyEquals && (has("authorization=") || has("cookie="));
    const bool colon = has(":") && (has("password") || has("token") || has("auth"));
    const bool email = has("@");
    if (!query && !assign && !colon && !email) return std::string(input);

    QString text = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    if (query) {
        text = replaceAll(text, queryPattern(), [](const QRegularExpressionMatch& m) {
            const QString name = m.captured(1);
            // Cuts the separator and the equals sign off to get the bare name: ?token= becomes
            // token.
            return name + maskQ(m.captured(2), kindOf(name.mid(1, name.size() - 2)));
        });
    }
    if (assign) {
        text = replaceAll(text, assignPattern(), [](const QRegularExpressionMatch& m) {
            const QString name = m.captured(1);
            return name + '=' + m.captured(2) + maskQ(m.captured(3), kindOf(name));
        });
    }
    if (colon) {
        text = replaceAll(text, colonPattern(), [](const QRegularExpressionMatch& m) {
            const QString name = m.captured(1);
            // One blank follows the colon whatever the input had: token:abc becomes token: ***.
            return name + QStringLiteral(": ") + m.captured(2) + maskQ(m.captured(3), kindOf(name));
        });
    }
    if (email) {
        text = replaceAll(text, emailPattern(), [](const QRegularExpressionMatch& m) { return emailMaskQ(m.captured()); });
    }
    return text.toStdString();
}

std::string flattenLine(std::string_view input) {
    // Byte-wise: the white space in question is ASCII, and UTF-8 continuation
    // bytes never are. A run of two or more white-space characters, or any run
    // holding a line break, becomes one blank; a lone blank or tab stays.
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::string out;
    out.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        if (!isSpace(input[i])) {
            out += input[i++];
            continue;
        }
        std::size_t end = i;
        bool lineBreak = false;
        while (end < input.size() && isSpace(input[end])) lineBreak |= input[end] == '\n' || input[end] == '\r', ++end;
        // Runs at either end vanish. Inside, a single tab stays, while a lone line break or two
        // blanks become one blank.
        if (i != 0 && end != input.size()) out += (end - i == 1 && !lineBreak) ? input[i] : ' ';
        i = end;
    }
    return out;
}

std::string cleanValue(const std::optional<std::string>& value) {
    if (!value) return kEmpty.toStdString();
    std::string out;
    out.reserve(value->size());
    for (const char c : *value) {
        const char shown = (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
        // Line breaks and tabs are blanks by now, so a mixed run such as CR, LF and tab also
        // shrinks to one.
        if (shown == ' ' && !out.empty() && out.back() == ' ') continue;
        out += shown;
    }
    const auto first = out.find_first_not_of(" \v\f");
    // A value of nothing but white space reads the same as no value at all.
    if (first == std::string::npos) return kEmpty.toStdString();
    const auto last = out.find_last_not_of(" \v\f");
    return out.substr(first, last - first + 1);
}

}  // namespace tessarin::masks
