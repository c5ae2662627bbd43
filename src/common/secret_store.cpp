/*
 * Seals short texts under one 256-bit key and decides where that key comes from. Opening a store
 * first looks at the key file, then asks the keychain within a time limit, and only makes a new
 * key when neither yields one. Sealing uses the chosen key; unsealing tries it first and then the
 * older keys, with the authentication tag telling which one fits. The process-wide store sits
 * behind a mutex that is released while a store is being opened, because the keychain wait runs a
 * nested event loop.
 */
#include "common/secret_store.h"

#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/file_ops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <mutex>

namespace tessarin {
namespace {

constexpr std::string_view kPrefix = "sealed:v1:";
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
// Sealed bytes are nonce, then ciphertext, then tag, so sealing adds 28 bytes. A 5-byte text
// becomes 33 bytes, 44 Base64 characters, and 54 characters with the prefix.
constexpr int kTagSize = 16;
const QString kKeychainService = QStringLiteral("Tessarin");
const QString kKeychainEntry = QStringLiteral("settings-key");

QByteArray randomBytes(int size) {
    QByteArray out(size, '\0');
    // A failure must throw: the buffer starts as zeros, and returning it would give a predictable
    // key or a repeated nonce.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), size) != 1) {
        throw FileError("the secure random source failed");
    }
    return out;
}

// Frees the OpenSSL context on each way out of a function. Allocation can fail, so users test ctx
// before the first EVP call; freeing null does nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};


class SystemKeychain final : public KeychainAccess {
public:
    Answer read(std::chrono::milliseconds limit) override {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
        // The job deletes itself after it finishes, so nothing here frees it, not even when the
        // wait is given up first.
        job->setAutoDelete(true);
        job->setKey(kKeychainEntry);
        // A time-out gives the default status, unavailable, and not notFound. open() would answer
        // notFound by writing a new key, possibly over an entry that was merely slow to arrive.
        if (!runKeychainJobBounded(job, limit)) return {};
        if (job->error() == QKeychain::NoError) return {Status::found, job->binaryData()};
        if (job->error() == QKeychain::EntryNotFound) return {Status::notFound, {}};
        return {};
    }
    bool write(const QByteArray& key, std::chrono::milliseconds limit) override {
        auto* job = new QKeychain::WritePasswordJob(kKeychainService);
        job->setAutoDelete(true);
        job->setKey(kKeychainEntry);
        job->setBinaryData(key);
        return runKeychainJobBounded(job, limit) && job->error() == QKeychain::NoError;
    }
};

// Tells two failures apart: a file that cannot be opened throws, while one with unusable content
// gives nullopt. open() moves only the second kind aside, so a good key that is unreadable for the
// moment stays in place.
std::optional<QByteArray> readKeyFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError("cannot read the key file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    }
    // makeKeyFile() ends the text with a newline, which strict decoding would reject, hence the
    // trim. What is left must decode to exactly 32 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeySize) return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return decoded.decoded;
}

// Makes the key file without ever replacing one that appeared meanwhile: the
// key goes to an owner-only scratch file that is then renamed into place,
// which fails when the target exists; that key is used instead.
QByteArray makeKeyFile(const QString& path) {
    const QByteArray key = randomBytes(kKeySize);
    const QString scratch = path + QStringLiteral(".new-") + QString::fromLatin1(randomBytes(6).toHex());
    QFile file(scratch);
    // NewOnly refuses an existing scratch name, and the permissions are given at creation so the
    // key is not exposed in between. The flush brings out write errors before the file takes its
    // final name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(key.toBase64() + '\n') < 0 || !file.flush()) {
        file.remove();
        throw FileError("cannot create the key file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    }
    file.close();
    if (QFile::rename(scratch, path)) return key;
    QFile::remove(scratch);
    // When two starts race, the one whose rename fails takes over the other's key, so both seal
    // under the same one. If that file holds no usable key, this throws.
    if (auto existing = readKeyFile(path)) return *existing;
    throw FileError("cannot create the key file \"" + path.toStdString() + "\"");
}

}  // namespace

// Waits in a local event loop, so other events of this thread are still handled meanwhile and may
// call back into the program. A false result means only that no answer came in time; the job may
// still be running.
bool runKeychainJobBounded(QKeychain::Job* job, std::chrono::milliseconds limit) {
    QEventLoop loop;
    bool finished = false;
    // The loop is the connection's context object, so the connection ends with it. A job finishing
    // after a time-out therefore cannot reach the captured locals, which are gone by then.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(). Its quit() would then come before exec() and have no
    // effect, leaving the loop to run until the timer, so the flag is checked first.
    if (!finished) loop.exec();
    return finished;
}

bool SecretStore::keychainReachable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
#else
    return true;
#endif
}

