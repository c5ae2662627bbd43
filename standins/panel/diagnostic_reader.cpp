/*
 * Creates P-256 key pairs and decrypts exports that were encrypted to their public point. Opening
 * splits the Base64 payload, agrees on a secret between the stored private key and the sender's
 * point, turns it into an AES key with HKDF-SHA256 and decrypts with AES-256-GCM. The format tag
 * is used three times: as the expected first line, as the HKDF salt and within the authenticated
 * data. A failure to open gives an empty optional, while failed key generation throws.
 */
#include "diagnostic_reader.h"

#include "common/openssl_handles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace tessarin::panel {
namespace {

using Key = ossl::Pkey;

// The BIO reads straight from the string's memory without copying, so the string must outlive it.
// Text that does not parse gives an empty Key.
Key readKey(const std::string& pem) {
    ossl::Bio bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string publicOf(EVP_PKEY* key) {
    // An uncompressed P-256 point takes 65 bytes: one marker byte and two coordinates of 32. That
    // makes 88 Base64 characters.
    unsigned char point[65];
    size_t size = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &size) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(point), qsizetype(size)).toBase64().toStdString();
}

Key peerPoint(const QByteArray& point) {
    ossl::PkeyCtx build(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // The parameters point into the caller's bytes, which must stay alive until
    // EVP_PKEY_fromdata() returns. The const_casts are there because OSSL_PARAM has no const
    // pointers; the data is only read.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.constData()),
                                          size_t(point.size())),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw = nullptr;
    if (!build || EVP_PKEY_fromdata_init(build.get()) <= 0 ||
        EVP_PKEY_fromdata(build.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return {};
    return Key(raw);
}

}  // namespace

DiagnosticKeyPair generateDiagnosticKeyPair() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ossl::Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the PEM text holds the private key unencrypted.
    if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot make the diagnostic key pair");
    // The pointer refers to the BIO's own buffer, so the bytes are copied into a string before the
    // BIO is freed.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return {std::string(data, size_t(size)), publicOf(key.get())};
}

std::string diagnosticPublicBase64(const std::string& privatePem) {
    Key key = readKey(privatePem);
    return key ? publicOf(key.get()) : std::string();
}

std::optional<std::string> openDiagnosticExport(std::string_view armoured, const std::string& privatePem,
                                                std::string_view formatTag) {
    const QStringList lines = QString::fromUtf8(armoured.data(), qsizetype(armoured.size())).split(QLatin1Char('\n'));
    const int begin = int(lines.indexOf(QStringLiteral("-----BEGIN ENCRYPTED LOG-----")));
    if (lines.isEmpty() || lines.first().trimmed() != QString::fromUtf8(formatTag.data(), qsizetype(formatTag.size())) ||
        begin < 0 || begin + 1 >= lines.size())
        return std::nullopt;
    // The payload is one line: a 65-byte point, a 12-byte nonce, the ciphertext and a 16-byte tag.
    // The fixed parts add up to 93, so that length means an empty body. With 100 bytes, the body
    // is the 7 bytes from offset 77 and the tag starts at 84.
    const QByteArray payload = QByteArray::fromBase64(lines[begin + 1].trimmed().toLatin1());
    if (payload.size() < 93) return std::nullopt;
    const QByteArray point = payload.left(65), nonce = payload.mid(65, 12);
    const QByteArray body = payload.mid(77, payload.size() - 93), mac = payload.right(16);

    Key own = readKey(privatePem);
    Key peer = peerPoint(point);
    if (!own || !peer) return std::nullopt;
    unsigned char x[32];
    // Goes in as the buffer's size and comes back as the secret's length, which is 32 for P-256.
    size_t xSize = sizeof x;
    ossl::PkeyCtx derive(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    if (!derive || EVP_PKEY_derive_init(derive.get()) <= 0 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) <= 0 ||
        EVP_PKEY_derive(derive.get(), x, &xSize) <= 0 || xSize != 32)
        return std::nullopt;

    unsigned char aesKey[32];
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    std::string salt(formatTag);
    // Salt, info and digest must equal the sender's, or the derived key differs and the tag check
    // fails. The 14 is the length of "diagnostic-log" without its terminating zero.
    OSSL_PARAM kp[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, x, 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>("diagnostic-log"), 14),
        OSSL_PARAM_construct_end()};
    const bool keyed = kctx && EVP_KDF_derive(kctx, aesKey, 32, kp) > 0;
    // Both are freed before the result is looked at, so no return path leaks them. The free
    // functions accept null.
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    if (!keyed) return std::nullopt;

    const std::string aad = salt + "|ECIES-P256-AES-256-GCM-HKDF-SHA256";
    ossl::CipherCtx c(EVP_CIPHER_CTX_new());
    std::string plain(size_t(body.size()), '\0');
    int len = 0, total = 0;
    // The 12-byte nonce is GCM's default length, so no length has to be set. Passing a null output
    // feeds the authenticated data, which must come before the ciphertext.
    bool ok = c && EVP_DecryptInit_ex2(c.get(), EVP_aes_256_gcm(), aesKey,
                                       reinterpret_cast<const unsigned char*>(nonce.data()), nullptr) == 1 &&
              EVP_DecryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                int(aad.size())) == 1;
    if (ok && !body.isEmpty()) {
        ok = EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                               reinterpret_cast<const unsigned char*>(body.data()), int(body.size())) == 1;
        total = len;
    }
    // The expected tag must be set before the final call, which compares it and adds no bytes in
    // GCM. Until that succeeds, the text in plain is unverified and must not leave this function.
    ok = ok && EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(mac.data())) == 1 &&
         EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace tessarin::panel
