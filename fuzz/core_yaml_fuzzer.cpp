// tessarinCore's YAML reader: any text gives a value tree or YamlError, and
// wherever the streaming reader takes a text, it gives the node tree's JSON.

#include "fuzz_input.h"
#include "yaml_json.h"

#include <cstdlib>
#include <string>

using namespace tessarin::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(tessarin::fuzz::text(data, size));
    try {
        (void)parseYaml(text);
    } catch (const YamlError&) {
    }
    if (const auto streamed = streamYaml(text)) {
        try {
            if (parseYamlTree(text) != *streamed) std::abort();
        } catch (const YamlError&) {
            std::abort();  // the stream took a text the tree refuses
        }
    }
    return 0;
}
