/*
 * Drives the hot key page with synthetic Qt key events and clicks, then compares the stored
 * actions, the row subtitles and the bindings held by a recording platform. Two widget-free tests
 * cover how a combination is written as text and how one is built from a pressed key and the held
 * keys. The others share a fixture: tapping a row opens a recorder, key events fill it, and its
 * confirm button stores the result, which the hot key manager passes on to the platform. Clicks
 * are followed by a settle before the outcome is read, while recordings are read directly after
 * the key events.
 */
#include "view_fixture.h"

#include "manager/hot_key_manager.h"
#include "views/physical_keys.h"
#include "platform/key_labels.h"
#include "platform/recording_hot_key_platform.h"
#include "views/hot_key_view.h"
#include "widgets/list_tile.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"

#include <QKeyEvent>

#include <linux/input-event-codes.h>

namespace tessarin {
namespace {

// Keys are named by USB HID usage, with the usage page in the upper 16 bits and the key in the
// lower 16: 0x70004 is page 7, key 4. This identifies the physical key whatever the keyboard
// layout.
constexpr std::uint32_t kA = 0x70004;
constexpr std::uint32_t kB = 0x70005;
constexpr std::uint32_t kCtrl = 0x700E0;
constexpr std::uint32_t kShift = 0x700E1;
constexpr std::uint32_t kTab = 0x7002B;
constexpr std::uint32_t kEscape = 0x70029;

TEST(HotKeySubtitle, Texts) {
    // The expected texts below are English, so the locale has to be loaded before anything is
    // formatted.
    AppLocalizations::load(Locale(QStringLiteral("en")));
    struct Case {
        HotKeyAction hotKey;
        QString text;
    };
    // Modifiers are joined by spaces in the order they were put into the action, not sorted, so
    // the same two give "CTRL SHIFT+A" or "SHIFT CTRL+A". A plus sign precedes the key only when
    // there are modifiers. A usage without a label reads "Unknown" but the modifiers are still
    // shown.
    for (const auto& [hotKey, text] : std::vector<Case>{
             {{HotAction::start, std::nullopt, {}}, "No HotKey"},
             {{HotAction::start, kA, {KeyboardModifier::control, KeyboardModifier::shift}}, "CTRL SHIFT+A"},
             {{HotAction::start, kA, {KeyboardModifier::shift, KeyboardModifier::control}}, "SHIFT CTRL+A"},
             {{HotAction::view, 0x7003A, {KeyboardModifier::alt}}, "ALT+F1"},
             {{HotAction::view, kA, {}}, "A"},
             {{HotAction::mode, 0x70068, {KeyboardModifier::meta}}, "WIN+Unknown"},
         })
        EXPECT_EQ(hotKeySubtitle(hotKey), text);
    EXPECT_EQ(actionMessage(HotAction::start), "Start/Stop");
    EXPECT_EQ(actionMessage(HotAction::tun), "TUN");
}

TEST(RecordedCombination, ModifiersHeldBesideThePressedKey) {
    // The pressed key is passed twice, by itself and among the held ones, and it must not come
    // back as its own modifier.
    EXPECT_EQ(recordedCombination(HotAction::start, kA, {kCtrl, kA}),
              (HotKeyAction{HotAction::start, kA, {KeyboardModifier::control}}));
    // Ctrl alone: the key itself, no modifier.
    EXPECT_EQ(recordedCombination(HotAction::start, kCtrl, {kCtrl}), (HotKeyAction{HotAction::start, kCtrl, {}}));
    // The order is alt, capsLock, control, fn, meta, shift whatever was pressed first.
    const auto both = recordedCombination(HotAction::start, kA, {kShift, kCtrl, kA});
    // Comparing vectors makes the order count: shift is listed first among the held keys, yet
    // control must come out ahead of it.
    EXPECT_EQ(std::vector<KeyboardModifier>(both.modifiers.begin(), both.modifiers.end()),
              (std::vector<KeyboardModifier>{KeyboardModifier::control, KeyboardModifier::shift}));
}

class HotKeyViewTest : public test::ViewTest {
protected:
    HotKeyViewTest() {
        // The manager runs before the page is shown, so the tests can store actions and see
        // registrations follow without calling it themselves.
        manager.start(c());
        view = show(new HotKeyView(c()));
    }
    QString subtitle(HotAction action) {
        return static_cast<TileText*>(view->row(action)->tile()->subtitle())->text();
    }
    // Gives null when no recorder is on top after the tap, which is why most callers assert on the
    // result first.
    HotKeyRecorder* open(HotAction action) {
        tapRow(view->row(action));
        settle();
        return top<HotKeyRecorder>();
    }
    // A physical key event as the platform would send it.
    static void key(QWidget* to, QEvent::Type type, std::uint32_t usage, Qt::Key qtKey) {
        // The event carries no modifier flags, so a recorder fed through here can know of a held
        // Ctrl or Shift only from that key's own earlier press. The usage must have a scan code,
        // since the lookup result is dereferenced unchecked.
        QKeyEvent event(type, qtKey, Qt::NoModifier, *scanCodeOfUsage(usage), 0, 0);
        QCoreApplication::sendEvent(to, &event);
    }
    // A key event straight from its evdev code, as the platform sends it (X keycode = evdev + 8).
    static void evdevKey(QWidget* to, QEvent::Type type, std::uint32_t evdev, Qt::Key qtKey,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // KEY_A is evdev 30 and so travels as scan code 38. Passing modifiers lets a test report
        // keys as held without ever sending their press.
        QKeyEvent event(type, qtKey, modifiers, evdev + 8, 0, 0);
        QCoreApplication::sendEvent(to, &event);
    }
    // Plays a chord: presses in the given order, releases in reverse. For Ctrl and A that is Ctrl
    // down, A down, A up, Ctrl up, so A goes down while Ctrl is held.
    void press(QWidget* to, std::vector<std::pair<std::uint32_t, Qt::Key>> keys) {
        for (const auto& [usage, qtKey] : keys) key(to, QEvent::KeyPress, usage, qtKey);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(to, QEvent::KeyRelease, it->first, it->second);
    }
    std::vector<HotKeyAction> stored() { return c().read(hotKeyActionsProvider); }
    // Reading the message also dismisses it, so a second call would not see the same dialog. The
    // text is copied before the click because the dialog may be gone afterwards. With no message
    // on top the result is an empty string.
    QString lastMessage() {
        auto* message = top<MessageDialog>();
        if (!message) return {};
        const QString text = message->plainMessage();
        click(message->confirmButton());
        settle();
        return text;
    }

