/*
 * Ties OpenSSL objects to unique_ptr, so each is released when its handle goes out of scope. The
 * release function is a template argument of the deleter, which therefore holds no state.
 */
#pragma once

// Owning handles for OpenSSL objects, each freed by its own free function.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>

namespace tessarin::ossl {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        // unique_ptr skips its deleter for a null pointer, so an empty handle makes no call. Any
        // result is dropped, such as the int from BIO_free.
        Free(p);
    }
};

using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

}  // namespace tessarin::ossl
