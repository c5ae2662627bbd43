// tessarinCore's YAML reader: any text gives a value tree or YamlError.

#include "fuzz_input.h"
#include "yaml_json.h"

#include <string>

using namespace tessarin::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)parseYaml(std::string(tessarin::fuzz::text(data, size)));
    } catch (const YamlError&) {
    }
    return 0;
}