    // Declared before the manager that is built on it, so it is constructed first and destroyed
    // last.
    RecordingHotKeyPlatform platform;
    HotKeyManager manager{platform, {}};
    HotKeyView* view = nullptr;
};

TEST_F(HotKeyViewTest, RecordConfirmRegisterAndRemove) {
    EXPECT_EQ(subtitle(HotAction::start), "No HotKey");
    auto* recorder = open(HotAction::start);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->title(), "Start/Stop");
    press(recorder, {{kCtrl, Qt::Key_Control}, {kA, Qt::Key_A}});
    // Both keys are already up again here: releasing them must not take anything away from the
    // recording.
    EXPECT_EQ(recorder->recorded(), (HotKeyAction{HotAction::start, kA, {KeyboardModifier::control}}));
    EXPECT_TRUE(recorder->heldKeys().empty()) << "releases are tracked";
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(top<HotKeyRecorder>(), nullptr);
    ASSERT_EQ(stored().size(), 1u) << "the first set appends";
    EXPECT_EQ(subtitle(HotAction::start), "CTRL+A");
    // Nothing here registers directly; the binding appears because the manager follows the stored
    // actions.
    ASSERT_EQ(platform.registered.size(), 1u);
    EXPECT_EQ(platform.registered[0].binding.usage, kA);
    EXPECT_EQ(platform.registered[0].binding.modifiers, std::vector<KeyboardModifier>{KeyboardModifier::control});

    // Its own unchanged combination is accepted.
    recorder = open(HotAction::start);
    // Confirmed without pressing a key: the recorder starts from the stored Ctrl+A, and an action
    // does not conflict with itself.
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(top<MessageDialog>(), nullptr);

    // Another action with the same combination conflicts.
    recorder = open(HotAction::view);
    press(recorder, {{kCtrl, Qt::Key_Control}, {kA, Qt::Key_A}});
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(lastMessage(), "Hotkey conflict");
    EXPECT_EQ(subtitle(HotAction::view), "No HotKey");

    // Remove keeps the entry with no key; registration follows.
    recorder = open(HotAction::start);
    click(recorder->removeButton());
    settle();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0], (HotKeyAction{HotAction::start, std::nullopt, {}}));
    EXPECT_EQ(subtitle(HotAction::start), "No HotKey");
    EXPECT_TRUE(platform.registered.empty());
}

