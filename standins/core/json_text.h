#pragma once

#include <string>
#include <string_view>

namespace tessarin::core {

// Appends text as a JSON string literal, byte for byte what the core's JSON
// writer gives: invalid UTF-8 becomes U+FFFD, control characters are escaped.
// Used where an answer is written as text instead of as a value tree.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace tessarin::core
