/*
 * Deciphers Base64 texts made of an ephemeral curve point, an IV and CBC blocks. decrypt cuts the
 * decoded bytes by offset, openBlocks turns the private scalar and the point into an AES key and
 * deciphers with it, and decrypt then strips the padding and tests the UTF-8. The helpers report
 * failure by throwing EccCipherError with a message naming the failed step. prepare sends a fixed
 * block through the same openBlocks, so it warms up the path that decrypt takes later. The key is
 * kept as Base64 text and decoded anew in each decrypt.
 */
#include "accel/security/ecc_cipher.h"

#include "common/openssl_handles.h"

#include "common/deployment.h"

#include <QByteArray>
#include <QStringDecoder>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <memory>

namespace tessarin {
namespace {

// An uncompressed point is a tag byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
constexpr int kPointBytes = 65;
constexpr int kIvBytes = 16;
constexpr int kBlock = 16;
constexpr int kScalarBytes = 32;
constexpr const char* kCurve = "secp256k1";

using ossl::Pkey;
using Ctx = ossl::PkeyCtx;

// Trimmed first because the strict decoding option would refuse a trailing newline. An empty text
// decodes to an empty array without an error, so callers rely on their own length checks.
QByteArray fromBase64(std::string_view text, const char* what) {
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw EccCipherError(std::string(what) + " is not valid Base64");
    return *decoded;
}

// `selection` tells OpenSSL which key parts `params` carries, and `what` becomes the message of a
// failure. The const_cast only meets the signature.
Pkey fromData(const OSSL_PARAM* params, int selection, const char* what) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, selection, const_cast<OSSL_PARAM*>(params)) <= 0)
        throw EccCipherError(what);
    return Pkey(raw);
}

// From the 32-byte big-endian scalar.
Pkey privateKey(const QByteArray& bytes) {
    // BN_bin2bn below reads 32 bytes whatever the array holds, so a shorter key has to stop here.
    if (bytes.size() != kScalarBytes) throw EccCipherError("the configuration key is not 32 bytes");
    ossl::Bn d(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), kScalarBytes, nullptr));
    ossl::ParamBld build(OSSL_PARAM_BLD_new());
    // The type "EC" names no curve, so the group goes in beside the scalar. No public half is
    // given: the key agreement uses this side's scalar and the peer's point.
    if (!d || !build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurve, 0) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))
        throw EccCipherError("the configuration key is invalid");
    // The builder keeps a pointer to `d` and reads its value only in this call, so `d` has to live
    // until then.
    ossl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    if (!params) throw EccCipherError("the configuration key is invalid");
    return fromData(params.get(), EVP_PKEY_KEYPAIR, "the configuration key is invalid");
}

Pkey peerPoint(const QByteArray& point) {
    // Takes the uncompressed form alone; a compressed point, tagged 0x02 or 0x03, is refused. The
    // array must not be empty, which decrypt ensures by passing 65 bytes.
    if (static_cast<unsigned char>(point[0]) != 0x04) throw EccCipherError("invalid ephemeral public key");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(kCurve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.constData()),
                                          static_cast<size_t>(point.size())),
        OSSL_PARAM_construct_end()};
    // A point off the curve fails here; the key agreement checks the rest.
    return fromData(params, EVP_PKEY_PUBLIC_KEY, "invalid ephemeral public key");
}

QByteArray sharedX(EVP_PKEY* own, EVP_PKEY* peer) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0) throw EccCipherError("key agreement failed");
    // The peer's public key is checked in full (EVP_PKEY_public_check) before
    // it is used.
    if (EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 1) <= 0) throw EccCipherError("invalid ephemeral public key");
    // The first derive call, with no buffer, reports the space needed; the second fills it. More
    // than 32 bytes is refused because the zero padding below counts on at most that many.
    size_t size = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &size) <= 0 || size > kScalarBytes)
        throw EccCipherError("key agreement failed");
    QByteArray x(static_cast<qsizetype>(size), '\0');
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(x.data()), &size) <= 0)
        throw EccCipherError("key agreement failed");
    // `size` now holds the count really written. For 31 bytes, 32 - 31 = 1 zero goes in front;
    // without it SHA-256 would hash a different input and give a different AES key.
    x.truncate(static_cast<qsizetype>(size));
    // Exactly 32 bytes, leading zeros kept.
    return QByteArray(kScalarBytes - x.size(), '\0') + x;
}