TEST_F(HotKeyViewTest, ACombinationInUseIsRecordedWhileTheGrabsAreLetGo) {
    // "Switch mode" holds Ctrl+A on the desktop.
    updateOrAddHotKeyAction(c(), HotKeyAction{HotAction::mode, kA, {KeyboardModifier::control}});
    settle();
    ASSERT_EQ(platform.registered.size(), 1u);

    auto* recorder = open(HotAction::start);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(platform.registered.empty()) << "the grabs are let go while the recorder is open";
    // The result tells whether a grab took the key. It is false although Ctrl+A is still stored,
    // and true for B at the end, once its grab is held.
    EXPECT_FALSE(platform.press(kA));
    press(recorder, {{kCtrl, Qt::Key_Control}, {kA, Qt::Key_A}});
    EXPECT_EQ(recorder->recorded(), (HotKeyAction{HotAction::start, kA, {KeyboardModifier::control}}));
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(lastMessage(), "Hotkey conflict");
    EXPECT_EQ(subtitle(HotAction::start), "No HotKey");
    EXPECT_EQ(subtitle(HotAction::mode), "CTRL+A");
    ASSERT_EQ(platform.registered.size(), 1u) << "closed, the grabs are taken again";
    EXPECT_EQ(platform.registered[0].binding.usage, kA);

    // However it closes: Escape, or a new combination stored as it closes.
    recorder = open(HotAction::start);
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(platform.registered.empty());
    press(recorder, {{kEscape, Qt::Key_Escape}});
    settle();
    EXPECT_EQ(top<HotKeyRecorder>(), nullptr);
    EXPECT_EQ(platform.registered.size(), 1u);
    recorder = open(HotAction::start);
    ASSERT_NE(recorder, nullptr);
    press(recorder, {{kCtrl, Qt::Key_Control}, {kB, Qt::Key_B}});
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(top<HotKeyRecorder>(), nullptr);
    // One is the Ctrl+A of "Switch mode", taken again, and the other is the Ctrl+B just confirmed.
    ASSERT_EQ(platform.registered.size(), 2u);
    EXPECT_TRUE(platform.press(kB));
}

TEST_F(HotKeyViewTest, IncompleteCombinationsAreRefused) {
    // The first pass confirms with nothing recorded, the second with B alone. Both are refused, as
    // a hot key needs a key and at least one modifier.
    for (const bool pressKey : {false, true}) {
        auto* recorder = open(HotAction::mode);
        ASSERT_NE(recorder, nullptr);
        if (pressKey) press(recorder, {{kB, Qt::Key_B}});
        click(recorder->confirmButton());
        settle();
        EXPECT_EQ(lastMessage(), "Please enter the correct hotkey") << pressKey;
    }
    // Ctrl alone is a key without a modifier.
    auto* recorder = open(HotAction::mode);
    press(recorder, {{kCtrl, Qt::Key_Control}});
    EXPECT_EQ(recorder->recorded(), (HotKeyAction{HotAction::mode, kCtrl, {}}));
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(lastMessage(), "Please enter the correct hotkey");
    EXPECT_TRUE(stored().empty());
}

TEST_F(HotKeyViewTest, TabAndEscapeAreNeverRecorded) {
    auto* recorder = open(HotAction::proxy);
    ASSERT_NE(recorder, nullptr);
    press(recorder, {{kShift, Qt::Key_Shift}, {kB, Qt::Key_B}});
    const HotKeyAction before = recorder->recorded();
    press(recorder, {{kTab, Qt::Key_Tab}});
    // Tab neither replaces nor clears the recording: Shift+B is still there.
    EXPECT_EQ(recorder->recorded(), before);
    // Escape while another key is held: ignored, the dialog stays.
    key(recorder, QEvent::KeyPress, kShift, Qt::Key_Shift);
    const HotKeyAction shiftAlone = recorder->recorded();
    EXPECT_EQ(shiftAlone, (HotKeyAction{HotAction::proxy, kShift, {}}));
    key(recorder, QEvent::KeyPress, kEscape, Qt::Key_Escape);
    settle();
    EXPECT_EQ(top<HotKeyRecorder>(), recorder);
    EXPECT_EQ(recorder->recorded(), shiftAlone);
    // Both keys have to be released, otherwise the next Escape would again count as pressed beside
    // another key and the dialog would stay open.
    key(recorder, QEvent::KeyRelease, kEscape, Qt::Key_Escape);
    key(recorder, QEvent::KeyRelease, kShift, Qt::Key_Shift);
    // Escape alone closes it unchanged.
    key(recorder, QEvent::KeyPress, kEscape, Qt::Key_Escape);
    settle();
    EXPECT_EQ(top<HotKeyRecorder>(), nullptr);
    EXPECT_TRUE(stored().empty());
}

