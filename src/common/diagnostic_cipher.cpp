/*
 * Turns a plaintext into an armoured text block that the recipient's private key can open.
 * encryptText checks the recipient point, makes a fresh key pair, agrees on a shared secret,
 * stretches it into an AES key with HKDF and encrypts with GCM. The binary payload is the
 * ephemeral point, the nonce, the ciphertext and the tag, in that order, Base64-encoded under a
 * short readable header. A step that fails throws DiagnosticCipherError, so no partial text is
 * returned.
 */
#include "common/diagnostic_cipher.h"

#include "common/openssl_handles.h"

#include "common/deployment.h"

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <vector>

namespace tessarin {
namespace {

constexpr const char* kCurve = "P-256";
constexpr int kKeyBytes = 32;

using Bytes = std::vector<unsigned char>;

using ossl::Pkey;
using ossl::PkeyCtx;

[[noreturn]] void fail(const char* step) {
    throw DiagnosticCipherError(std::string("Diagnostic encryption failed: ") + step);
}

// Accepts just the uncompressed form: the byte 0x04, then X and Y of 32 bytes each, 1 + 32 + 32 =
// 65 in all. Base64 decoding is strict, so stray characters are an error rather than skipped.
Pkey recipientPoint(std::string_view base64) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(base64.data(), static_cast<qsizetype>(base64.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& point = *decoded;
    // The size is tested before the first byte is read, so an empty key is refused without
    // indexing into it.
    if (!decoded || point.size() != DiagnosticCipher::kPointBytes || static_cast<unsigned char>(point[0]) != 0x04)
        throw DiagnosticCipherError("Invalid diagnostic public key");

    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // These parameters point into the decoded bytes and do not copy them, so the buffer must
    // outlive EVP_PKEY_fromdata.
    std::array<OSSL_PARAM, 3> params{
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kCurve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.constData()),
                                          static_cast<size_t>(point.size())),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.data()) <= 0)
        throw DiagnosticCipherError("Invalid diagnostic public key");
    Pkey key(raw);
    // Decoding already refuses points off the curve; the check makes that
    // explicit rather than a property of one OpenSSL version.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) <= 0) throw DiagnosticCipherError("Invalid diagnostic public key");
    return key;
}

// The derive call runs twice: with a null buffer it reports the size needed, then it fills the
// buffer and sets size to the length really written.
Bytes sharedX(EVP_PKEY* own, EVP_PKEY* peer) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    size_t size = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &size) <= 0)
        fail("key agreement");
    Bytes secret(size);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &size) <= 0) fail("key agreement");
    secret.resize(size);
    // ECDH output is the field size already; padding keeps the length fixed
    // even if a provider ever trims leading zeros.
    if (secret.size() > kKeyBytes) fail("key agreement");
    // A 31-byte secret would gain one zero in front, which leaves its big-endian value unchanged.
    secret.insert(secret.begin(), kKeyBytes - secret.size(), 0);
    return secret;
}

// Salt and info both shape the key, so whoever decrypts must pass the same format tag and kInfo.
// The output is kKeyBytes long, the key size of AES-256.
Bytes hkdf(const Bytes& secret, std::string_view salt, std::string_view info) {
    ossl::Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) fail("HKDF");
    ossl::KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
    std::array<OSSL_PARAM, 5> params{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    Bytes key(kKeyBytes);
    if (!ctx || EVP_KDF_derive(ctx.get(), key.data(), key.size(), params.data()) <= 0) fail("HKDF");
    return key;
}

// Asks for the size first, then the bytes. The length and the leading 0x04 are checked because a
// reader finds the nonce by its fixed offset after the point; a compressed point would be 33 bytes
// and shift it.
Bytes ephemeralPoint(EVP_PKEY* key) {
    size_t size = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &size) <= 0)
        fail("ephemeral key");
    Bytes point(size);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(), &size) <=
            0 ||
        size != DiagnosticCipher::kPointBytes || point[0] != 0x04)
        fail("ephemeral key");
    return point;
}

}  // namespace

std::string DiagnosticCipher::encryptText(std::string_view plaintext) {
    const auto& d = deployment();
    return encryptText(plaintext, d.diagnosticRecipientKey, d.diagnosticFormatTag, QDateTime::currentDateTime());
}

std::string DiagnosticCipher::encryptText(std::string_view plaintext, std::string_view recipientKey,
                                          std::string_view formatTag, const QDateTime& createdAt) {
    const Pkey recipient = recipientPoint(recipientKey);

    // OpenSSL's DRBG, seeded from the system's secure source, makes the
    // ephemeral scalar and the nonce.
    Pkey ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
    if (!ephemeral) fail("ephemeral key");
    const Bytes secret = sharedX(ephemeral.get(), recipient.get());
    // The public half travels in the payload so that the recipient can repeat the key agreement;
    // the ephemeral private half is not written out.
    const Bytes point = ephemeralPoint(ephemeral.get());

    Bytes nonce(kNonceBytes);
    if (RAND_bytes(nonce.data(), kNonceBytes) != 1) fail("nonce");
    const Bytes key = hkdf(secret, formatTag, kInfo);

    // This string, tag, "|" and algorithm name, is authenticated but not encrypted. Decryption has
    // to supply exactly the same bytes or the tag check fails.
    std::string aad(formatTag);
    aad += '|';
    aad += kAlgorithm;

    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes payload(point);
    payload.insert(payload.end(), nonce.begin(), nonce.end());
    const size_t cipherAt = payload.size();
    // Sized in full before any pointer into it is taken, since a later resize could move the
    // buffer. The point fills bytes 0..64, the nonce 65..76, and the ciphertext starts at 77; 5
    // bytes of plaintext give 65 + 12 + 5 + 16 = 98.
    payload.resize(cipherAt + plaintext.size() + kTagBytes);
    int written = 0;
    int total = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce set. The
    // update with a null output feeds the additional data, which GCM needs before any plaintext.
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nonce.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        fail("cipher");
    // An empty report skips this step and still gets a tag over the additional data. Until here
    // written holds the length of that data, so total is taken only from the plaintext update.
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), payload.data() + cipherAt, &written,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) != 1)
            fail("cipher");
        total = written;
    }
    // GCM adds no bytes here, but the tag can be read only after this call.
    if (EVP_EncryptFinal_ex(ctx.get(), payload.data() + cipherAt + total, &written) != 1) fail("cipher");
    total += written;
    if (static_cast<size_t>(total) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, payload.data() + cipherAt + total) != 1)
        fail("cipher");

    // toBase64 inserts no line breaks, so the body stays on one line: 98 bytes become 132
    // characters.
    const QByteArray base64 =
        QByteArray(reinterpret_cast<const char*>(payload.data()), static_cast<qsizetype>(payload.size())).toBase64();
    std::string out(formatTag);
    out += "\nalg=";
    out += kAlgorithm;
    out += "\ncreatedAt=";
    // The format has no zone or offset, so the header shows the wall-clock time of createdAt as
    // passed in.
    out += createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    out += "\n\n-----BEGIN ENCRYPTED LOG-----\n";
    out += base64.toStdString();
    out += "\n-----END ENCRYPTED LOG-----";
    return out;
}

}  // namespace tessarin
