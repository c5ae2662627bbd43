#pragma once

// Parsing JSON text into the order-keeping Json in linear time. The stock
// parser checks every new key against all earlier keys of its object, which
// makes a core answer with 20,000 proxies take over a second; this one keeps
// a hash index for large objects instead. Duplicate keys behave as in the
// stock parser: the later value wins, at the first key's place.

#include "models/record.h"

#include <string_view>

namespace tessarin {

// Throws JsonDecodeError with the parser's message when the text is not JSON,
// and before parsing when it nests deeper than kMaxNestingDepth.
[[nodiscard]] Json parseJsonText(std::string_view text);

}  // namespace tessarin
