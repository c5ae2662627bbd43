/*
 * Binds system-wide hot keys, on X11 by grabbing keys on the root window. createHotKeyPlatform
 * chooses between a form that only logs and a lazy one, which connects at the first registration
 * and forwards to the X11 form, or to the logging form when no server answers. A successful
 * registration leaves grabs on the server and an entry in grabs_. Key presses then arrive on the
 * connection's socket, where the notifier calls drain, which finds the entry and runs its handler.
 */
#include "platform/hot_key_platform.h"

#include "common/print.h"
#include "platform/key_labels.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QFuture>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tessarin {

namespace {

QFuture<void> failedWith(const std::string& message) {
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(HotKeyError(message)));
}

// Where no system-wide mechanism is reachable: nothing is registered, and
// the reason is logged once.
class UnavailableHotKeyPlatform final : public HotKeyPlatform {
public:
    explicit UnavailableHotKeyPlatform(std::string reason) : reason_(std::move(reason)) {}

    QFuture<void> unregisterAll() override { return QtFuture::makeReadyFuture(); }
    // Reports success although nothing is bound, so callers need no special case for such a
    // session.
    QFuture<void> registerHotKey(const HotKeyBinding&, std::function<void()>) override {
        if (!warned_) {
            warned_ = true;
            CommonPrint::log("global hot keys unavailable: " + reason_, LogLevel::warning);
        }
        return QtFuture::makeReadyFuture();
    }

private:
    std::string reason_;
    bool warned_ = false;
};

// Grabs on the root window through a connection of our own, read by a socket
// notifier on the UI thread. Each grab also takes the NumLock and CapsLock
// variants, since X matches the modifier state exactly.
class X11HotKeyPlatform final : public HotKeyPlatform {
public:
    // Takes over the connection, which the destructor closes. symbols_ must be set before
    // maskOfKeysym runs, since that looks up the key's codes in it.
    X11HotKeyPlatform(xcb_connection_t* connection, xcb_window_t root)
        : connection_(connection), root_(root), symbols_(xcb_key_symbols_alloc(connection)) {
        numLockMask_ = maskOfKeysym(XK_Num_Lock);
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    }
    ~X11HotKeyPlatform() override {
        // The notifier goes first, so it never watches a closed descriptor, and the symbols go
        // before the connection they were made from.
        delete notifier_;
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    X11HotKeyPlatform(const X11HotKeyPlatform&) = delete;
    X11HotKeyPlatform& operator=(const X11HotKeyPlatform&) = delete;

    QFuture<void> unregisterAll() override {
        for (const auto& grab : grabs_) {
            // Releases the same variants that registration took; numLockMask_ is set only in the
            // constructor, so both calls compute the same list.
            for (auto variant : variants(grab.modifiers)) xcb_ungrab_key(connection_, grab.keycode, root_, variant);
        }
        grabs_.clear();
        // The ungrab requests are only buffered until flushed; without this the keys could stay
        // held.
        xcb_flush(connection_);
        return QtFuture::makeReadyFuture();
    }

    // Works out the modifier mask and keycode, grabs every lock variant, and keeps the binding
    // only if the server grants them all.
    QFuture<void> registerHotKey(const HotKeyBinding& binding, std::function<void()> onKeyDown) override {
        std::uint16_t modifiers = 0;
        for (auto modifier : binding.modifiers) {
            switch (modifier) {
            // Alt and Meta are taken at their customary bits, Mod1 and Mod4; only NumLock's bit is
            // looked up on the server.
            case KeyboardModifier::alt: modifiers |= XCB_MOD_MASK_1; break;
            case KeyboardModifier::capsLock: modifiers |= XCB_MOD_MASK_LOCK; break;
            case KeyboardModifier::control: modifiers |= XCB_MOD_MASK_CONTROL; break;
            case KeyboardModifier::meta: modifiers |= XCB_MOD_MASK_4; break;
            case KeyboardModifier::shift: modifiers |= XCB_MOD_MASK_SHIFT; break;
            case KeyboardModifier::fn:
                // The Fn key never reaches X; such a binding could never fire.
                CommonPrint::log("hot key skipped: Fn has no X modifier (" + binding.id.toStdString() + ")",
                                 LogLevel::warning);
                return QtFuture::makeReadyFuture();
            }
        }
        xcb_keycode_t keycode = 0;
        // A keycode known directly for the usage wins; the keysym lookup, which depends on the
        // current key map, is the fallback.
        if (const auto placed = placedKeycodeOfUsage(binding.usage)) {
            keycode = xcb_keycode_t(*placed);
        } else {
            const auto keysym = keysymOfUsage(binding.usage);
            if (!keysym) return failedWith("no X key for usage " + std::to_string(binding.usage));
            xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, *keysym);
            // The list is allocated by the library and ends with XCB_NO_SYMBOL, so it must be
            // freed on each path, even when it holds no key.
            if (!codes || *codes == XCB_NO_SYMBOL) {
                std::free(codes);
                return failedWith("the keyboard has no key for usage " + std::to_string(binding.usage));
            }
            keycode = codes[0];
            std::free(codes);
        }

        std::vector<xcb_void_cookie_t> cookies;
        // All requests are sent before the first answer is awaited, which saves a round trip for
        // each variant.
        for (auto variant : variants(modifiers)) {
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, variant, keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        for (auto cookie : cookies) {
            // Every cookie is checked even after a refusal, because each error has to be collected
            // and freed.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Some variants may have been granted before another was refused. Releasing them all
            // leaves no combination that works only with NumLock on, say; for a refused one this
            // has no effect.
            for (auto variant : variants(modifiers)) xcb_ungrab_key(connection_, keycode, root_, variant);
            xcb_flush(connection_);
            return failedWith("the combination is held by another program");
        }
        grabs_.push_back({keycode, modifiers, std::move(onKeyDown)});
        return QtFuture::makeReadyFuture();
    }

private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
        std::function<void()> onKeyDown;
    };