std::unique_ptr<SecretStore> SecretStore::open(const Options& options) {
    if (options.homeDir.isEmpty()) throw FileError("no home folder for the key file");
    files::makeOwnerOnlyPath(options.homeDir);
    const QString keyPath = AppPath::join(options.homeDir, keyFileName());
    std::optional<QByteArray> fileKey;
    if (QFileInfo::exists(keyPath)) {
        fileKey = readKeyFile(keyPath);
        if (!fileKey) {
            diagnosticLog().event("Storage", "secret_key_damaged", LogLevel::warning);
            // Kept aside, not deleted: it may still be needed to recover the secrets.
            const auto aside =
                keyPath + QStringLiteral(".damaged-") + QString::number(QDateTime::currentSecsSinceEpoch());
            // The name has to be free from here on: makeKeyFile() never replaces an existing file,
            // so a damaged one left in place would block the new key.
            if (!QFile::rename(keyPath, aside)) throw FileError("cannot move the damaged key file aside");
        }
    }
    // Without an application object this is false, and the system keychain is then left out.
    const bool onMainThread = QCoreApplication::instance() &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
    std::shared_ptr<KeychainAccess> keychain = options.keychain;
    if (!keychain && onMainThread && keychainReachable()) keychain = std::make_shared<SystemKeychain>();
    if (options.tryKeychain && keychain) {
        // Asked even when a key file exists: the file may stem from a start
        // when the keychain was away, and the keychain's key is still the one
        // older secrets were sealed under.
        const auto answer = keychain->read(options.keychainLimit);
        // A key of another length is not used and its entry is not overwritten; control falls
        // through to the key file.
        if (answer.status == KeychainAccess::Status::found && answer.key.size() == kKeySize) {
            auto store = withKey(answer.key, KeyLocation::keychain);
            // New secrets are sealed under the keychain's key from now on. The file's key only
            // joins the list that reveal() tries afterwards, and the file itself stays.
            if (fileKey && *fileKey != answer.key) store->olderKeys_.push_back(*fileKey);
            return store;
        }
        // A new key is offered to the keychain only when no file key exists; otherwise the file's
        // key simply stays in use. If the write is not confirmed in time, this key is dropped and
        // a file key made instead. Should the entry turn up later after all, the next open() takes
        // it and keeps the file's key as an older one.
        if (answer.status == KeychainAccess::Status::notFound && !fileKey) {
            const QByteArray key = randomBytes(kKeySize);
            if (keychain->write(key, options.keychainLimit)) return withKey(key, KeyLocation::keychain);
        }
        if (answer.status != KeychainAccess::Status::notFound)
            diagnosticLog().event("Storage", "keychain_unavailable", LogLevel::info);
    }
    if (fileKey) return withKey(*fileKey, KeyLocation::file);
    return withKey(makeKeyFile(keyPath), KeyLocation::file);
}

std::unique_ptr<SecretStore> SecretStore::withKey(QByteArray key, KeyLocation location) {
    // OpenSSL reads 32 bytes from the bare key pointer without knowing its length, so a shorter
    // key would be read past its end.
    if (key.size() != kKeySize) throw std::invalid_argument("a secret key has 32 bytes");
    return std::unique_ptr<SecretStore>(new SecretStore(std::move(key), location));
}

