/*
 * Tests global hot keys against a real X server. Xvfb supplies a private display, the platform
 * under test registers its combinations there, and Keyboard, a separate X client, presses the
 * keys. A press therefore goes through the server and comes back to the platform as an event,
 * which the test waits for. The second test covers sessions where no X server can be used and
 * expects registration to succeed quietly, with one logged reason.
 */
#include "platform/hot_key_platform.h"

#include "support/test_support.h"

#include <QStandardPaths>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// These usage values go to the platform, while the keyboard taps the X keysyms XK_w and XK_q. A
// test passes only if both lead to the same key.
constexpr std::uint32_t kKeyW = 0x7001A;
constexpr std::uint32_t kKeyQ = 0x70014;

// An Xvfb server of the test's own on a display it picks itself.
class Xvfb {
public:
    // Leaves display_ empty if the program is not found, the pipe cannot be made or the server
    // ends before reporting a display; the test reads that as a reason to skip.
    Xvfb() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The child inherits the pipe's write end across exec, and -displayfd makes the server
            // write its display number there once it has chosen one.
            const std::string fd = std::to_string(fds[1]);
            const QByteArray path = program.toLocal8Bit();
            execl(path.constData(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "320x240x24", static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit() leaves without running the exit handlers copied
            // from the test process.
            _exit(127);
        }
        // The parent has to close its copy of the write end. With it open, the read loop would
        // never see the end of the pipe if the server died without writing, and the test would
        // hang.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // The server writes only the number, so 99 becomes the display name :99.
        if (!number.empty()) display_ = QStringLiteral(":") + QString::fromStdString(number);
    }
    ~Xvfb() {
        // The check matters because pid_ starts as -1, and kill() with -1 signals every process
        // the user may signal. It also skips the 0 that fork() returns in the child.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and wait for the same process a second time.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    [[nodiscard]] const QString& display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// A second client that presses keys through XTest, as a user would.
class Keyboard {
public:
    explicit Keyboard(const QString& display) {
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~Keyboard() {
        // The symbol table was made from the connection, so it is freed while the connection is
        // still open.
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Presses in the given order and releases in reverse, so modifiers are held around the key:
    // {XK_Control_L, XK_w} sends Ctrl down, W down, W up, Ctrl up.
    void tap(std::initializer_list<xcb_keysym_t> keysyms) {
        std::vector<xcb_keycode_t> codes;
        for (auto keysym : keysyms) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols_, keysym);
            // The library returns an allocated list of keycodes, or null if no key carries the
            // symbol. The first one is used, and 0 marks a missing key.
            codes.push_back(found ? found[0] : 0);
            std::free(found);
        }
        for (auto code : codes) xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root_, 0, 0, 0);
        }
        // A round trip, so the server has handled the presses.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // The server's current modifier state.
    std::uint16_t modifierState() {
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }
    // Holds Ctrl+key for this client, as another program would.
    bool grab(xcb_keysym_t keysym) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t code = found ? found[0] : 0;
        std::free(found);
        // A grab applies to one exact modifier state, here Ctrl with no lock key. X lets one
        // client hold a given key and state, so this is enough to make another client's request
        // for it fail. The checked form lets the next line wait for the server's verdict.
        auto cookie = xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL, code, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
};

QFuture<void> registered(HotKeyPlatform& platform, std::uint32_t usage, std::vector<KeyboardModifier> modifiers,
                         std::function<void()> onKeyDown) {
    return platform.registerHotKey({QStringLiteral("id"), usage, std::move(modifiers)}, std::move(onKeyDown));
}

// Blocks until the future is done. Only HotKeyError counts as a failed registration; another
// exception passes through and fails the test.
bool failed(QFuture<void> future) {
    try {
        future.waitForFinished();
        return false;
    } catch (const HotKeyError&) {
        return true;
    }
}

TEST(HotKeyX11Test, AGrabFiresWithNumLockOnAndARefusedOneFailsAlone) {
    Xvfb server;
    if (server.display().isEmpty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    auto platform = createHotKeyPlatform(server.display());
    Keyboard keyboard(server.display());

    int fired = 0;
    ASSERT_FALSE(failed(registered(*platform, kKeyW, {KeyboardModifier::control}, [&] { ++fired; })));

    // NumLock stays on after the tap and adds its modifier bit to later key presses. A grab for
    // Ctrl alone would not match Ctrl with NumLock, so the taps below also show that the lock
    // state is allowed for.
    keyboard.tap({XK_Num_Lock});
    ASSERT_NE(keyboard.modifierState() & XCB_MOD_MASK_2, 0) << "NumLock did not lock";
    keyboard.tap({XK_Control_L, XK_w});
    ASSERT_TRUE(test::waitUntil([&] { return fired == 1; }));

    // W alone is not the combination.
    keyboard.tap({XK_w});
    keyboard.tap({XK_Control_L, XK_w});
    ASSERT_TRUE(test::waitUntil([&] { return fired == 2; }));

    // Ctrl+Q is held by another client: only that binding fails.
    ASSERT_TRUE(keyboard.grab(XK_q));
    EXPECT_TRUE(failed(registered(*platform, kKeyQ, {KeyboardModifier::control}, [] {})));
    // Fn never reaches X: skipped, not failed.
    EXPECT_FALSE(failed(registered(*platform, kKeyQ, {KeyboardModifier::fn}, [] {})));

    // Unregistered, the combination no longer fires.
    ASSERT_FALSE(failed(platform->unregisterAll()));
    keyboard.tap({XK_Control_L, XK_w});
    keyboard.tap({XK_Control_L, XK_Shift_L, XK_w});
    int after = 0;
    ASSERT_FALSE(failed(registered(*platform, kKeyW, {KeyboardModifier::control, KeyboardModifier::shift},
                                   [&] { ++after; })));
    keyboard.tap({XK_Control_L, XK_Shift_L, XK_w});
    ASSERT_TRUE(test::waitUntil([&] { return after == 1; }));
    // Checked last on purpose: W alone, or either tap made after unregisterAll(), would have
    // raised the count above 2 if it had fired.
    EXPECT_EQ(fired, 2);
}

TEST(HotKeyX11Test, WithoutAnXServerNothingIsRegisteredAndOneWarningSaysWhy) {
    struct Case {
        const char* name;
        QByteArray sessionType;
        QString display;
        const char* reason;
    };
    // Each row gives the session type, the display asked for and the words expected in the log.
    // Wayland is recognised from the session type, with no display named.
    const std::vector<Case> cases = {
        {"a Wayland session", "wayland", QString(), "Wayland does not let applications grab keys"},
        {"a display nobody serves", "x11", QStringLiteral(":4093"), "no X server answers"},
    };
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    for (const auto& c : cases) {
        qputenv("XDG_SESSION_TYPE", c.sessionType);
        // Created before the platform, so a warning logged during creation is caught too, and anew
        // for each row, so the count starts from nothing.
        test::LogCapture logs;
        auto platform = createHotKeyPlatform(c.display);
        int fired = 0;
        EXPECT_FALSE(failed(registered(*platform, kKeyW, {KeyboardModifier::control}, [&] { ++fired; }))) << c.name;
        EXPECT_FALSE(failed(registered(*platform, kKeyQ, {KeyboardModifier::alt}, [&] { ++fired; }))) << c.name;
        EXPECT_FALSE(failed(platform->unregisterAll())) << c.name;
        int warnings = 0;
        // Adds one for each line that contains the reason. Two registrations and one
        // unregistration must still give a single warning.
        for (const auto& line : logs.lines()) warnings += line.find(c.reason) != std::string::npos;
        EXPECT_EQ(warnings, 1) << c.name;
    }
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so the old state is restored exactly.
    if (sessionType.isNull()) {
        qunsetenv("XDG_SESSION_TYPE");
    } else {
        qputenv("XDG_SESSION_TYPE", sessionType);
    }
}

}  // namespace
}  // namespace tessarin
