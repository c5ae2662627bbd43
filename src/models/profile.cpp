/*
 * Reads usage figures from a subscription header, creates profiles and derives the texts that
 * identify them. Header values pass through parseInteger, which yields nothing on bad input, and
 * the header reader turns that into 0; the label counter uses the same parser for its number. For
 * a unique label, optimizeLabel tests a candidate against the list and asks getOverwriteLabel for
 * the next one until no other profile holds it.
 */
#include "models/profile.h"

#include "common/snowflake.h"
#include "common/text_ops.h"

#include <charconv>
#include <chrono>

namespace tessarin {
namespace {


// A decimal or "0x" hexadecimal integer with an optional sign; nothing when it
// is empty, malformed or beyond 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimAscii(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as a prefix: it is read as decimal, stops at the "x" and
    // is refused, while "0x1F" gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Parsing stops at the first unusable character, so the end check refuses "12abc"; the
    // unsigned target also refuses a second sign, as in "--5".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        // 2^63 has no positive int64_t form to negate, so it maps straight to INT64_MIN.
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

SubscriptionInfo SubscriptionInfo::formHString(const std::optional<std::string_view>& header) {
    SubscriptionInfo info;
    if (!header) return info;
    std::string_view rest = *header;
    while (true) {
        const auto semi = rest.find(';');
        const auto piece = trimAscii(rest.substr(0, semi));
        const auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const auto key = trimAscii(piece.substr(0, eq));
            auto value = piece.substr(eq + 1);
            // Text from a second "=" on is dropped: "total=5=7" gives 5.
            value = value.substr(0, value.find('='));
            const auto number = parseInteger(value).value_or(0);
            // Keys are case-sensitive and a repeated key overwrites: "upload=5; upload=x" ends at
            // 0.
            if (key == "upload") info.upload = number;
            else if (key == "download") info.download = number;
            else if (key == "total") info.total = number;
            else if (key == "expire") info.expire = number;
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return info;
}

Profile Profile::normal(std::string label, std::string url) {
    Profile profile;
    profile.id = snowflake().id();
    profile.label = std::move(label);
    profile.url = std::move(url);
    profile.autoUpdateDuration = std::chrono::seconds(86'400);
    return profile;
}

std::string Profile::updatingKey() const { return "profile_" + std::to_string(id); }

std::string Profile::realLabel() const {
    const auto trimmed = trimAscii(label);
    return trimmed.empty() ? std::to_string(id) : std::string(trimmed);
}

std::optional<Profile> getProfile(const std::vector<Profile>& profiles, const std::optional<std::int64_t>& id) {
    if (!id) return std::nullopt;
    for (const auto& profile : profiles) {
        if (profile.id == *id) return profile;
    }
    return std::nullopt;
}

Profile optimizeLabel(const std::vector<Profile>& profiles, const Profile& profile) {
    std::string label = profile.label;
    while (true) {
        const auto trimmed = trimAscii(label);
        const std::string candidate = trimmed.empty() ? std::to_string(profile.id) : std::string(trimmed);
        bool clash = false;
        for (const auto& other : profiles) {
            // Skipping the profile's own id lets one already in the list keep its label.
            if (other.id != profile.id && other.label == candidate) {
                clash = true;
                break;
            }
        }
        if (!clash) break;
        // With "a" and "a(1)" taken by others, "a" leads to "a(1)" and then "a(2)", which ends the
        // loop.
        label = getOverwriteLabel(candidate);
    }
    return copyWith(profile, [&](Profile& p) { p.label = std::move(label); });
}

std::string getOverwriteLabel(std::string_view label) {
    if (label.size() >= 3 && label.back() == ')') {
        std::size_t start = label.size() - 1;
        while (start > 0 && label[start - 1] >= '0' && label[start - 1] <= '9') --start;
        // For "abc(9)" start moves from 5 to 4, which leaves one digit, and the "(" is found at 3.
        const std::size_t digits = label.size() - 1 - start;
        if (digits > 0 && start > 0 && label[start - 1] == '(') {
            // A number beyond 64 bits is just text: the label gets "(1)" like any other.
            const auto number = parseInteger(label.substr(start, digits));
            // INT64_MAX is excluded because adding 1 would overflow; such a label gets "(1)"
            // appended instead.
            if (number && *number < INT64_MAX) {
                return std::string(label.substr(0, start - 1)) + "(" + std::to_string(*number + 1) + ")";
            }
        }
    }
    return std::string(label) + "(1)";
}

// Profile 3 with rule 7 and no scene gives "3_7"; without a profile it is "7".
std::string ProfileRuleLink::key() const {
    std::string out;
    if (profileId) out = std::to_string(*profileId) + "_";
    out += std::to_string(ruleId);
    if (scene) {
        out += "_";
        out += enumName(*scene);
    }
    return out;
}

}  // namespace tessarin
