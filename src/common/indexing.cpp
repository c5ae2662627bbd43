/*
 * Makes string keys that sort between two neighbours. A key is an integer part, whose first letter
 * fixes its length, and an optional fraction; the digits stand in ASCII order, so comparing
 * strings compares values. generateKeyBetween validates its ends, then prefers a bare integer,
 * found by stepping up or down, which keeps keys short. It turns to midpoint for a fraction only
 * where no integer fits.
 */
#include "common/indexing.h"

#include <cstring>

namespace tessarin {
namespace {

int digitValue(char c) {
    const char* p = std::strchr(Indexing::kDigits, c);
    return (p && c) ? static_cast<int>(p - Indexing::kDigits) : -1;
}

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

}  // namespace

int Indexing::integerLength(char head) {
    // Lengths include the letter and grow away from the middle: a and Z mean 2 characters, b and Y
    // 3, z and A 27.
    if (head >= 'a' && head <= 'z') return head - 'a' + 2;
    if (head >= 'A' && head <= 'Z') return 'Z' - head + 2;
    fail(std::string("Invalid order key head: ") + head);
}

std::string Indexing::integerPart(const std::string& key) {
    const auto length = static_cast<std::size_t>(integerLength(key.empty() ? '\0' : key[0]));
    if (length > key.size()) fail("Invalid order key: " + key);
    return key.substr(0, length);
}

void Indexing::validateOrderKey(const std::string& key) {
    // The smallest integer alone is refused because no valid key could sort before it; with a
    // fraction after it, it is allowed.
    if (key == kSmallestInteger) fail("Invalid order key: " + key);
    const auto integer = integerPart(key);
    const auto fraction = key.substr(integer.size());
    // No string fits between a0 and a00, so a fraction must not end in zero.
    if (!fraction.empty() && fraction.back() == '0') fail("Invalid order key: " + key);
}

void Indexing::validateInteger(const std::string& integer) {
    if (integer.empty() || integer.size() != static_cast<std::size_t>(integerLength(integer[0]))) {
        fail("Invalid integer part of order key: " + integer);
    }
}

std::optional<std::string> Indexing::incrementInteger(const std::string& integer) {
    validateInteger(integer);
    const char head = integer[0];
    std::string digits = integer.substr(1);
    bool carry = true;
    for (auto i = static_cast<int>(digits.size()) - 1; carry && i >= 0; --i) {
        const int d = digitValue(digits[i]) + 1;
        if (d == 62) {
            digits[i] = '0';
        } else {
            digits[i] = kDigits[d];
            carry = false;
        }
    }
    if (!carry) return std::string(1, head) + digits;
    if (head == 'Z') return std::string("a0");
    if (head == 'z') return std::nullopt;
    // Every digit has overflowed, so the head moves on: az becomes b00, one digit longer, and Yzz
    // becomes Z0, one shorter.
    const char next = static_cast<char>(head + 1);
    if (next > 'a') {
        digits += '0';
    } else {
        digits.pop_back();
    }
    return std::string(1, next) + digits;
}

std::optional<std::string> Indexing::decrementInteger(const std::string& integer) {
    validateInteger(integer);
    const char head = integer[0];
    std::string digits = integer.substr(1);
    bool borrow = true;
    for (auto i = static_cast<int>(digits.size()) - 1; borrow && i >= 0; --i) {
        const int d = digitValue(digits[i]) - 1;
        if (d == -1) {
            digits[i] = 'z';
        } else {
            digits[i] = kDigits[d];
            borrow = false;
        }
    }
    if (!borrow) return std::string(1, head) + digits;
    if (head == 'a') return std::string("Zz");
    if (head == 'A') return std::nullopt;
    // The mirror of incrementInteger: b00 becomes az, and Z0 becomes Yzz.
    const char prev = static_cast<char>(head - 1);
    if (prev < 'Z') {
        digits += 'z';
    } else {
        digits.pop_back();
    }
    return std::string(1, prev) + digits;
}

std::string Indexing::midpoint(const std::string& a, const std::optional<std::string>& b) {
    if (b && a >= *b) fail("Second order key must be greater than the first: " + a + ", " + *b);
    if ((!a.empty() && a.back() == '0') || (b && !b->empty() && b->back() == '0')) {
        fail("Trailing zeros are not allowed: " + a + ", " + (b ? *b : std::string("null")));
    }
    if (b) {
        // Digits missing from a count as zeros. For an empty a and 05 the shared 0 is kept, the
        // rest (empty and 5) gives 3, and the result is 03.
        std::size_t n = 0;
        while (n < b->size() && (n < a.size() ? a[n] : '0') == (*b)[n]) ++n;
        if (n > 0) {
            const auto aCut = n < a.size() ? a.substr(n) : std::string();
            return b->substr(0, n) + midpoint(aCut, b->substr(n));
        }
    }
    const int da = a.empty() ? 0 : digitValue(a[0]);
    // No upper end counts as 62, one past the last digit, so an empty a gives (0 + 62 + 1) / 2 =
    // 31, the digit V.
    const int db = (b && !b->empty()) ? digitValue((*b)[0]) : 62;
    if (db - da > 1) return std::string(1, kDigits[(da + db + 1) / 2]);
    // The first digits are neighbours here, so the first digit of b alone lies above a and below
    // b: 1 and 23 give 2.
    if (b && b->size() > 1) return b->substr(0, 1);
    // No digit lies between, so a's digit stays and the search goes on after it with an open end:
    // 1 and 2 give 1V.
    return std::string(1, kDigits[da]) + midpoint(a.empty() ? std::string() : a.substr(1), std::nullopt);
}

std::string Indexing::generateKeyBetween(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a) validateOrderKey(*a);
    if (b) validateOrderKey(*b);
    if (a && b && *a >= *b) fail("Second order key must be greater than the first: " + *a + ", " + *b);
    if (!a && !b) return "a0";
    if (!a) {
        const auto ib = integerPart(*b);
        const auto fb = b->substr(ib.size());
        if (ib == kSmallestInteger) return ib + midpoint("", fb);
        if (ib < *b) return ib;
        auto decremented = decrementInteger(ib);
        if (!decremented) fail("cannot decrement any more");
        return *decremented;
    }
    if (!b) {
        const auto ia = integerPart(*a);
        const auto fa = a->substr(ia.size());
        auto incremented = incrementInteger(ia);
        return incremented ? *incremented : ia + midpoint(fa, std::nullopt);
    }
    const auto ia = integerPart(*a);
    const auto fa = a->substr(ia.size());
    const auto ib = integerPart(*b);
    const auto fb = b->substr(ib.size());
    if (ia == ib) return ia + midpoint(fa, fb);
    auto incremented = incrementInteger(ia);
    if (!incremented) fail("cannot increment any more");
    // For a0V and a2 this gives a1. For a0 and a1 the next integer is b itself, so the fraction
    // grows instead: a0V.
    if (*incremented < *b) return *incremented;
    return ia + midpoint(fa, std::nullopt);
}

std::vector<std::string> Indexing::generateNKeysBetween(int n) {
    std::vector<std::string> keys;
    if (n < 1) return keys;
    keys.reserve(static_cast<std::size_t>(n));
    keys.push_back(generateKeyBetween(std::nullopt, std::nullopt));
    // The keys run from a0 to az, 62 of them, and go on with b00.
    for (int i = 1; i < n; ++i) keys.push_back(generateKeyBetween(keys.back(), std::nullopt));
    return keys;
}

}  // namespace tessarin