// Every key of the keyboard usage page can be recorded: the keypad, F13 to
// F24, Print, Scroll Lock, Pause, the menu key and the ISO key beside Shift.
TEST_F(HotKeyViewTest, KeysOfTheWholeKeyboardPageAreRecordedAndBindable) {
    // Each row holds the code sent, the Qt key sent with it and the usage expected back. The scan
    // code decides: keypad 1 arrives as Qt::Key_1, the same as the digit row, but must be recorded
    // as 0x70059.
    const struct {
        std::uint32_t evdev;
        Qt::Key qtKey;
        std::uint32_t usage;
    } cases[] = {
        {KEY_KP1, Qt::Key_1, 0x70059},      {KEY_KP0, Qt::Key_0, 0x70062},
        {KEY_KPENTER, Qt::Key_Enter, 0x70058}, {KEY_KPSLASH, Qt::Key_Slash, 0x70054},
        {KEY_NUMLOCK, Qt::Key_NumLock, 0x70053}, {KEY_F13, Qt::Key_F13, 0x70068},
        {KEY_F24, Qt::Key_F24, 0x70073},    {KEY_SYSRQ, Qt::Key_Print, 0x70046},
        {KEY_SCROLLLOCK, Qt::Key_ScrollLock, 0x70047}, {KEY_PAUSE, Qt::Key_Pause, 0x70048},
        {KEY_COMPOSE, Qt::Key_Menu, 0x70065}, {KEY_102ND, Qt::Key_Less, 0x70064},
        {KEY_INSERT, Qt::Key_Insert, 0x70049}, {KEY_HENKAN, Qt::Key_Henkan, 0x7008A},
    };
    auto* recorder = open(HotAction::tun);
    ASSERT_NE(recorder, nullptr);
    // One recorder serves all rows, each press replacing the previous recording. Ctrl goes down
    // and up within every round, so no held key leaks into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        EXPECT_TRUE(canBindUsage(c.usage));
        key(recorder, QEvent::KeyPress, kCtrl, Qt::Key_Control);
        evdevKey(recorder, QEvent::KeyPress, c.evdev, c.qtKey, Qt::ControlModifier);
        EXPECT_EQ(recorder->recorded(), (HotKeyAction{HotAction::tun, c.usage, {KeyboardModifier::control}}));
        EXPECT_FALSE(recorder->unbindable());
        evdevKey(recorder, QEvent::KeyRelease, c.evdev, c.qtKey, Qt::ControlModifier);
        key(recorder, QEvent::KeyRelease, kCtrl, Qt::Key_Control);
    }
    click(recorder->confirmButton());
    settle();
    ASSERT_EQ(platform.registered.size(), 1u);
    // Only the final row, KEY_HENKAN, is registered, because confirming happens once after the
    // loop.
    EXPECT_EQ(platform.registered[0].binding.usage, 0x7008Au) << "the last key recorded";
}

// A key that no hot key can be made with keeps the last recording and says so.
TEST_F(HotKeyViewTest, AKeyThatCannotBeBoundIsSaidSo) {
    // Ctrl+A is recorded first so that there is something the refused keys could wrongly
    // overwrite.
    auto* recorder = open(HotAction::start);
    ASSERT_NE(recorder, nullptr);
    press(recorder, {{kCtrl, Qt::Key_Control}, {kA, Qt::Key_A}});
    const HotKeyAction ctrlA{HotAction::start, kA, {KeyboardModifier::control}};
    // Looked up afresh on each call, because the note exists only while the last key was refused.
    const auto note = [&] { return recorder->findChild<TileText*>(QStringLiteral("unbindable")); };
    EXPECT_EQ(note(), nullptr);
    // One key outside the usage table, one in it that X cannot grab.
    for (const std::uint32_t evdev : {std::uint32_t(KEY_PROG1), std::uint32_t(KEY_OPEN)}) {
        SCOPED_TRACE(evdev);
        evdevKey(recorder, QEvent::KeyPress, evdev, Qt::Key_unknown);
        evdevKey(recorder, QEvent::KeyRelease, evdev, Qt::Key_unknown);
        EXPECT_EQ(recorder->recorded(), ctrlA) << "the last recording stays";
        EXPECT_TRUE(recorder->unbindable());
        ASSERT_NE(note(), nullptr);
        EXPECT_EQ(note()->text(), "This key cannot be used in a hotkey");
    }
    // The next usable key clears both the flag and the note.
    press(recorder, {{kShift, Qt::Key_Shift}, {kB, Qt::Key_B}});
    EXPECT_FALSE(recorder->unbindable());
    EXPECT_EQ(note(), nullptr);
}

// Modifiers already down when the dialog opened send no press of their own.
TEST_F(HotKeyViewTest, ModifiersHeldBeforeTheDialogOpenedCount) {
    auto* recorder = open(HotAction::view);
    ASSERT_NE(recorder, nullptr);
    // No Ctrl or Shift press was sent, so both modifiers can come only from the flags on the event
    // for A.
    evdevKey(recorder, QEvent::KeyPress, KEY_A, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(recorder->recorded(),
              (HotKeyAction{HotAction::view, kA, {KeyboardModifier::control, KeyboardModifier::shift}}));
    evdevKey(recorder, QEvent::KeyRelease, KEY_A, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    click(recorder->confirmButton());
    settle();
    EXPECT_EQ(subtitle(HotAction::view), "CTRL SHIFT+A");
}

}  // namespace
}  // namespace tessarin
