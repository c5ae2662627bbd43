/*
 * Encrypts a text or ready-made blocks for the holder of a secp256k1 key. encrypt pads the text
 * and hands it to sealBlocks, which makes a throwaway key, derives a shared secret with the
 * recipient's point, hashes it into an AES-256 key and encrypts in CBC mode. The throwaway public
 * point and the iv travel in front of the ciphertext, so the recipient can derive the same key
 * from its private scalar. A failed key, derivation or cipher step ends in std::runtime_error.
 */
#include "ecc_sender.h"

#include "common/openssl_handles.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace tessarin::ecc_sender {
namespace {

using ossl::Pkey;

Pkey newKey() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1"));
    if (!key) throw std::runtime_error("secp256k1 key generation failed");
    return key;
}

// The buffer fits an uncompressed point exactly: one prefix byte and two 32-byte coordinates.
QByteArray point(EVP_PKEY* key) {
    unsigned char out[65];
    size_t size = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out, sizeof out, &size) != 1)
        throw std::runtime_error("no public point");
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
}

Pkey peer(const QByteArray& pointBytes) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    // The params point at the caller's bytes without copying them, so pointBytes has to live until
    // EVP_PKEY_fromdata returns.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("secp256k1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(pointBytes.constData()),
                                          static_cast<size_t>(pointBytes.size())),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    const bool ok = EVP_PKEY_fromdata_init(ctx) > 0 && EVP_PKEY_fromdata(ctx, &raw, EVP_PKEY_PUBLIC_KEY, params) > 0;
    // Freed before the result is tested, so the throw below does not leak the context.
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw std::runtime_error("bad recipient point");
    return Pkey(raw);
}

// ECDH gives the x coordinate of the common point, and both sides get the same one from their own
// private key and the other's public key.
QByteArray sharedX(EVP_PKEY* own, EVP_PKEY* other) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr);
    unsigned char x[32];
    size_t size = sizeof x;
    const bool ok = EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, other) > 0 &&
                    EVP_PKEY_derive(ctx, x, &size) > 0 && size == sizeof x;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw std::runtime_error("key agreement failed");
    return QByteArray(reinterpret_cast<const char*>(x), 32);
}

}  // namespace

KeyPair generateKeyPair() {
    const Pkey key = newKey();
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) throw std::runtime_error("no scalar");
    QByteArray scalar(32, '\0');
    // Pads on the left with zeros, so a scalar that needs only 31 bytes still fills 32.
    BN_bn2binpad(d, reinterpret_cast<unsigned char*>(scalar.data()), 32);
    BN_clear_free(d);
    return KeyPair{scalar.toBase64().toStdString(), point(key.get())};
}

std::string sealBlocks(const QByteArray& blocks, const QByteArray& recipientPoint,
                       const std::function<bool(const QByteArray&)>& acceptX) {
    const Pkey recipient = peer(recipientPoint);
    Pkey ephemeral = newKey();
    QByteArray x = sharedX(ephemeral.get(), recipient.get());
    // Without acceptX the first x is used. A condition such as a leading zero byte takes about 256
    // keys on average.
    while (acceptX && !acceptX(x)) {
        ephemeral = newKey();
        x = sharedX(ephemeral.get(), recipient.get());
    }
    unsigned char key[32];
    SHA256(reinterpret_cast<const unsigned char*>(x.constData()), 32, key);
    QByteArray iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QByteArray body(blocks.size(), '\0');
    int written = 0;
    int tail = 0;
    // Padding is off, so the output is as long as the input and a partial block fails: of 20
    // bytes, 16 are encrypted and the final call refuses the remaining 4.
    const bool ok =
        EVP_EncryptInit_ex2(ctx, EVP_aes_256_cbc(), key, reinterpret_cast<const unsigned char*>(iv.constData()),
                            nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(body.data()), &written,
                          reinterpret_cast<const unsigned char*>(blocks.constData()), static_cast<int>(blocks.size())) ==
            1 &&
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(body.data()) + written, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("encryption failed (blocks must be whole)");
    // For 32 bytes of blocks this is 65 + 16 + 32 = 113 bytes, or 152 base64 characters.
    return (point(ephemeral.get()) + iv + body).toBase64().toStdString();
}

std::string encrypt(std::string_view plaintext, const QByteArray& recipientPoint) {
    QByteArray padded(plaintext.data(), static_cast<qsizetype>(plaintext.size()));
    // Five bytes get 11 bytes of value 11. A text of 16 bytes gets a whole extra block, so there
    // is always padding to remove.
    const int pad = 16 - static_cast<int>(padded.size() % 16);
    padded.append(pad, static_cast<char>(pad));
    return sealBlocks(padded, recipientPoint);
}

}  // namespace tessarin::ecc_sender