bool SecretStore::isProtected(std::string_view stored) {
    return stored.starts_with(kPrefix);
}

std::string SecretStore::protect(std::string_view plain, std::string_view purpose) const {
    // A fresh nonce for each call is essential, since GCM breaks down when a nonce repeats under
    // one key. It also means that sealing the same text twice gives different results.
    const QByteArray nonce = randomBytes(kNonceSize);
    QByteArray sealed(kNonceSize + static_cast<int>(plain.size()) + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(nonce.begin(), nonce.end(), out);
    CipherContext c;
    int length = 0;
    // The order matters: cipher, nonce length, then key and nonce, then the purpose, then the
    // text. An update with a null output feeds the purpose in as authenticated data that is not
    // stored, so reveal() must be given the same purpose. The tag can be fetched only after the
    // final call.
    const bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                           out) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(purpose.data()),
                          static_cast<int>(purpose.size())) == 1 &&
        EVP_EncryptUpdate(c.ctx, out + kNonceSize, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
    if (!ok) throw std::runtime_error("sealing a secret failed");
    return std::string(kPrefix) + sealed.toBase64().toStdString();
}

std::optional<std::string> SecretStore::reveal(std::string_view stored, std::string_view purpose) const {
    if (!isProtected(stored)) return std::string(stored);
    // A wrong key fails the tag check instead of yielding garbage, which is what makes trying one
    // key after another work.
    if (auto plain = revealWith(key_, stored, purpose)) return plain;
    for (const auto& older : olderKeys_) {
        if (auto plain = revealWith(older, stored, purpose)) return plain;
    }
    return std::nullopt;
}

std::optional<std::string> SecretStore::revealWith(const QByteArray& key, std::string_view stored,
                                                   std::string_view purpose) const {
    // Needs a value that starts with the prefix; reveal() has checked that.
    stored.remove_prefix(kPrefix.size());
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(stored.data(), static_cast<qsizetype>(stored.size())), QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 28 bytes is an empty text. Anything shorter would make cipherSize negative; 33 bytes
    // give a cipherSize of 5 and a tag at offset 17.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const int cipherSize = static_cast<int>(decoded.decoded.size()) - kNonceSize - kTagSize;
    std::string plain(static_cast<std::size_t>(cipherSize), '\0');
    QByteArray tag(reinterpret_cast<const char*>(in + kNonceSize + cipherSize), kTagSize);
    CipherContext c;
    int length = 0;
    // Decryption fills plain before the tag has been compared, which happens in the final call.
    // The text may leave this function only when the whole chain has succeeded.
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), in) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(purpose.data()),
                          static_cast<int>(purpose.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, in + kNonceSize,
                          cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

namespace {
std::mutex storeMutex;
// Hold storeMutex while using the returned reference.
std::unique_ptr<SecretStore>& storeInstance() {
    static std::unique_ptr<SecretStore> store;
    return store;
}
}  // namespace

SecretStore& secretStore() {
    {
        std::lock_guard lock(storeMutex);
        if (auto& store = storeInstance()) return *store;
    }
    // Opened without the lock held: the keychain wait runs a nested event
    // loop, and whatever runs in it may ask for the store too.
    appPath().ensureHomeDir();
    auto opened = SecretStore::open({appPath().homeDirPath()});
    std::lock_guard lock(storeMutex);
    auto& store = storeInstance();
    // Two callers can both get here with a store of their own. The first one in is kept and the
    // other is dropped, so all callers share one instance.
    if (!store) store = std::move(opened);
    return *store;
}

// Replacing the store destroys the previous one, and references handed out by secretStore() end
// with it. Installing null makes the next secretStore() call open a store again.
void installSecretStore(std::unique_ptr<SecretStore> store) {
    std::lock_guard lock(storeMutex);
    storeInstance() = std::move(store);
}

}  // namespace tessarin
