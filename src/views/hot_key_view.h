#pragma once

// The hot keys page: the five actions with their combinations, and the
// recorder dialog that reads a new combination from the physical keys.

#include "models/app_records.h"
#include "widgets/dialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace tessarin {

class ListItem;
class StateContainer;
class TextButton;

// "Start/Stop", "Show/Hide", ... in the current language.
[[nodiscard]] QString actionMessage(HotAction action);
// "No HotKey" without a key; else the modifiers' labels joined by blanks,
// "+" after them when there are any, then the key's label: "CTRL SHIFT+A".
[[nodiscard]] QString hotKeySubtitle(const HotKeyAction& hotKey);

// The combination a key press makes: the pressed key, and every modifier
// (alt, capsLock, control, fn, meta, shift in this order) one of whose keys
// is held and is not the pressed key itself.
[[nodiscard]] HotKeyAction recordedCombination(HotAction action, std::uint32_t pressed,
                                               const std::vector<std::uint32_t>& held);

// Records a combination from the keyboard. It watches every key event of
// the application while open, keeping the held keys itself since Qt cannot
// be asked for them. Tab is left to move the focus and Escape, with no other
// key held, closes the dialog unchanged; neither is recorded.
class HotKeyRecorder final : public CommonDialog {
    Q_OBJECT
public:
    // `context` shows the messages after the dialog has closed.
    HotKeyRecorder(StateContainer& container, HotKeyAction hotKey, QWidget* context, QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    [[nodiscard]] const HotKeyAction& recorded() const { return recorded_; }
    [[nodiscard]] const std::vector<std::uint32_t>& heldKeys() const { return held_; }
    // The last key pressed cannot make a hot key.
    [[nodiscard]] bool unbindable() const { return unbindable_; }
    [[nodiscard]] TextButton* removeButton() const { return remove_; }
    [[nodiscard]] TextButton* confirmButton() const { return confirm_; }

    // Closes; stores the combination unless it is incomplete or another
    // action has it (then says so).
    void handleConfirm();
    // Closes; stores the action with no key.
    void handleRemove();
    // Stops watching the keyboard and lets the desktop's grabs be taken
    // again; once, when the dialog has closed or at the latest when it goes.
    void releaseKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setRecorded(HotKeyAction hotKey);
    void rebuildContent();
    void setUnbindable(bool unbindable);
    void noteHeldModifiers(Qt::KeyboardModifiers modifiers);

    StateContainer& container_;
    // Released on destruction; the container may be gone by then at shutdown.
    QPointer<StateContainer> recording_;
    QPointer<QWidget> context_;
    HotKeyAction recorded_;
    std::vector<std::uint32_t> held_;
    bool unbindable_ = false;
    bool holdsKeyboard_ = true;
    TextButton* remove_ = nullptr;
    TextButton* confirm_ = nullptr;
};

// Replaces the action's entry, or appends one.
void updateOrAddHotKeyAction(StateContainer& container, const HotKeyAction& hotKey);

class HotKeyView final : public QWidget {
    Q_OBJECT
public:
    explicit HotKeyView(StateContainer& container, QWidget* parent = nullptr);
    [[nodiscard]] ListItem* row(HotAction action) const { return rows_[std::size_t(action)]; }

private:
    StateContainer& container_;
    std::vector<ListItem*> rows_;
};

// The page titled "Hotkey Management".
[[nodiscard]] QWidget* buildHotKeyPage(StateContainer& container);

}  // namespace tessarin
