#include "common/yaml.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessarin {
namespace {

// Characters a double-quoted YAML text cannot hold as they are: C0 controls
// except tab, DEL, C1 controls (U+0080..U+009F), the Unicode line and
// paragraph separators, which YAML 1.1 readers take as line breaks, and the
// characters a strict reader refuses or drops (U+FEFF, U+FFFE, U+FFFF, lone
// surrogates).
// Returns the length of the sequence at i that needs an escape, or 0.
inline std::size_t escapeLengthAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return c == '\t' ? 0 : 1;
    if (c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < s.size()) {
        const auto d = static_cast<unsigned char>(s[i + 1]);
        if (d >= 0x80 && d <= 0x9F) return 2;
    }
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto d = static_cast<unsigned char>(s[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    if (c == 0xEF && i + 2 < s.size()) {
        // U+FEFF (a reader drops it as a byte order mark), U+FFFE, U+FFFF.
        const auto d = static_cast<unsigned char>(s[i + 1]);
        const auto e = static_cast<unsigned char>(s[i + 2]);
        if ((d == 0xBB && e == 0xBF) || (d == 0xBF && (e == 0xBE || e == 0xBF))) return 3;
    }
    // A surrogate encoded on its own (U+D800..U+DFFF), which no strict
    // reader takes raw.
    if (c == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return 3;
    return 0;
}

void appendHexEscape(std::string& out, unsigned value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[(value >> 4) & 0xF];
    out += hex[value & 0xF];
}

void appendEscape(std::string& out, std::string_view s, std::size_t i, std::size_t len) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (len == 1) {
        switch (c) {
        case '\0': out += "\\0"; return;
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\n': out += "\\n"; return;
        case '\v': out += "\\v"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        case 0x1B: out += "\\e"; return;
        default: appendHexEscape(out, c); return;
        }
    }
    if (len == 2) {
        const auto d = static_cast<unsigned char>(s[i + 1]);
        // Not "\\N": some readers turn that into a single raw byte.
        if (d == 0x85) out += "\\u0085";
        else appendHexEscape(out, d);
        return;
    }
    if (c == 0xE2) {
        out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\L" : "\\P";
        return;
    }
    const unsigned code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"' || c == '\\') {
            out.append(s, start, i - start);
            out += '\\';
            out += c;
            start = ++i;
            continue;
        }
        if (const auto len = escapeLengthAt(s, i)) {
            out.append(s, start, i - start);
            appendEscape(out, s, i, len);
            i += len;
            start = i;
            continue;
        }
        ++i;
    }
    out.append(s, start, s.size() - start);
    out += '"';
}

bool isNumberLike(std::string_view k) {
    if (!k.empty() && (k.front() == '+' || k.front() == '-')) k.remove_prefix(1);
    if (k.empty()) return false;
    if (k.front() == '.') {
        if (k == ".inf" || k == ".Inf" || k == ".INF" || k == ".nan" || k == ".NaN" || k == ".NAN") return true;
        return k.size() > 1 && k[1] >= '0' && k[1] <= '9';
    }
    if (k.front() < '0' || k.front() > '9') return false;
    if (k.size() > 2 && k[0] == '0') {
        const char p = k[1];
        std::string_view digits;
        if (p == 'x' || p == 'X') digits = "0123456789abcdefABCDEF_";
        else if (p == 'o' || p == 'O') digits = "01234567_";
        else if (p == 'b' || p == 'B') digits = "01_";
        if (!digits.empty()) return k.find_first_not_of(digits, 2) == std::string_view::npos;
    }
    // Decimal integers and floats, YAML 1.1 base-60 numbers and dates: over-
    // quoting an odd key is harmless, a key read back as a number is not.
    return k.find_first_not_of("0123456789_.:eE+-") == std::string_view::npos;
}

bool resolvesToNonText(std::string_view k) {
    static constexpr std::string_view words[] = {
        "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "y",   "Y",   "yes",
        "Yes", "YES",  "n",    "N",    "no",   "No",   "NO",   "on",    "On",    "ON",    "off", "Off", "OFF",
        "<<",  "="};
    for (auto w : words) {
        if (k == w) return true;
    }
    return isNumberLike(k);
}

