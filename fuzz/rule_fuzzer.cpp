// Rule lines as profiles and the rule editor give them: a line parses or
// throws std::invalid_argument, and a parsed rule can be written out.

#include "fuzz_input.h"
#include "models/profile_config.h"

#include <stdexcept>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const Rule rule = Rule::parse(fuzz::text(data, size), 1);
        (void)rule.rawValue();
        (void)tessarin::toJson(rule);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
