// The core's replies and events as they arrive on the pipe: a text becomes an
// ActionResult (and an event's data a CoreEvent) or a clear decoding error.

#include "fuzz_input.h"
#include "models/core_messages.h"
#include "models/json_text.h"

#include <exception>

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ActionResult result = ActionResult::fromText(fuzz::text(data, size));
        (void)result.toResult();
        if (result.isEvent()) (void)CoreEvent::fromJson(result.data);
        // What decoded encodes again and decodes to the same record.
        if (ActionResult::fromJson(result.toJson()) != result) fuzz::fail("ActionResult round trip");
    } catch (const std::exception&) {
    }
    try {
        (void)CoreEvent::fromJson(parseJsonText(fuzz::text(data, size)));
    } catch (const std::exception&) {
    }
    return 0;
}
