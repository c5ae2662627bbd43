#pragma once

#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

struct StringNullExt {
    // `self` trimmed when it has text; else the first of `others` that has,
    // trimmed; else "".
    [[nodiscard]] static std::string takeFirstValid(const std::optional<std::string>& self,
                                                    const std::vector<std::optional<std::string>>& others);
};

struct StringExtension {
    // 32 lower-case hex digits of the MD5 of the UTF-8 bytes.
    [[nodiscard]] static std::string toMd5(std::string_view text);
    // An http, https or ftp URI with a host.
    [[nodiscard]] static bool isUrl(std::string_view text);
    [[nodiscard]] static bool isSvg(std::string_view text);
    // The bytes of the Base64 text after the first "base64," up to the end of
    // that line; none when missing, empty or not Base64.
    [[nodiscard]] static std::optional<QByteArray> getBase64(std::string_view text);
};

}  // namespace tessarin
