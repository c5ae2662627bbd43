#include "accel/api/api_log.h"

#include "common/log_masks.h"

#include <algorithm>
#include <cctype>

namespace tessarin::apilog {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string textForm(const ApiJson& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

enum class Mask { none, secret, email, url, length };

struct MaskRule {
    Mask mask = Mask::none;
    masks::SecretKind kind = masks::SecretKind::token;
};

MaskRule ruleFor(const std::string& key, const SummaryContext& context) {
    const std::string name = lower(key);
    if (name == "withdraw_account") return {Mask::secret, masks::SecretKind::credential};
    if (const auto kind = masks::secretKindOfKey(name)) return {Mask::secret, *kind};
    if (contains(name, "password")) return {Mask::secret, masks::SecretKind::credential};
    if (contains(name, "token") || contains(name, "auth")) return {Mask::secret, masks::SecretKind::token};
    if (name == "subscribe_url" || name == "subscribe_list" || name == "payment_url") return {Mask::url};
    if (context.paymentAnswer && (name == "url" || name == "data")) return {Mask::url};
    if (contains(name, "email")) return {Mask::email};
    if (context.ticketText && name == "message") return {Mask::length};
    return {};
}

// Masked copy of one value under a rule: a text (or a scalar in text form)
// is replaced; a list under a URL rule has each entry replaced.
ApiJson masked(const ApiJson& value, const SummaryContext& context);

ApiJson applyRule(const MaskRule& rule, const ApiJson& value, const SummaryContext& context) {
    switch (rule.mask) {
    case Mask::none: return masked(value, context);
    case Mask::secret:
        if (value.is_null()) return masks::secretMask("", rule.kind);
        if (value.is_structured()) return masks::secretMask(value.dump(), rule.kind);
        return masks::secretMask(textForm(value), rule.kind);
    case Mask::email:
        // Flags and suffix lists under e-mail keys hold no address.
        return value.is_string() ? ApiJson(masks::emailMask(value.get<std::string>())) : masked(value, context);
    case Mask::url:
        if (value.is_array()) {
            ApiJson out = ApiJson::array();
            for (const ApiJson& entry : value) out.push_back(applyRule(rule, entry, context));
            return out;
        }
        if (value.is_string()) return masks::urlMask(value.get<std::string>());
        return masked(value, context);
    case Mask::length:
        if (value.is_string()) return "<" + std::to_string(codePoints(value.get<std::string>())) + " chars>";
        return masked(value, context);
    }
    return value;
}

ApiJson masked(const ApiJson& value, const SummaryContext& context) {
    if (value.is_object()) {
        ApiJson out = ApiJson::object();
        for (const auto& [key, inner] : value.items()) out[key] = applyRule(ruleFor(key, context), inner, context);
        return out;
    }
    if (value.is_array()) {
        ApiJson out = ApiJson::array();
        for (const ApiJson& entry : value) out.push_back(masked(entry, context));
        return out;
    }
    return value;
}

// Maps and lists the way the log has always shown them: no quotes.
void write(std::string& out, const ApiJson& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, inner] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += key;
            out += ": ";
            write(out, inner);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const ApiJson& entry : value) {
            if (!first) out += ", ";
            first = false;
            write(out, entry);
        }
        out += ']';
    } else {
        out += textForm(value);
    }
}

}  // namespace

std::string truncate(std::string_view text) {
    const std::size_t length = codePoints(text);
    if (length <= kSummaryLimit) return std::string(text);
    std::size_t bytes = 0;
    for (std::size_t seen = 0; bytes < text.size(); ++bytes) {
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80 && seen++ == kSummaryLimit) break;
    }
    return std::string(text.substr(0, bytes)) + "...(" + std::to_string(length) + " chars)";
}

std::string headersSummary(const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (headers.isEmpty()) return "{}";
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first) out += ", ";
        first = false;
        const std::string key = name.toStdString();
        const std::string folded = lower(key);
        out += key + ": ";
        if (folded == "authorization" || folded == "proxy-authorization")
            out += masks::secretMask(value.toStdString(), masks::SecretKind::token);
        else if (contains(folded, "cookie"))
            out += masks::secretMask(value.toStdString(), masks::SecretKind::credential);
        else
            out += value.toStdString();
    }
    return truncate(out + "}");
}

std::string dataSummary(const ApiJson& value, SummaryContext context) {
    if (value.is_null()) return "null";
    std::string out;
    write(out, masked(value, context));
    return truncate(out);
}

}  // namespace tessarin::apilog
