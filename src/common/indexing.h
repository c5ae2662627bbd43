#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

// Fractional order keys in base 62 that sort as plain strings, so an item
// can be placed between two others without renumbering. The first key is "a0".
class Indexing final {
public:
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr const char* kSmallestInteger = "A00000000000000000000000000";

    // A key strictly between a and b; either end may be open. Throws
    // std::runtime_error on a malformed key or when b is not greater than a.
    static std::string generateKeyBetween(const std::optional<std::string>& a, const std::optional<std::string>& b);
    // n ascending keys for a fresh list: "a0", then each after the previous.
    static std::vector<std::string> generateNKeysBetween(int n);

    static void validateOrderKey(const std::string& key);

private:
    static std::string midpoint(const std::string& a, const std::optional<std::string>& b);
    static int integerLength(char head);
    static std::string integerPart(const std::string& key);
    static void validateInteger(const std::string& integer);
    static std::optional<std::string> incrementInteger(const std::string& integer);
    static std::optional<std::string> decrementInteger(const std::string& integer);
};

}  // namespace tessarin
