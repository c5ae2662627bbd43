// parseJsonText: any text either parses or throws JsonDecodeError, and what
// parses prints as text that parses back to the same value.

#include "fuzz_input.h"
#include "models/json_text.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json value;
    try {
        value = parseJsonText(fuzz::text(data, size));
    } catch (const JsonDecodeError&) {
        return 0;
    }
    const std::string printed = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    Json again;
    try {
        again = parseJsonText(printed);
    } catch (const JsonDecodeError&) {
        fuzz::fail("printed JSON does not parse again");
    }
    if (again.dump(-1, ' ', false, Json::error_handler_t::replace) != printed) fuzz::fail("round trip changed the value");
    return 0;
}
