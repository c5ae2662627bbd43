#pragma once

#include <string>
#include <string_view>

namespace tessarin::core {

// The text with every URL in it cut down to its scheme, host and port
// ("https://sub.example:8443"): paths, queries, fragments and user
// information carry tokens, and what the core says ends up in logs.
std::string redactUrls(std::string_view text);

}  // namespace tessarin::core
