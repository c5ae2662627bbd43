/*
 * Turns headers and JSON values into short log texts, with values masked by the name they stand
 * under. dataSummary walks a value with writeMasked, which asks ruleFor about each object key and
 * passes the inner value to writeRule; these two call each other down through nested data. Their
 * output runs into one SummarySink, which keeps a bounded start and counts the rest.
 * headersSummary builds its whole text first and cuts it with truncate, which follows the same
 * limit.
 */
#include "accel/api/api_log.h"

#include "common/log_masks.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tessarin::apilog {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so each byte is taken as unsigned first.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string textForm(const ApiJson& value) {
    // Taken without the quotes and escapes dump() would add, so the mask works on the text itself.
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
    // Read only under Mask::secret.
    masks::SecretKind kind = masks::SecretKind::token;
};

// The first match wins, and secrets are tested before addresses: "email_token" is masked as a
// secret, not as an e-mail. Matching ignores case.
MaskRule ruleFor(const std::string& key, const SummaryContext& context) {
    const std::string name = lower(key);
    if (name == "withdraw_account") return {Mask::secret, masks::SecretKind::credential};
    if (const auto kind = masks::secretKindOfKey(name)) return {Mask::secret, *kind};
    if (contains(name, "password")) return {Mask::secret, masks::SecretKind::credential};
    if (contains(name, "token") || contains(name, "auth")) return {Mask::secret, masks::SecretKind::token};
    if (name == "subscribe_url" || name == "subscribe_list" || name == "payment_url") return {Mask::url};
    // Names this common are masked in a checkout answer only; elsewhere they are written under no
    // rule.
    if (context.paymentAnswer && (name == "url" || name == "data")) return {Mask::url};
    if (contains(name, "email")) return {Mask::email};
    if (context.ticketText && name == "message") return {Mask::length};
    return {};
}

// The summary's text as it is written: past what the limit can show only
// its length counts, so a list of megabytes is neither copied nor written
// out whole to end as four hundred characters and a count.
class SummarySink {
public:
    void add(std::string_view piece) {
        // A code point takes at most four bytes: this many hold more than the limit shows.
        if (text_.size() < 4 * (kSummaryLimit + 1)) text_ += piece;
        // Counted even when the piece was not kept, so the final count is that of the full text.
        length_ += codePoints(piece);
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    [[nodiscard]] std::string finish() const {
        // A text this short has at most 1600 bytes, below the 1604 at which add stops keeping
        // pieces, so text_ is complete here.
        if (length_ <= kSummaryLimit) return text_;
        return text_.substr(0, cutBytes()) + "...(" + std::to_string(length_) + " chars)";
    }

private:
    [[nodiscard]] std::size_t cutBytes() const {
        std::size_t bytes = 0;
        for (std::size_t seen = 0; bytes < text_.size(); ++bytes) {
            // Only a starting byte raises the count, and the loop stops on the one that starts
            // character 401. The cut therefore falls between characters and never inside one.
            if ((static_cast<unsigned char>(text_[bytes]) & 0xC0) != 0x80 && seen++ == kSummaryLimit) break;
        }
        return bytes;
    }

    std::string text_;
    std::size_t length_ = 0;
};

// Writes one value masked the way the log has always shown it: maps and
// lists without quotes; under a rule a text (or a scalar in text form) is
// replaced, and a list under a URL rule has each entry replaced.
void writeMasked(SummarySink& out, const ApiJson& value, const SummaryContext& context);

void writeRule(SummarySink& out, const MaskRule& rule, const ApiJson& value, const SummaryContext& context) {
    switch (rule.mask) {
    case Mask::none: return writeMasked(out, value, context);
    case Mask::secret:
        if (value.is_null()) return out.add(masks::secretMask("", rule.kind));
        // An object or list under a secret key is masked as one text, so none of its inner names
        // show either.
        if (value.is_structured()) return out.add(masks::secretMask(value.dump(), rule.kind));
        return out.add(masks::secretMask(textForm(value), rule.kind));
    case Mask::email:
        // Flags and suffix lists under e-mail keys hold no address.
        if (value.is_string()) return out.add(masks::emailMask(value.get_ref<const std::string&>()));
        // Other values go the normal way, where nested objects still have their own keys checked.
        return writeMasked(out, value, context);
    case Mask::url:
        if (value.is_array()) {
            out.add('[');
            bool first = true;
            for (const ApiJson& entry : value) {
                if (!std::exchange(first, false)) out.add(", ");
                // The rule goes along to the entries, since they have no key of their own to find
                // it by.
                writeRule(out, rule, entry, context);
            }
            return out.add(']');
        }
        if (value.is_string()) return out.add(masks::urlMask(value.get_ref<const std::string&>()));
        return writeMasked(out, value, context);
    case Mask::length:
        if (value.is_string())
            return out.add("<" + std::to_string(codePoints(value.get_ref<const std::string&>())) + " chars>");
        return writeMasked(out, value, context);
    }
}

void writeMasked(SummarySink& out, const ApiJson& value, const SummaryContext& context) {
    if (value.is_object()) {
        out.add('{');
        bool first = true;
        for (const auto& [key, inner] : value.items()) {
            // exchange returns the old value, so the first entry gets no comma and later ones do.
            if (!std::exchange(first, false)) out.add(", ");
            out.add(key);
            out.add(": ");
            writeRule(out, ruleFor(key, context), inner, context);
        }
        out.add('}');
    } else if (value.is_array()) {
        out.add('[');
        bool first = true;
        for (const ApiJson& entry : value) {
            if (!std::exchange(first, false)) out.add(", ");
            // Entries of a plain list carry no rule; objects among them are masked by their own
            // keys.
            writeMasked(out, entry, context);
        }
        out.add(']');
    } else if (value.is_string()) {
        out.add(value.get_ref<const std::string&>());
    } else {
        out.add(value.dump());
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
        // Header names are compared in lower case but written as they came.
        const std::string folded = lower(key);
        out += key + ": ";
        if (folded == "authorization" || folded == "proxy-authorization")
            out += masks::secretMask(value.toStdString(), masks::SecretKind::token);
        else if (contains(folded, "cookie"))
            out += masks::secretMask(value.toStdString(), masks::SecretKind::credential);
        else
            out += value.toStdString();
    }
    // The closing brace is added before the cut, so a summary over the limit ends in its count and
    // not in "}".
    return truncate(out + "}");
}

std::string dataSummary(const ApiJson& value, SummaryContext context) {
    if (value.is_null()) return "null";
    SummarySink out;
    writeMasked(out, value, context);
    return out.finish();
}

}  // namespace tessarin::apilog
