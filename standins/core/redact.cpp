#include "redact.h"

#include <algorithm>

namespace tessarin::core {
namespace {

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where a URL written into a sentence ends. Anything else, commas and
// brackets included, may belong to a query and is cut with it.
bool endsUrl(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           c == '`';
}

// The host and port of an authority, without the user information before them.
std::string_view hostPart(std::string_view authority) {
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority;
}

// The authority that starts at `start` and ends at its path, query or
// fragment, or at `end`.
std::string_view authorityAt(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t stop = start;
    while (stop < end && text[stop] != '/' && text[stop] != '?' && text[stop] != '#') ++stop;
    return hostPart(text.substr(start, stop - start));
}

}  // namespace

std::string originOf(std::string_view address) {
    const std::size_t marker = address.find("://");
    if (marker == std::string_view::npos) return redactUrls(address);
    const std::size_t start = marker + 3;
    return std::string(address.substr(0, start)).append(authorityAt(address, start, address.size()));
}

std::string redactUrls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this is in out
    std::size_t from = 0;
    while (true) {
        const std::size_t marker = text.find("://", from);
        if (marker == std::string_view::npos) break;
        std::size_t schemeStart = marker;
        while (schemeStart > 0 && isSchemeChar(text[schemeStart - 1])) --schemeStart;
        while (schemeStart < marker && !isLetter(text[schemeStart])) ++schemeStart;
        if (schemeStart == marker) {
            from = marker + 3;
            continue;
        }
        const std::size_t authorityStart = marker + 3;
        std::size_t end = authorityStart;
        while (end < text.size() && !endsUrl(text[end])) ++end;
        out.append(text.substr(copied, authorityStart - copied));
        out.append(authorityAt(text, authorityStart, end));
        copied = end;
        from = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string redactUrls(std::string_view text, const std::vector<std::string>& known) {
    // Longest first, so an address is never cut by a shorter one it starts with.
    std::vector<const std::string*> order;
    for (const std::string& address : known)
        if (address.find("://") != std::string::npos) order.push_back(&address);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
    std::string cut(text);
    for (const std::string* address : order) {
        const std::string shown = originOf(*address);
        for (std::size_t at = cut.find(*address); at != std::string::npos; at = cut.find(*address, at + shown.size()))
            cut.replace(at, address->size(), shown);
    }
    return redactUrls(cut);
}

}  // namespace tessarin::core
