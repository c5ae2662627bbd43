#include "json_text.h"

#include "yaml_json.h"

namespace tessarin::core {

bool isPlainJsonText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

std::string jsonStringLiteral(std::string_view text) {
    // Through the JSON library, so escapes and UTF-8 repair stay identical.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessarin::core
