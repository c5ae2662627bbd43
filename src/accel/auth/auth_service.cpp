/*
 * Keeps the login in memory and mirrors it to an AuthStore. loadAuthFromLocal fills the memory
 * from that store, moving over plain copies found in the shared preferences; saveAuth, logout and
 * clearStored change memory first and storage second. The getters read memory alone, so they
 * answer "not logged in" until a load or save has run. Storage failures in load, save and logout
 * are written to the console, while clearStored reports them through its future.
 */
#include "accel/auth/auth_service.h"

#include "accel/api/console_line.h"
#include "accel/auth/auth_store.h"
#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/shared_preferences.h"

#include <QCoreApplication>
#include <QList>
#include <QPromise>

#include <algorithm>
#include <array>
#include <exception>

namespace tessarin {
namespace {

constexpr const char* kTokenEntry = "auth_token";
constexpr const char* kAuthDataEntry = "auth_data";
constexpr const char* kUserInfoKey = "user_info";

struct Memory {
    std::optional<std::string> token;
    std::optional<std::string> authData;
    std::shared_ptr<AuthStore> store;
};

Memory& memory() {
    static Memory m;
    return m;
}

AuthStore& store() {
    auto& m = memory();
    // Opened on first use, after the home directory has been ensured, unless installStore has
    // already supplied one. A failure to open throws to the caller, which is why callers use the
    // store inside a try block.
    if (!m.store) {
        appPath().ensureHomeDir();
        m.store = openAuthStore(appPath().homeDirPath());
    }
    return *m.store;
}


void removeEntries() {
    store().apply({{kTokenEntry, std::nullopt}, {kAuthDataEntry, std::nullopt}});
}

// Removes "user_info" from the settings store; `strict` passes failures on.
QFuture<void> removeUserInfo(bool strict) {
    // The continuation itself returns a future, and unwrap flattens the two, so the result
    // finishes after the removal and not when the preferences become available.
    return sharedPreferences().then(QCoreApplication::instance(),
                                    [strict](std::shared_ptr<SharedPreferences> prefs) -> QFuture<void> {
                                        if (!prefs) {
                                            if (strict) throw std::runtime_error("the settings store is not open");
                                            return QtFuture::makeReadyFuture();
                                        }
                                        return prefs->remove(kUserInfoKey).then([strict](bool written) {
                                            if (!written && strict)
                                                throw std::runtime_error("the settings store could not be written");
                                        });
                                    }).unwrap();
}

}  // namespace

std::optional<std::string> AuthService::token() { return memory().token; }
std::optional<std::string> AuthService::authData() { return memory().authData; }
// Auth data alone decides this; a missing token does not count as logged out.
bool AuthService::isLoggedIn() { return memory().authData && !memory().authData->empty(); }

bool AuthService::isUsableCredential(std::string_view value) {
    return !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused as control characters, along with any UTF-8 text.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

void AuthService::saveAuth(std::optional<std::string> authData, std::optional<std::string> token) {
    auto& m = memory();
    // Memory is set before the write, so a failed write still leaves the user signed in for this
    // run.
    m.authData = std::move(authData);
    m.token = std::move(token);
    try {
        store().apply({{kTokenEntry, m.token}, {kAuthDataEntry, m.authData}});
    } catch (...) {
        consoleLine("[AuthService] 保存认证信息失败: " + ErrorSink::describe(std::current_exception()));
    }
}

QFuture<void> AuthService::loadAuthFromLocal() {
    return sharedPreferences().then(QCoreApplication::instance(), [](std::shared_ptr<SharedPreferences> prefs) -> QFuture<void> {
        // Declared outside the try block, so removals already started are still waited for when a
        // later step throws.
        QList<QFuture<bool>> removals;
        auto& m = memory();
        try {
            std::array<std::optional<std::string>, 2> values;
            const std::array<const char*, 2> entries = {kTokenEntry, kAuthDataEntry};
            for (std::size_t i = 0; i < entries.size(); ++i) {
                values[i] = store().read(entries[i]);
                std::optional<std::string> legacy;
                try {
                    if (prefs) legacy = prefs->getString(entries[i]);
                } catch (const StoreError&) {
                    // The key still exists in this case, so the unreadable value is removed
                    // further down without being moved.
                    legacy.reset();  // not a text: nothing an earlier version wrote
                }
                if (!prefs || !prefs->containsKey(entries[i])) continue;
                // Moved first, then removed: a failed write keeps the old copy.
                if (!values[i] && legacy) {
                    // If this throws, the removal below is not reached and the plain copy is there
                    // for the next load.
                    store().apply({{entries[i], legacy}});
                    values[i] = legacy;
                }
                // The protected copy wins; a plain one must not linger.
                removals.append(prefs->remove(entries[i]));
            }
            // Written by a version that took any answer: auth data that
            // would go out as a broken header is no login, and a token of
            // that kind is not kept either.
            const bool usable = values[1] && isUsableCredential(*values[1]);
            if ((values[1] && !usable) || (values[0] && !isUsableCredential(*values[0])))
                consoleLine("[AuthService] 加载认证信息失败: the stored login is not usable");
            // Both values stand or fall together: a bad token also discards good auth data, though
            // a missing token is accepted. This clears the loaded values, not the entries in the
            // store.
            if (!usable || (values[0] && !isUsableCredential(*values[0]))) values = {};
            m.token = values[0];
            m.authData = values[1];
        } catch (...) {
            // Memory is assigned at the end of the try block, so after a failure in the steps
            // before that it keeps what it held.
            consoleLine("[AuthService] 加载认证信息失败: " + ErrorSink::describe(std::current_exception()));
        }
        if (removals.isEmpty()) return QtFuture::makeReadyFuture();
        // Done once the settings file no longer holds them.
        return QtFuture::whenAll(removals.begin(), removals.end()).then([](const QList<QFuture<bool>>&) {});
    }).unwrap();
}

QFuture<void> AuthService::logout() {
    auto& m = memory();
    // Cleared before any storage work, so isLoggedIn is false as soon as this returns, even if a
    // removal fails.
    m.token.reset();
    m.authData.reset();
    try {
        removeEntries();
    } catch (...) {
        consoleLine("[AuthService] 清除认证信息失败: " + ErrorSink::describe(std::current_exception()));
    }
    return removeUserInfo(false).onFailed([](const std::exception& error) {
        consoleLine(std::string("[AuthService] 清除认证信息失败: ") + error.what());
    });
}

QFuture<void> AuthService::clearStored() {
    auto& m = memory();
    m.token.reset();
    m.authData.reset();
    try {
        removeEntries();
    } catch (...) {
        consoleLine("[AuthService] 清除认证信息失败: " + ErrorSink::describe(std::current_exception()));
        // Returns before "user_info" is touched, so a caller that sees this failure should expect
        // that entry to be still there.
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return removeUserInfo(true);
}

// Passing null makes the next use open the default store again.
void AuthService::installStore(std::shared_ptr<AuthStore> store) { memory().store = std::move(store); }

// Leaves the store and its entries alone, so a following load reads them back as after a restart.
void AuthService::resetMemoryForTest() {
    memory().token.reset();
    memory().authData.reset();
}

}  // namespace tessarin
