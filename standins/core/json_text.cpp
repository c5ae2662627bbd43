#include "json_text.h"

#include "yaml_json.h"

namespace tessarin::core {

void appendJsonString(std::string& out, std::string_view text) {
    // Nearly every name is plain ASCII: copied as is. Anything else goes
    // through the JSON library, so escapes and UTF-8 repair stay identical.
    bool plain = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.reserve(out.size() + text.size() + 2);
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessarin::core
