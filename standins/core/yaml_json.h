#pragma once

#include "indexed_object.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace YAML {
class Node;
}

namespace tessarin::core {

// Ordered like the files it is read from, with large mappings indexed.
using Json = nlohmann::basic_json<IndexedObject>;

// A YAML text that cannot be read as a value tree.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one YAML document into JSON. Plain scalars are typed by the YAML 1.2
// core schema (null, booleans, integers, floats); quoted scalars stay texts.
// An empty document gives null. Throws YamlError with the line and column.
// The common shape is read as a stream of events straight into JSON; what the
// stream does not take goes through yaml-cpp's node tree.
Json parseYaml(const std::string& text);

// The streaming reader alone: empty when the text uses anything it leaves to
// the node tree (anchors, aliases, tags, directives, merge or non-text keys,
// more than one document) or when it cannot read the text at all.
std::optional<Json> streamYaml(std::string_view text);

// The node-tree reader alone, with the same typing and errors as parseYaml.
Json parseYamlTree(const std::string& text);

// The same for a parsed node. Deep or exploding alias trees are refused.
Json yamlToJson(const YAML::Node& node);

}  // namespace tessarin::core