    // Control is 4, CapsLock 2 and NumLock usually 16, so Control gives 4, 6, 20 and 22.
    // Duplicates are dropped: with no NumLock bit only 4 and 6 remain.
    std::vector<std::uint16_t> variants(std::uint16_t modifiers) const {
        std::vector<std::uint16_t> out;
        for (std::uint16_t extra : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLockMask_,
                                    std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_)}) {
            const std::uint16_t v = modifiers | extra;
            if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
        }
        return out;
    }

    // The modifier bit the server gives a key (NumLock is usually Mod2).
    std::uint16_t maskOfKeysym(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        if (!codes) return 0;
        std::uint16_t mask = 0;
        auto* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
        if (reply) {
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            // The reply is a table of eight rows, one for each modifier bit, with perModifier
            // keycodes in each. With four per row, a match at index 16 lies in row 4 and gives 1
            // << 4 = 16, which is Mod2. A key bound to no modifier gives 0.
            for (int mod = 0; mod < 8 && !mask; ++mod) {
                for (int i = 0; i < perModifier && !mask; ++i) {
                    for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) {
                        if (map[mod * perModifier + i] == *c) mask = static_cast<std::uint16_t>(1u << mod);
                    }
                }
            }
            std::free(reply);
        }
        std::free(codes);
        return mask;
    }

    void drain() {
        const std::uint16_t ignored = XCB_MOD_MASK_LOCK | numLockMask_;
        // Reads until the queue is empty: one activation may stand for several events, and those
        // already taken off the socket would not wake the notifier again.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
                // The low eight bits are the modifiers; the mouse buttons lie above them.
                const std::uint16_t state = press->state & 0xff;
                for (const auto& grab : grabs_) {
                    // The lock bits are removed from both sides: Control pressed with NumLock on
                    // arrives as 20, is reduced to 4 and matches. A binding that names CapsLock
                    // therefore fires with it on or off.
                    const std::uint16_t wanted = grab.modifiers & ~ignored;
                    if (grab.keycode == press->detail && (state & ~ignored) == wanted) {
                        // A handler may re-register, which replaces grabs_.
                        auto run = grab.onKeyDown;
                        run();
                        // Leaving the loop is required, not just quicker: after the handler has
                        // run, grab and the loop's iterators may be invalid.
                        break;
                    }
                }
            } else if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
                // Lets later registrations find keys by the new layout; grabs already made keep
                // their keycodes.
                xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
    std::uint16_t numLockMask_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Grab> grabs_;
};

// The X11 form opens its connection at the first registration: most runs
// bind no key, and connecting (a round trip and the key map) would otherwise
// sit in every start before the first frame.
class LazyX11HotKeyPlatform final : public HotKeyPlatform {
public:
    explicit LazyX11HotKeyPlatform(QByteArray display) : display_(std::move(display)) {}

    QFuture<void> unregisterAll() override {
        // Nothing was grabbed before the first registration.
        return platform_ ? platform_->unregisterAll() : QtFuture::makeReadyFuture();
    }
    QFuture<void> registerHotKey(const HotKeyBinding& binding, std::function<void()> onKeyDown) override {
        // Whatever connect gives is kept, the logging form included, so a failed connection is not
        // tried again by this object.
        if (!platform_) platform_ = connect();
        return platform_->registerHotKey(binding, std::move(onKeyDown));
    }

private:
    std::unique_ptr<HotKeyPlatform> connect() const {
        int screenNumber = 0;
        // A null name makes the library use DISPLAY. The screen number comes from the name: :0.1
        // gives 1.
        xcb_connection_t* connection = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), &screenNumber);
        // xcb_connect returns an object even on failure, and that one must be released too.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return std::make_unique<UnavailableHotKeyPlatform>("no X server answers on the display");
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the chosen screen, since each screen has its own root window and grabs apply to
        // one root.
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        return std::make_unique<X11HotKeyPlatform>(connection, it.data->root);
    }

    QByteArray display_;
    std::unique_ptr<HotKeyPlatform> platform_;
};

}  // namespace

// An empty display means the session's own. Wayland is tested before DISPLAY because such sessions
// often set DISPLAY for X programs, and would otherwise get the X11 form. A named display skips
// the session type test but not the one on Qt's platform.
std::unique_ptr<HotKeyPlatform> createHotKeyPlatform(const QString& display) {
    const bool waylandSession = display.isEmpty() && qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) || waylandSession) {
        return std::make_unique<UnavailableHotKeyPlatform>(
            "Wayland does not let applications grab keys system-wide; bind a desktop shortcut instead");
    }
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        return std::make_unique<UnavailableHotKeyPlatform>("no X display is set");
    }
    return std::make_unique<LazyX11HotKeyPlatform>(display.toLocal8Bit());
}

}  // namespace tessarin
