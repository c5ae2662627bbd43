#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace tessarin {

// Turns each chunk of bytes from the core transport into a list of byte
// values (0 to 255) for the strict UTF-8 decoder.
class Uint8ListToListIntConverter final {
public:
    [[nodiscard]] std::vector<std::uint8_t> convert(const QByteArray& chunk) const {
        return std::vector<std::uint8_t>(chunk.begin(), chunk.end());
    }
};

inline constexpr Uint8ListToListIntConverter uint8ListToListIntConverter{};

}  // namespace tessarin
