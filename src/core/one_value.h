#pragma once

#include <string_view>

namespace tessarin {

// Whether `text` is one map or list as far as its brackets go: they close
// only at its end, outside strings, and its strings hold no raw control
// characters. The values in between are left to whoever reads them.
bool isOneBracketedValue(std::string_view text);

}  // namespace tessarin
