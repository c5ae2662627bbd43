/*
 * Generates random text: time-based ids, UUIDs, mixed filler strings and letter-only names. The
 * first three seed a new 64-bit Mersenne Twister on each call, so no generator state is shared
 * between calls or threads; secureRandomLetters instead draws straight from the system generator.
 */
#include "common/utils.h"

#include <QRandomGenerator>

#include <chrono>
#include <cstdint>
#include <random>

namespace tessarin::utils {
namespace {

std::mt19937_64 freshGenerator() {
    std::random_device device;
    // Two draws from the device, 32 bits each, fill both halves of the seed.
    return std::mt19937_64((static_cast<std::uint64_t>(device()) << 32) ^ device());
}

// Writes one to three bytes, so c must not exceed U+FFFF; the highest the caller passes is U+9FA5.
// U+4E00 becomes E4 B8 80.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string id() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    auto generator = freshGenerator();
    std::uniform_int_distribution<int> letter(0, 25);
    std::string out = std::to_string(micros);
    for (int i = 0; i < 8; ++i) out += static_cast<char>('a' + letter(generator));
    return out;
}

std::string uuidV4() {
    auto generator = freshGenerator();
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned char bytes[16];
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(generator));
    // The high nibble of byte 6 is the version: 0xA7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 are the variant, binary 10, so its first hex digit is 8, 9, a or
    // b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xF];
    }
    return out;
}

std::string generateRandomString() {
    static constexpr char ascii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto generator = freshGenerator();
    const int length = 20 + std::uniform_int_distribution<int>(0, 180)(generator);
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> asciiIndex(0, 61);
    std::uniform_int_distribution<int> cjk(0, 20901);
    std::string out;
    for (int i = 0; i < length; ++i) {
        if (coin(generator) == 1) {
            out += ascii[asciiIndex(generator)];
        } else {
            appendUtf8(out, static_cast<char32_t>(0x4E00 + cjk(generator)));
        }
    }
    return out;
}

std::string secureRandomLetters(int count) {
    auto* source = QRandomGenerator::system();
    std::string out;
    // A count of zero or less gives an empty string.
    for (int i = 0; i < count; ++i) out += static_cast<char>('a' + source->bounded(26));
    return out;
}

}  // namespace tessarin::utils
