#pragma once

// The panel login: a token and the auth data sent as "Authorization", held
// in memory and kept in the protected store (keychain or sealed file),
// never in the settings store. UI thread only.

#include <QFuture>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

class AuthStore;

class AuthService final {
public:
    [[nodiscard]] static std::optional<std::string> token();
    [[nodiscard]] static std::optional<std::string> authData();
    [[nodiscard]] static bool isLoggedIn();
    // A token or auth data fit to keep and send: a text that is not empty
    // and holds no control character (it travels as a header value).
    [[nodiscard]] static bool isUsableCredential(std::string_view value);

    // Sets both values in memory, then replaces both stored entries together:
    // a value the answer lacks removes its entry, so a token never outlives
    // its login. A store error is logged; the memory keeps the values.
    static void saveAuth(std::optional<std::string> authData, std::optional<std::string> token);
    // Reads both entries. A value an earlier version left in the settings
    // store is moved into the protected store, and the key removed. A stored
    // value that is no usable credential is not taken: no login.
    static QFuture<void> loadAuthFromLocal();
    // Forgets both values, removes the stored entries and "user_info".
    // Store errors are logged, never raised.
    static QFuture<void> logout();
    // The same, but a store that refuses fails the future (clear-all-data).
    static QFuture<void> clearStored();

    // The protected store; opened over the home on first use unless start-up
    // or a test installs one. Null drops it.
    static void installStore(std::shared_ptr<AuthStore> store);
    // Tests: forget the values in memory (the store is left alone).
    static void resetMemoryForTest();
};

}  // namespace tessarin
