#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

// The outcome of a strict UTF-8 check: overlong forms, surrogates, code
// points above U+10FFFF and truncated sequences are errors.
struct Utf8Check {
    bool valid = true;
    std::size_t errorOffset = 0;  // byte offset of the first bad sequence
    std::string error;            // what was wrong there
    // Length in UTF-16 code units (the length a JSON or JavaScript text has).
    std::size_t utf16Length = 0;
};

Utf8Check checkUtf8(std::string_view bytes);

}  // namespace tessarin
