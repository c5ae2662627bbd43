#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::core {

// The text with every URL in it cut down to its scheme, host and port
// ("https://sub.example:8443"): paths, queries, fragments and user
// information carry tokens, and what the core says ends up in logs.
std::string redactUrls(std::string_view text);

// One whole address (not a sentence) cut to its scheme, host and port: its
// blanks and quotes are part of it, not its end.
std::string originOf(std::string_view address);

// The same, after each of the known addresses has been cut where it really
// ends: a blank or a quote inside a query looks like the end of the address
// to the plain scan, which would keep the rest of the token. `known` holds
// every form in which a message may quote an address.
std::string redactUrls(std::string_view text, const std::vector<std::string>& known);

}  // namespace tessarin::core
