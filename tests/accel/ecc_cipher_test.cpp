/*
 * Seals texts with ecc_sender and opens them with EccCipher, then damages the sealed bytes one way
 * at a time and compares the error texts. Each test makes its own key pair: the cipher gets the
 * private half, the sender the public point. The last test runs the warm-up on another thread
 * while a decryption goes on.
 */
#include "accel/security/ecc_cipher.h"

#include "ecc_sender.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessarin {
namespace {

// Fills the text to whole 16-byte blocks, each added byte holding the count: "hello" gets eleven
// bytes of 11, and a text of 16 gets a full extra block. A lastByte of 0 or more replaces just the
// final count byte.
QByteArray padded(const QByteArray& text, int lastByte = -1) {
    QByteArray out = text;
    const int pad = 16 - static_cast<int>(out.size() % 16);
    out.append(pad, static_cast<char>(pad));
    if (lastByte >= 0) out[out.size() - 1] = static_cast<char>(lastByte);
    return out;
}

// A success gives "no error", so a case that wrongly opens fails the comparison. Other exception
// types pass through and fail the test.
std::string errorOf(const EccCipher& cipher, const std::string& text) {
    try {
        (void)cipher.decrypt(text);
        return "no error";
    } catch (const EccCipherError& e) {
        return e.what();
    }
}

// Changes the raw bytes and encodes them again, so the text stays valid Base64 and the failure
// comes from a later check.
std::string reencode(const std::string& base64, const std::function<void(QByteArray&)>& change) {
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    change(bytes);
    return bytes.toBase64().toStdString();
}

TEST(EccCipher, OpensWhatTheSenderSealed) {
    const auto keys = ecc_sender::generateKeyPair();
    const EccCipher cipher(keys.privateBase64);
    const std::string json = R"({"domain":["https://panel.example.com"],"notes":"新版本"})";
    EXPECT_EQ(cipher.decrypt(ecc_sender::encrypt(json, keys.publicPoint)), json);

    // One block: 65 + 16 + 16 = 97 bytes.
    const auto one = ecc_sender::sealBlocks(padded("hello"), keys.publicPoint);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(one)).size(), 97);
    EXPECT_EQ(cipher.decrypt(one), "hello");
    // Only the count byte is read.
    QByteArray loose = padded("hello");
    // The text fills bytes 0 to 4 and the filler 5 to 15, so byte 6 is filler and not the count.
    loose[6] = 'z';
    EXPECT_EQ(cipher.decrypt(ecc_sender::sealBlocks(loose, keys.publicPoint)), "hello");
    // A shared x starting with a zero byte is still 32 bytes of key input.
    const auto zeroX = ecc_sender::sealBlocks(padded("zero"), keys.publicPoint,
                                              [](const QByteArray& x) { return x[0] == '\0'; });
    EXPECT_EQ(cipher.decrypt(zeroX), "zero");
}

TEST(EccCipher, Failures) {
    const auto keys = ecc_sender::generateKeyPair();
    const EccCipher cipher(keys.privateBase64);
    const auto good = ecc_sender::sealBlocks(padded("hello"), keys.publicPoint);
    struct Case {
        std::string text;
        std::string error;
    };
    // The first row leaves 96 bytes, one under the least length; the appended five make 102, so 37
    // follow the 65-byte point. Counts 0 and 17 lie just outside 1 to 16.
    const std::vector<Case> cases = {
        {reencode(good, [](QByteArray& b) { b.chop(1); }), "密文长度不足"},
        {ecc_sender::sealBlocks(padded("hello", 0), keys.publicPoint), "填充无效"},
        {ecc_sender::sealBlocks(padded("hello", 17), keys.publicPoint), "填充无效"},
        {reencode(good, [](QByteArray& b) { b.append("12345"); }), "the ciphertext is not a whole number of blocks"},
        {reencode(good, [](QByteArray& b) { b[5] = static_cast<char>(b[5] ^ 1); }), "invalid ephemeral public key"},
        {reencode(good, [](QByteArray& b) { b[0] = 0x02; }), "invalid ephemeral public key"},
        {"not base64 at all!", "the enciphered text is not valid Base64"},
        {ecc_sender::sealBlocks(padded("\xff\xfe ok"), keys.publicPoint), "the deciphered text is not valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(cipher, c.text), c.error) << c.text;

    // The cipher is built outside errorOf's try block, so a bad key must surface at decrypt and
    // not in the constructor.
    EXPECT_EQ(errorOf(EccCipher("!!!"), good), "the configuration key is not valid Base64");
    EXPECT_EQ(errorOf(EccCipher(QByteArray(31, 'a').toBase64().toStdString()), good),
              "the configuration key is not 32 bytes");
}

// The warm-up makes a key agreement of its own on a worker while the start
// goes on; it throws nothing and leaves decryption on other threads as it was.
TEST(EccCipher, PrepareRunsBesideDecryption) {
    const auto keys = ecc_sender::generateKeyPair();
    const EccCipher cipher(keys.privateBase64);
    const std::string sealed = ecc_sender::encrypt("hello", keys.publicPoint);
    // An exception leaving a thread's function ends the process, so a throw from either call would
    // not go unseen.
    std::thread worker([] {
        EccCipher::prepare();
        EccCipher::prepare();
    });
    EXPECT_EQ(cipher.decrypt(sealed), "hello");
    worker.join();
    EXPECT_EQ(cipher.decrypt(sealed), "hello");
}

}  // namespace
}  // namespace tessarin
