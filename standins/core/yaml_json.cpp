#include "yaml_json.h"

#include "common/nesting_depth.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <regex>

namespace tessarin::core {
namespace {

// Aliases share nodes, so a small text can expand to a huge tree; these bounds
// keep a hostile file from exhausting the stack or the memory.
constexpr int kMaxDepth = 256;
constexpr std::size_t kMaxNodes = 1'000'000;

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
        static const std::regex decimal("[-+]?[0-9]+");
        static const std::regex octal("0o[0-7]+");
        static const std::regex hex("0x[0-9a-fA-F]+");
        static const std::regex floating("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
        if (std::regex_match(text, decimal)) {
            std::int64_t value = 0;
            const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
            auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) return value;
            return text;  // too large for 64 bits: keep the digits as written
        }
        if (std::regex_match(text, octal) || std::regex_match(text, hex)) {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, text[1] == 'o' ? 8 : 16);
            if (ec == std::errc() && end == text.data() + text.size() && value <= std::uint64_t(INT64_MAX))
                return std::int64_t(value);
            return text;
        }
        if (std::regex_match(text, floating)) {
            try {
                const double value = std::stod(text);
                if (std::isfinite(value)) return value;
            } catch (const std::exception&) {
            }
            return text;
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
