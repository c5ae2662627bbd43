#pragma once

// The plain console lines of the service layer ("[AuthService] ...",
// "[SubscribeUsage] ..."): masked, on standard output, and to a test sink.

#include <functional>
#include <string>
#include <string_view>

namespace tessarin {

void consoleLine(std::string_view text);
// Receives every line as written; an empty function detaches.
void setConsoleLineSink(std::function<void(const std::string&)> sink);

}  // namespace tessarin
