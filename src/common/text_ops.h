#pragma once

#include <QByteArray>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// The text without leading and trailing ASCII white space.
[[nodiscard]] constexpr std::string_view trimAscii(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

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
