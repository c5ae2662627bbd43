#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace YAML {
class Node;
}

namespace tessarin::core {

using Json = nlohmann::ordered_json;

// A YAML text that cannot be read as a value tree.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one YAML document into JSON. Plain scalars are typed by the YAML 1.2
// core schema (null, booleans, integers, floats); quoted scalars stay texts.
// An empty document gives null. Throws YamlError with the line and column.
Json parseYaml(const std::string& text);

// The same for a parsed node. Deep or exploding alias trees are refused.
Json yamlToJson(const YAML::Node& node);

}  // namespace tessarin::core
