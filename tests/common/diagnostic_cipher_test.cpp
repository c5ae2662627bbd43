/*
 * Checks the encrypted export by opening it with separate decryption code written directly on
 * OpenSSL. Recipient makes a P-256 key pair, gives its public half to encryptText, and then
 * repeats the receiving steps: key agreement, HKDF, and AES-256-GCM with the format tag bound in.
 * split cuts the armoured text into lines and decodes the payload that Recipient::open takes. The
 * payload is a 65-byte ephemeral point, a 12-byte nonce, the ciphertext and a 16-byte tag, so it
 * is 93 bytes longer than the plaintext.
 */
#include "common/diagnostic_cipher.h"
#include "common/deployment.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace tessarin {
namespace {

const std::string kTag = "TRAVEN-KOBU-Z4";
const QDateTime kAt(QDate(2026, 5, 4), QTime(9, 3, 7, 45));

struct KeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The operator's side: a key pair made here, and the opening of an export.
struct Recipient {
    Key key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};

    std::string publicBase64() const {
        // An uncompressed P-256 point is the byte 0x04 followed by X and Y of 32 bytes each, 65 in
        // all.
        unsigned char point[65];
        size_t size = 0;
        EXPECT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                                  &size),
                  1);
        return QByteArray(reinterpret_cast<const char*>(point), static_cast<qsizetype>(size)).toBase64().toStdString();
    }

    // The plaintext, or none when the payload does not open.
    std::optional<std::string> open(const QByteArray& payload, const std::string& tag = kTag) const {
        // 65 + 12 + 16 = 93 bytes is the size for an empty text; with anything shorter the cuts
        // below would overlap or run out.
        if (payload.size() < 93) return std::nullopt;
        const QByteArray point = payload.left(65), nonce = payload.mid(65, 12);
        const QByteArray body = payload.mid(77, payload.size() - 77 - 16), mac = payload.right(16);

        EVP_PKEY_CTX* build = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        // Loading the peer point fails when it is not on the curve, so a damaged ephemeral key can
        // already end here instead of at the tag.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.constData()), 65),
            OSSL_PARAM_construct_end()};
        EVP_PKEY* peerRaw = nullptr;
        const bool built = EVP_PKEY_fromdata_init(build) > 0 &&
                           EVP_PKEY_fromdata(build, &peerRaw, EVP_PKEY_PUBLIC_KEY, params) > 0;
        EVP_PKEY_CTX_free(build);
        if (!built) return std::nullopt;
        // Owns the key from here on, so the later early returns free it.
        Key peer(peerRaw);

        unsigned char x[32];
        size_t xSize = sizeof x;
        EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr);
        const bool derived = EVP_PKEY_derive_init(derive) > 0 && EVP_PKEY_derive_set_peer(derive, peer.get()) > 0 &&
                             EVP_PKEY_derive(derive, x, &xSize) > 0 && xSize == 32;
        EVP_PKEY_CTX_free(derive);
        if (!derived) return std::nullopt;

        unsigned char aesKey[32];
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
        // These inputs must equal the sender's byte for byte, or the AES key differs and the tag
        // check fails. The format tag is the salt, and 14 is the length of diagnostic-log without
        // its ending zero.
        OSSL_PARAM kp[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, x, 32),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(tag.data()), tag.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>("diagnostic-log"), 14),
            OSSL_PARAM_construct_end()};
        const bool keyed = EVP_KDF_derive(kctx, aesKey, 32, kp) > 0;
        EVP_KDF_CTX_free(kctx);
        EVP_KDF_free(kdf);
        if (!keyed) return std::nullopt;

        // Additional data is authenticated but not encrypted: it is passed with a null output
        // buffer and must go in before the ciphertext.
        const std::string aad = tag + "|ECIES-P256-AES-256-GCM-HKDF-SHA256";
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        std::string plain(static_cast<size_t>(body.size()), '\0');
        int len = 0, total = 0;
        bool ok = EVP_DecryptInit_ex2(c, EVP_aes_256_gcm(), aesKey, reinterpret_cast<const unsigned char*>(nonce.data()),
                                      nullptr) == 1 &&
                  EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                    static_cast<int>(aad.size())) == 1;
        // An empty text has no ciphertext, so total stays 0 and only the tag is checked.
        if (ok && !body.isEmpty()) {
            ok = EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                   reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size())) == 1;
            total = len;
        }
        // The expected tag has to be set before the final call, which does the comparison. Until
        // that succeeds the bytes in plain are unverified, so a failure returns none of them.
        ok = ok && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(mac.data())) == 1 &&
             EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
        EVP_CIPHER_CTX_free(c);
        if (!ok) return std::nullopt;
        return plain;
    }
};

struct Armour {
    QStringList lines;
    QByteArray payload;
};

Armour split(const std::string& text) {
    Armour a;
    a.lines = QString::fromStdString(text).split('\n');
    // Any other line count leaves the payload empty, which open rejects as shorter than 93 bytes.
    if (a.lines.size() == 7) a.payload = QByteArray::fromBase64(a.lines[5].toLatin1());
    return a;
}

