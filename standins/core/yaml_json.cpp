#include "yaml_json.h"

#include "common/nesting_depth.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace tessarin::core {
namespace {

// Aliases share nodes, so a small text can expand to a huge tree; these bounds
// keep a hostile file from exhausting the stack or the memory.
constexpr int kMaxDepth = 256;
constexpr std::size_t kMaxNodes = 1'000'000;

enum class Kind { Text, Decimal, Octal, Hex, Float };

std::size_t countWhile(std::string_view text, std::size_t from, bool (*accept)(char)) {
    std::size_t i = from;
    while (i < text.size() && accept(text[i])) ++i;
    return i - from;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The number forms of the YAML 1.2 core schema, in one linear pass: a
// hostile scalar of many thousand digits must cost no stack.
Kind classify(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
        const bool octal = text[1] == 'o';
        const std::size_t digits = countWhile(text, 2, octal ? isOctalDigit : isHexDigit);
        if (digits == text.size() - 2) return octal ? Kind::Octal : Kind::Hex;
        return Kind::Text;
    }
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t whole = countWhile(text, i, isDigit);
    i += whole;
    bool point = false;
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        point = true;
        fraction = countWhile(text, ++i, isDigit);
        i += fraction;
    }
    if (whole == 0 && fraction == 0) return Kind::Text;
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t digits = countWhile(text, i, isDigit);
        if (digits == 0) return Kind::Text;
        i += digits;
        exponent = true;
    }
    if (i != text.size()) return Kind::Text;
    return point || exponent ? Kind::Float : Kind::Decimal;
}

struct Converter {
    std::size_t nodes = 0;

    Json scalar(const YAML::Node& node) {
        const std::string& text = node.Scalar();
        const std::string& tag = node.Tag();
        // "!" marks a quoted or block scalar: always a text.
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return text;
        if (tag != "?" && !tag.empty()) return text;
        return plain(text);
    }

    static Json plain(const std::string& text) {
        if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
        if (text == "true" || text == "True" || text == "TRUE") return true;
        if (text == "false" || text == "False" || text == "FALSE") return false;
        const char* const first = text.data();
        const char* const last = first + text.size();
        switch (classify(text)) {
            case Kind::Decimal: {
                const char* begin = first + (text[0] == '+' ? 1 : 0);
                std::int64_t value = 0;
                auto [end, ec] = std::from_chars(begin, last, value);
                if (ec == std::errc() && end == last) return value;
                std::uint64_t large = 0;
                auto [endLarge, ecLarge] = std::from_chars(begin, last, large);
                if (ecLarge == std::errc() && endLarge == last) return large;
                return text;  // beyond 64 bits: keep the digits as written
            }
            case Kind::Octal:
            case Kind::Hex: {
                std::uint64_t value = 0;
                auto [end, ec] = std::from_chars(first + 2, last, value, text[1] == 'o' ? 8 : 16);
                if (ec == std::errc() && end == last && value <= std::uint64_t(INT64_MAX)) return std::int64_t(value);
                return text;
            }
            case Kind::Float: {
                // from_chars takes no "+" but keeps subnormals such as 5e-324, which strtod flags.
                double value = 0;
                auto [end, ec] = std::from_chars(first + (text[0] == '+' ? 1 : 0), last, value);
                if (ec == std::errc() && end == last && std::isfinite(value)) return value;
                return text;
            }
            case Kind::Text:
                break;
        }
        return text;
    }

    Json convert(const YAML::Node& node, int depth) {
        if (depth > kMaxDepth) throw YamlError("YAML nesting is deeper than " + std::to_string(kMaxDepth) + " levels");
        if (++nodes > kMaxNodes) throw YamlError("YAML document expands to too many values (aliases?)");
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return nullptr;
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence: {
                Json list = Json::array();
                for (const auto& item : node) list.push_back(convert(item, depth + 1));
                return list;
            }
            case YAML::NodeType::Map: {
                Json map = Json::object();
                for (const auto& entry : node) {
                    if (!entry.first.IsScalar()) {
                        const auto mark = entry.first.Mark();
                        throw YamlError("YAML error at line " + std::to_string(mark.line + 1) +
                                        ": a mapping key must be a plain value");
                    }
                    map[entry.first.Scalar()] = convert(entry.second, depth + 1);
                }
                return map;
            }
        }
        return nullptr;
    }
};

}  // namespace

Json yamlToJson(const YAML::Node& node) {
    Converter converter;
    return converter.convert(node, 0);
}

Json parseYaml(const std::string& text) {
    if (auto tooDeep = yamlNestingError(text)) throw YamlError("YAML error: " + *tooDeep);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw YamlError("YAML error at line " + std::to_string(e.mark.line + 1) + ", column " +
                        std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    try {
        return yamlToJson(root);
    } catch (const YAML::Exception& e) {
        throw YamlError(std::string("YAML error: ") + e.what());
    }
}

}  // namespace tessarin::core
