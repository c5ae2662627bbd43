#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QKeychain {
class Job;
}

namespace tessarin {

// Runs a keychain job and waits for it at most `limit`; false on time-out.
bool runKeychainJobBounded(QKeychain::Job* job, std::chrono::milliseconds limit);

// The system keychain's one entry for the secret key; tests hand in their own.
class KeychainAccess {
public:
    enum class Status { found, notFound, unavailable };
    struct Answer {
        Status status = Status::unavailable;
        QByteArray key;
    };
    virtual ~KeychainAccess() = default;
    // Waits at most `limit`; a time-out is `unavailable`.
    virtual Answer read(std::chrono::milliseconds limit) = 0;
    virtual bool write(const QByteArray& key, std::chrono::milliseconds limit) = 0;
};

// Keeps small secrets (the WebDAV password) out of the settings document in
// plain text: each is sealed with AES-256-GCM under one 256-bit key. The key
// lives in the system keychain where a keychain service answers, else in an
// owner-only key file in the home. The sealed text names its format, so a
// plain value from an older document is still recognised as plain.
class SecretStore final {
public:
    enum class KeyLocation { keychain, file };

    struct Options {
        QString homeDir;
        bool tryKeychain = true;
        // The longest wait for the keychain service before the file is used.
        std::chrono::milliseconds keychainLimit{3000};
        // The keychain to ask; the system's when null.
        std::shared_ptr<KeychainAccess> keychain;
    };

    // Finds or makes the key. Asks the keychain first (only on the thread that
    // owns the application object, and only where a session bus is set, unless
    // a keychain is handed in), bounded by keychainLimit: its key wins, and a
    // key file left from a start without the keychain still opens what was
    // sealed under it. Without a keychain key an existing key file is used,
    // else a new key goes to the keychain or, failing that, to a new key file.
    // Throws FileError when no key can be had.
    [[nodiscard]] static std::unique_ptr<SecretStore> open(const Options& options);
    // A store over a given key (32 bytes), for tests and tools.
    [[nodiscard]] static std::unique_ptr<SecretStore> withKey(QByteArray key, KeyLocation location = KeyLocation::file);

    // True only when asking the keychain cannot block: a session bus exists
    // on Linux (other platforms always have their credential store).
    [[nodiscard]] static bool keychainReachable();
    static QString keyFileName() { return QStringLiteral("secret.key"); }

    [[nodiscard]] KeyLocation location() const { return location_; }

    // "sealed:v1:" and Base64 of nonce, ciphertext and tag. The purpose is
    // bound in, so a sealed value cannot be moved to another field.
    [[nodiscard]] std::string protect(std::string_view plain, std::string_view purpose) const;
    // The plain text of a sealed value (none when it was sealed under another
    // key or altered); a value that is not sealed is returned as it is.
    [[nodiscard]] std::optional<std::string> reveal(std::string_view stored, std::string_view purpose) const;
    [[nodiscard]] static bool isProtected(std::string_view stored);

private:
    SecretStore(QByteArray key, KeyLocation location) : key_(std::move(key)), location_(location) {}
    [[nodiscard]] std::optional<std::string> revealWith(const QByteArray& key, std::string_view stored,
                                                        std::string_view purpose) const;

    QByteArray key_;
    std::vector<QByteArray> olderKeys_;  // only opened with, never sealed with
    KeyLocation location_;
};

// The process-wide store; opened over the home on first use unless start-up
// (which should open it early, on the main thread) or a test installs one.
SecretStore& secretStore();
void installSecretStore(std::unique_ptr<SecretStore> store);

}  // namespace tessarin
