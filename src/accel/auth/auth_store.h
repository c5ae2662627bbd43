#pragma once

// Where the panel login rests between runs: the system keychain when one
// answers, else an owner-only file in the home with both values sealed.

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessarin {

class SecretStore;

class AuthStore {
public:
    // Entry name -> value; none removes the entry.
    using Changes = std::map<std::string, std::optional<std::string>>;
    virtual ~AuthStore() = default;
    // None when the entry is absent. Throws when the store cannot be read.
    [[nodiscard]] virtual std::optional<std::string> read(const std::string& entry) = 0;
    // Applies all changes, or throws.
    virtual void apply(const Changes& changes) = 0;
};

// The system keychain through QtKeychain; every job waits at most `limit`.
class KeychainAuthStore final : public AuthStore {
public:
    explicit KeychainAuthStore(std::chrono::milliseconds limit);
    std::optional<std::string> read(const std::string& entry) override;
    void apply(const Changes& changes) override;
    // True when the keychain answers a read within the limit.
    [[nodiscard]] bool answers();

private:
    std::chrono::milliseconds limit_;
};

// One JSON file of sealed values, written whole by a rename (0600).
class SealedFileAuthStore final : public AuthStore {
public:
    // `secrets` null: the process-wide secret store.
    SealedFileAuthStore(QString path, SecretStore* secrets = nullptr);
    std::optional<std::string> read(const std::string& entry) override;
    void apply(const Changes& changes) override;
    [[nodiscard]] const QString& path() const { return path_; }
    static QString fileName() { return QStringLiteral("auth_store.json"); }

private:
    SecretStore& secrets() const;
    QString path_;
    SecretStore* secrets_;
};

// The keychain where one is reachable and answers in time, else the sealed
// file in the home.
[[nodiscard]] std::unique_ptr<AuthStore> openAuthStore(const QString& homeDir,
                                                       std::chrono::milliseconds keychainLimit = std::chrono::seconds(3));

}  // namespace tessarin