// True when the key reads back as the same text without quotes. Ordinary
// configuration keys ("mixed-port", "+.google.cn", "geosite:cn") stay plain.
bool isPlainKey(std::string_view k) {
    if (k.empty()) return false;
    const char first = k.front();
    const char last = k.back();
    if (first == ' ' || first == '\t' || last == ' ' || last == '\t' || last == ':') return false;
    switch (first) {
    case ',': case '[': case ']': case '{': case '}': case '#': case '&': case '*': case '!':
    case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
        return false;
    case '-': case '?': case ':':
        if (k.size() == 1 || k[1] == ' ' || k[1] == '\t') return false;
        break;
    default:
        break;
    }
    if (k.starts_with("---") || k.starts_with("...")) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const char c = k[i];
        if (c == '\n' || c == '"' || c == '\\') return false;
        if ((c == ':' || c == ' ' || c == '\t') && i + 1 < k.size()) {
            const char next = k[i + 1];
            if (c == ':' && (next == ' ' || next == '\t')) return false;
            if (c != ':' && next == '#') return false;
        }
        if (escapeLengthAt(k, i)) return false;
    }
    return !resolvesToNonText(k);
}

// A literal block keeps a text with line feeds readable; it cannot hold
// other control characters, and a text of line feeds only would lose them.
bool fitsLiteralBlock(std::string_view s) {
    if (s.find('\n') == std::string_view::npos) return false;
    if (s.find_first_not_of('\n') == std::string_view::npos) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\n' && escapeLengthAt(s, i)) return false;
    }
    return true;
}

// The longest key a reader accepts before its ":" (counted here in bytes of
// the written key, never fewer than its characters).
constexpr std::size_t kMaxImplicitKeyLength = 1024;

template <typename J>
class Writer {
public:
    explicit Writer(std::string& out, const YamlListSource* lists = nullptr) : out_(out), lists_(lists) {}

    void node(const J& v, int indent) {
        switch (v.type()) {
        case nlohmann::json::value_t::null: out_ += "null"; break;
        case nlohmann::json::value_t::boolean: out_ += v.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: integer(v.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: integer(v.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: out_ += Yaml::formatDouble(v.template get<double>()); break;
        case nlohmann::json::value_t::string: text(v.template get_ref<const std::string&>(), indent); break;
        case nlohmann::json::value_t::array: list(v, indent); break;
        case nlohmann::json::value_t::binary: binary(v.get_binary(), indent); break;
        case nlohmann::json::value_t::object: map(v, indent); break;
        case nlohmann::json::value_t::discarded: throw std::invalid_argument("YAML: cannot write a discarded value");
        }
    }

private:
    template <typename I>
    void integer(I value) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, r.ptr);
    }