// AES-256-CBC blocks under SHA-256 of the x coordinate that `scalar` shares
// with `point`, deciphered with their padding left on.
QByteArray openBlocks(const QByteArray& scalar, const QByteArray& point, const QByteArray& iv, const QByteArray& body) {
    const Pkey own = privateKey(scalar);
    const Pkey peer = peerPoint(point);
    const QByteArray x = sharedX(own.get(), peer.get());
    // The 32-byte digest is exactly the key length of AES-256, so it is used whole.
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(x.constData()), static_cast<size_t>(x.size()), key);

    ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // With padding off, whole blocks decipher to as many bytes as went in, so the body's size is
    // enough.
    QByteArray plain(body.size(), '\0');
    int written = 0;
    if (!ctx ||
        EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), key, reinterpret_cast<const unsigned char*>(iv.constData()),
                            nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          reinterpret_cast<const unsigned char*>(body.constData()), static_cast<int>(body.size())) != 1)
        throw EccCipherError("decryption failed");
    // With padding off, the final step fails if a partial block is left over; decrypt has ruled
    // that out by its length check.
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &tail) != 1)
        throw EccCipherError("decryption failed");
    plain.truncate(written + tail);
    return plain;
}

}  // namespace

EccCipher::EccCipher(std::string privateKey) : privateKey_(std::move(privateKey)) {}

std::string EccCipher::decrypt(std::string_view text) const {
    const QByteArray data = fromBase64(text, "the enciphered text");
    // The least is 65 + 16 + 16 = 97 bytes. This also guarantees one deciphered block, so reading
    // the last byte further down never meets an empty array.
    if (data.size() < kPointBytes + kIvBytes + kBlock) throw EccCipherError("密文长度不足");
    // Offsets in the decoded data: point 0 to 64, IV 65 to 80, blocks from 81 on.
    const QByteArray iv = data.mid(kPointBytes, kIvBytes);
    const QByteArray body = data.mid(kPointBytes + kIvBytes);
    if (body.size() % kBlock != 0) throw EccCipherError("the ciphertext is not a whole number of blocks");

    // The key is decoded only after the text has passed its length checks, so a bad key shows up
    // here and not in the constructor.
    QByteArray plain = openBlocks(fromBase64(privateKey_, "the configuration key"), data.left(kPointBytes), iv, body);

    // Only the count byte is read; the other padding bytes are not compared.
    const int pad = static_cast<unsigned char>(plain.back());
    // A last byte of 5 drops five bytes and 16 drops a whole block; 0 or 17 is refused. The upper
    // bound also keeps the chop within the last block.
    if (pad < 1 || pad > kBlock) throw EccCipherError("填充无效");
    plain.chop(pad);

    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString checked = utf8.decode(plain);  // decoding happens on conversion
    (void)checked;
    if (utf8.hasError()) throw EccCipherError("the deciphered text is not valid UTF-8");
    // The deciphered bytes are returned as they are; the decoded string served only for the check.
    return plain.toStdString();
}

void EccCipher::prepare() {
    // One block opened with scalar 1 and the curve's generator: the first
    // decryption in a process sets up the curve and fetches every method it
    // uses, which costs twice what a later one does.
    static const char kGenerator[] =
        "\x04\x79\xbe\x66\x7e\xf9\xdc\xbb\xac\x55\xa0\x62\x95\xce\x87\x0b\x07\x02\x9b\xfc\xdb\x2d\xce\x28\xd9"
        "\x59\xf2\x81\x5b\x16\xf8\x17\x98\x48\x3a\xda\x77\x26\xa3\xc4\x65\x5d\xa4\xfb\xfc\x0e\x11\x08\xa8\xfd"
        "\x17\xb4\x48\xa6\x85\x54\x19\x9c\x47\xd0\x8f\xfb\x10\xd4\xb8";
    // The extra byte is the literal's terminating zero, which the call below leaves out.
    static_assert(sizeof(kGenerator) == kPointBytes + 1);
    try {
        QByteArray one(kScalarBytes, '\0');
        // The scalar is big-endian, so the last byte is the lowest and the array reads as 1. That
        // is a valid scalar and the generator lies on the curve, so the run gets through the peer
        // check to the cipher.
        one[kScalarBytes - 1] = 1;
        (void)openBlocks(one, QByteArray(kGenerator, kPointBytes), QByteArray(kIvBytes, '\0'), QByteArray(kBlock, '\0'));
    } catch (const EccCipherError&) {
        // A warm-up only: the decryption itself reports what fails.
    }
}

// Builds a cipher for this one call, so the deployment's key is read each time and a bad one
// throws from here.
std::string EccCipher::decryptWithDeploymentKey(std::string_view text) {
    return EccCipher(deployment().appConfigPrivateKey).decrypt(text);
}

}  // namespace tessarin