TEST(DiagnosticCipher, ArmourAndRoundTrip) {
    Recipient recipient;
    const std::string plain = "报告 line one\nline two ✓";
    const auto text = DiagnosticCipher::encryptText(plain, recipient.publicBase64(), kTag, kAt);
    const auto armour = split(text);
    ASSERT_EQ(armour.lines.size(), 7);
    EXPECT_EQ(armour.lines[0], "TRAVEN-KOBU-Z4");
    EXPECT_EQ(armour.lines[1], "alg=ECIES-P256-AES-256-GCM-HKDF-SHA256");
    EXPECT_EQ(armour.lines[2], "createdAt=2026-05-04T09:03:07.045");
    EXPECT_EQ(armour.lines[3], "");
    EXPECT_EQ(armour.lines[4], "-----BEGIN ENCRYPTED LOG-----");
    EXPECT_EQ(armour.lines[6], "-----END ENCRYPTED LOG-----");
    EXPECT_FALSE(text.ends_with('\n'));
    // The size counts UTF-8 bytes, not characters: the text takes 28, so the payload is 121.
    EXPECT_EQ(armour.payload.size(), 93 + static_cast<qsizetype>(plain.size()));
    EXPECT_EQ(static_cast<unsigned char>(armour.payload[0]), 0x04);
    EXPECT_EQ(recipient.open(armour.payload), plain);
    // Another tag is another salt and other additional data.
    EXPECT_EQ(recipient.open(armour.payload, "OTHERS-TAGX-A1"), std::nullopt);
}

TEST(DiagnosticCipher, EmptyTextAndFreshKeysPerCall) {
    Recipient recipient;
    const auto first = split(DiagnosticCipher::encryptText("", recipient.publicBase64(), kTag, kAt));
    const auto second = split(DiagnosticCipher::encryptText("", recipient.publicBase64(), kTag, kAt));
    // 93 bytes are 31 groups of three, giving 124 base64 characters with no padding.
    EXPECT_EQ(first.lines[5].size(), 124);
    EXPECT_EQ(first.payload.size(), 93);
    EXPECT_EQ(recipient.open(first.payload), "");
    EXPECT_NE(first.payload.left(65), second.payload.left(65));       // ephemeral key
    EXPECT_NE(first.payload.mid(65, 12), second.payload.mid(65, 12));  // nonce
}

TEST(DiagnosticCipher, AnyChangedByteFailsTheTag) {
    Recipient recipient;
    const auto armour = split(DiagnosticCipher::encryptText("secret report", recipient.publicBase64(), kTag, kAt));
    ASSERT_TRUE(recipient.open(armour.payload));
    // With 13 bytes of text these offsets hit the point, the first and last nonce bytes, the first
    // and last ciphertext bytes (77 and 77 + 13 - 1 = 89), and the last tag byte.
    for (qsizetype at : {qsizetype(40), qsizetype(65), qsizetype(76), qsizetype(77), qsizetype(89),
                         armour.payload.size() - 1}) {
        QByteArray changed = armour.payload;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(recipient.open(changed), std::nullopt) << "byte " << at;
    }
}

TEST(DiagnosticCipher, BadRecipientKeys) {
    Recipient recipient;
    const QByteArray good = QByteArray::fromBase64(QByteArray::fromStdString(recipient.publicBase64()));
    QByteArray offCurve = good;
    // Changing Y keeps the length and the leading 0x04, so only a check against the curve can turn
    // this key down.
    offCurve[64] = static_cast<char>(offCurve[64] ^ 0x01);
    QByteArray compressed = good.left(33);
    // Prefix and X alone are a standard compressed encoding, but here a key must be uncompressed.
    compressed[0] = 0x02;
    const std::vector<std::string> keys = {
        "", "not base64 !!", good.left(64).toBase64().toStdString(), offCurve.toBase64().toStdString(),
        compressed.toBase64().toStdString(), QByteArray(65, '\0').toBase64().toStdString()};
    for (const auto& key : keys) {
        // Caught by hand rather than with EXPECT_THROW, because the message is checked too and
        // must be the same for each kind of bad key.
        try {
            (void)DiagnosticCipher::encryptText("x", key, kTag, kAt);
            ADD_FAILURE() << "accepted " << key;
        } catch (const DiagnosticCipherError& e) {
            EXPECT_STREQ(e.what(), "Invalid diagnostic public key") << key;
        }
    }
}

TEST(DiagnosticCipher, UsesTheDeploymentValues) {
    const Deployment saved = deployment();
    // The shipped key is a valid point (its private half is not here).
    EXPECT_NO_THROW((void)DiagnosticCipher::encryptText("x"));

    Recipient recipient;
    Deployment mine = saved;
    mine.diagnosticRecipientKey = recipient.publicBase64();
    mine.diagnosticFormatTag = "ABCDEF-GHIJ-K1";
    setDeployment(mine);
    const auto armour = split(DiagnosticCipher::encryptText("hello"));
    // The deployment is shared by the process, so it is restored as soon as the text is made, and
    // the checks below run with the old values back.
    setDeployment(saved);
    EXPECT_EQ(armour.lines[0], "ABCDEF-GHIJ-K1");
    // This call is given no time, so only the shape of the stamp can be checked.
    EXPECT_TRUE(QRegularExpression(R"(^createdAt=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(armour.lines[2]).hasMatch());
    EXPECT_EQ(recipient.open(armour.payload, "ABCDEF-GHIJ-K1"), "hello");
}

}  // namespace
}  // namespace tessarin