    void newline(int indent) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent), ' ');
    }

    static bool isNonEmptyCollection(const J& v) {
        return (v.is_object() || v.is_array()) && !v.empty();
    }

    void map(const J& v, int indent) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        // Only the document's own map takes values from the list source.
        const YamlListSource* lists = std::exchange(lists_, nullptr);
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) newline(indent);
            first = false;
            const std::string& key = it.key();
            const std::size_t keyStart = out_.size();
            if (isPlainKey(key)) out_ += key;
            else appendQuoted(out_, key);
            if (out_.size() - keyStart > kMaxImplicitKeyLength) {
                // A reader takes a key this long only in the explicit form:
                // "? key", then the value after ": " on the next line.
                out_.insert(keyStart, "? ");
                newline(indent);
            }
            if (lists && it.value().is_null() && lists->has(key)) {
                sourcedList(*lists, key, indent + 2);
                continue;
            }
            if (isNonEmptyCollection(it.value())) {
                out_ += ':';
                newline(indent + 2);
            } else {
                out_ += ": ";
            }
            node(it.value(), indent + 2);
        }
    }

    // A list from the source, written as list() writes it after its key.
    void sourcedList(const YamlListSource& lists, std::string_view key, int indent) {
        if (lists.empty(key)) {
            out_ += ": []";
            return;
        }
        out_ += ':';
        newline(indent);
        bool first = true;
        lists.forEach(key, [&](const nlohmann::ordered_json& item) {
            if (!first) newline(indent);
            first = false;
            out_ += "- ";
            if constexpr (std::is_same_v<J, nlohmann::ordered_json>) node(item, indent + 2);
        });
    }

    void list(const J& v, int indent) {
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        bool first = true;
        for (const auto& item : v) {
            if (!first) newline(indent);
            first = false;
            out_ += "- ";
            node(item, indent + 2);
        }
    }

    void binary(const typename J::binary_t& bytes, int indent) {
        if (bytes.empty()) {
            out_ += "[]";
            return;
        }
        bool first = true;
        for (auto b : bytes) {
            if (!first) newline(indent);
            first = false;
            out_ += "- ";
            integer(static_cast<unsigned>(b));
        }
    }

    void text(std::string_view s, int indent) {
        if (s.empty()) {
            out_ += "\"\"";
            return;
        }
        if (!fitsLiteralBlock(s)) {
            appendQuoted(out_, s);
            return;
        }
        out_ += '|';
        // A first content line that starts with a blank would be taken for
        // deeper indentation; say the indentation instead (relative to the
        // parent node, which sits one level up, or at -1 for the document).
        if (s[s.find_first_not_of('\n')] == ' ') out_ += indent == 0 ? '1' : '2';
        if (s.back() != '\n') {
            out_ += '-';
        } else {
            s.remove_suffix(1);
            // More than one final line feed: keep them all.
            if (!s.empty() && s.back() == '\n') out_ += '+';
        }
        std::size_t start = 0;
        while (true) {
            const auto end = s.find('\n', start);
            newline(indent);
            out_.append(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }

    std::string& out_;
    const YamlListSource* lists_;
};

// A close guess of the output size, so the document is built in one
// allocation instead of a chain of growing copies.
template <typename J>
std::size_t estimateSize(const J& v, std::size_t indent) {
    switch (v.type()) {
    case nlohmann::json::value_t::string: {
        const auto& s = v.template get_ref<const std::string&>();
        return s.size() + 3 + (s.find('\n') == std::string::npos ? 0 : indent * 4);
    }
    case nlohmann::json::value_t::array: {
        std::size_t total = 2;
        for (const auto& item : v) total += indent + 3 + estimateSize(item, indent + 2);
        return total;
    }
    case nlohmann::json::value_t::object: {
        std::size_t total = 2;
        for (auto it = v.begin(); it != v.end(); ++it) {
            total += indent + it.key().size() + 4 + estimateSize(it.value(), indent + 2);
        }
        return total;
    }
    default:
        return 24;
    }
}

template <typename J>
std::string encodeDocument(const J& value, const YamlListSource* lists = nullptr) {
    std::string out;
    // A list's YAML is its JSON text with an indent and a dash in place of
    // each comma; room for twice the text is only address space until used.
    out.reserve(estimateSize(value, 0) + 16 + (lists ? 2 * lists->sizeHint() : 0));
    Writer<J>(out, value.is_object() ? lists : nullptr).node(value, 0);
    out += '\n';
    return out;
}

}  // namespace

std::string Yaml::formatDouble(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits, then laid out the way JavaScript writes a
    // number: plain decimals between 1e-7 and 1e21, an exponent outside.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the point after the first n digits
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string Yaml::encode(const nlohmann::ordered_json& value) const {
    return encodeDocument(value);
}

std::string Yaml::encode(const nlohmann::json& value) const {
    return encodeDocument(value);
}

std::string Yaml::encode(const nlohmann::ordered_json& value, const YamlListSource& lists) const {
    return encodeDocument(value, &lists);
}

const Yaml& yaml() {
    static const Yaml instance;
    return instance;
}

}  // namespace tessarin
