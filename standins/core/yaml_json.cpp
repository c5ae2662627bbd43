#include "yaml_json.h"

#include "common/nesting_depth.h"

#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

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

// A plain scalar typed by the core schema; the text is taken when it stays one.
Json plain(std::string&& text) {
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
            return std::move(text);  // beyond 64 bits: keep the digits as written
        }
        case Kind::Octal:
        case Kind::Hex: {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(first + 2, last, value, text[1] == 'o' ? 8 : 16);
            if (ec == std::errc() && end == last && value <= std::uint64_t(INT64_MAX)) return std::int64_t(value);
            return std::move(text);
        }
        case Kind::Float: {
            // from_chars takes no "+" but keeps subnormals such as 5e-324, which strtod flags.
            double value = 0;
            auto [end, ec] = std::from_chars(first + (text[0] == '+' ? 1 : 0), last, value);
            if (ec == std::errc() && end == last && std::isfinite(value)) return value;
            return std::move(text);
        }
        case Kind::Text:
            break;
    }
    return std::move(text);
}

struct Converter {
    std::size_t nodes = 0;

    Json scalar(const YAML::Node& node) {
        const std::string& text = node.Scalar();
        const std::string& tag = node.Tag();
        // "!" marks a quoted or block scalar: always a text.
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return text;
        if (tag != "?" && !tag.empty()) return text;
        return plain(std::string(text));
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

// The events of one text from libyaml, released as they are consumed.
class EventReader {
public:
    explicit EventReader(std::string_view text) {
        ok_ = yaml_parser_initialize(&parser_) != 0;
        if (ok_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventReader() {
        release();
        if (ok_) yaml_parser_delete(&parser_);
    }
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The next event, or null when the text cannot be read.
    const yaml_event_t* next() {
        release();
        if (!ok_ || !yaml_parser_parse(&parser_, &event_)) return nullptr;
        held_ = true;
        return &event_;
    }

private:
    void release() {
        if (held_) yaml_event_delete(&event_);
        held_ = false;
    }

    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ok_ = false;
    bool held_ = false;
};

std::string_view scalarText(const yaml_event_t& event) {
    return {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length};
}

bool isNullText(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Builds the value in place as the events arrive: each open collection is the
// last thing added to its parent, so the pointers on the stack stay valid.
class StreamBuilder {
public:
    std::optional<Json> read(std::string_view text) {
        EventReader events(text);
        const yaml_event_t* event = events.next();
        if (!event || event->type != YAML_STREAM_START_EVENT) return std::nullopt;
        event = events.next();
        if (!event) return std::nullopt;
        if (event->type == YAML_STREAM_END_EVENT) return Json();
        if (event->type != YAML_DOCUMENT_START_EVENT || event->data.document_start.version_directive ||
            event->data.document_start.tag_directives.start != event->data.document_start.tag_directives.end)
            return std::nullopt;
        Json root;
        if (!readValue(events, root)) return std::nullopt;
        event = events.next();
        if (!event || event->type != YAML_DOCUMENT_END_EVENT) return std::nullopt;
        // A second document is left to the tree reader, which takes the first.
        event = events.next();
        if (!event || event->type != YAML_STREAM_END_EVENT) return std::nullopt;
        return root;
    }

private:
    // Reads one node (scalar or whole collection) into `slot`, iteratively.
    bool readValue(EventReader& events, Json& slot) {
        struct Open {
            Json* value;
            bool map;
        };
        std::vector<Open> stack;
        std::string key;
        bool haveKey = false;
        Json* target = &slot;  // where the next node goes
        for (;;) {
            const yaml_event_t* event = events.next();
            if (!event) return false;
            if (!stack.empty() && stack.back().map && !haveKey) {
                // A key: a plain or quoted text, never null, "<<", a collection or an alias.
                if (event->type == YAML_MAPPING_END_EVENT) {
                    stack.pop_back();
                    if (stack.empty()) return true;
                    target = nextSlot(stack.back(), haveKey);
                    continue;
                }
                if (event->type != YAML_SCALAR_EVENT || event->data.scalar.anchor || event->data.scalar.tag)
                    return false;
                const std::string_view text = scalarText(*event);
                if (event->data.scalar.style == YAML_PLAIN_SCALAR_STYLE && (isNullText(text) || text == "<<"))
                    return false;
                key.assign(text);
                haveKey = true;
                target = &slotFor(*stack.back().value, key);
                continue;
            }
            switch (event->type) {
                case YAML_SCALAR_EVENT: {
                    if (event->data.scalar.anchor || event->data.scalar.tag) return false;
                    std::string text(scalarText(*event));
                    *target = event->data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? plain(std::move(text))
                                                                                  : Json(std::move(text));
                    break;
                }
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: {
                    const bool map = event->type == YAML_MAPPING_START_EVENT;
                    if (map ? (event->data.mapping_start.anchor || event->data.mapping_start.tag)
                            : (event->data.sequence_start.anchor || event->data.sequence_start.tag))
                        return false;
                    if (stack.size() >= std::size_t(kMaxDepth)) return false;
                    *target = map ? Json::object() : Json::array();
                    stack.push_back({target, map});
                    haveKey = false;
                    if (!map) target = &target->emplace_back();
                    continue;
                }
                case YAML_SEQUENCE_END_EVENT: {
                    // The slot made ready for a next item was never filled.
                    if (stack.empty() || stack.back().map) return false;
                    stack.back().value->get_ref<Json::array_t&>().pop_back();
                    stack.pop_back();
                    break;
                }
                default:  // aliases and anything unexpected
                    return false;
            }
            if (stack.empty()) return true;
            target = nextSlot(stack.back(), haveKey);
        }
    }

    // After a node is complete: the parent sequence gets a new empty slot, a
    // parent mapping waits for its next key.
    template <typename Open>
    static Json* nextSlot(const Open& open, bool& haveKey) {
        haveKey = false;
        if (open.map) return nullptr;
        return &open.value->emplace_back();
    }

    // The value of a key; a repeated key keeps its first place and takes the last value.
    static Json& slotFor(Json& map, const std::string& key) {
        return map.get_ref<Json::object_t&>().emplace(key, Json()).first->second;
    }
};

}  // namespace

Json yamlToJson(const YAML::Node& node) {
    Converter converter;
    return converter.convert(node, 0);
}

std::optional<Json> streamYaml(std::string_view text) {
    if (yamlNestingError(text)) return std::nullopt;
    return StreamBuilder().read(text);
}

Json parseYaml(const std::string& text) {
    if (auto streamed = streamYaml(text)) return std::move(*streamed);
    return parseYamlTree(text);
}

Json parseYamlTree(const std::string& text) {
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
