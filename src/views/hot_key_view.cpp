/*
 * Lists the actions with their key combinations and records new ones in a dialog. While a recorder
 * is open it filters the whole application's key events, tracks the physical keys that are down in
 * held_, and turns each bindable press into a combination shown as key caps. Opening it also puts
 * a hold on hotKeyRecordingProvider, which must be released exactly once, together with the
 * filter. Confirm checks the combination and writes it to the stored list, and the rows follow
 * that list through their watches.
 */
#include "views/hot_key_view.h"

#include "enum/enum_support.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/list_item.h"
#include "pages/scaffold.h"
#include "platform/key_labels.h"
#include "views/physical_keys.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/hot_key_holders.h"
#include "providers/settings/settings_holders.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

constexpr int kContentWidth = 300;
constexpr int kKeyGap = 8;
constexpr int kKeyPadding = 12;
constexpr double kKeyFont = 16;
// In the same form as the result of usageOfScanCode, with which eventFilter compares them.
constexpr std::uint32_t kTabUsage = 0x7002B;
constexpr std::uint32_t kEscapeUsage = 0x70029;

// One physical key as a key cap.
QWidget* keyBox(std::uint32_t usage) {
    TextStyle style = currentTheme().text.titleMedium;
    style.size = kKeyFont;
    auto* label = new TileText(keyLabel(usage), style);
    auto* holder = new QWidget;
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(kKeyPadding, kKeyPadding, kKeyPadding, kKeyPadding);
    box->addWidget(label);
    CommonCardOptions options;
    // The dialog's surface is the filled card's colour, so the cap takes the
    // plain card's lower surface and outline to stay visible.
    options.type = CommonCardType::plain;
    // A key cap shows the key; pressing it does nothing.
    options.onPressed = [] {};
    auto* card = new CommonCard(holder, std::move(options));
    // Fixed, so that the row's stretches take up the spare width and the caps keep their size.
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return card;
}

// A modifier can be produced by several physical keys; the first stands for all of them in labels
// and caps. The list must not be empty, since front() has no check.
std::uint32_t firstKeyOf(KeyboardModifier modifier) {
    return physicalKeys(modifier).front();
}

}  // namespace

// The text key is built from the enumerator's name, so renaming an enumerator needs the matching
// change in the translations.
QString actionMessage(HotAction action) {
    const auto name = enumName(action);
    return lookupByText(QStringLiteral("action_") + QString::fromLatin1(name.data(), qsizetype(name.size())));
}

// Modifier labels are joined by spaces and the key follows a plus sign: two modifiers and a key
// read as "M1 M2+K". Without modifiers the key's label stands alone, with no plus.
QString hotKeySubtitle(const HotKeyAction& hotKey) {
    if (!hotKey.key) return currentAppLocalizations().noHotKey();
    QStringList modifiers;
    for (KeyboardModifier m : hotKey.modifiers) modifiers << keyLabel(firstKeyOf(m));
    QString text = modifiers.join(QLatin1Char(' '));
    if (!modifiers.isEmpty()) text += QLatin1Char('+');
    return text + keyLabel(std::uint32_t(*hotKey.key));
}

// A modifier counts as held when at least one of its physical keys is in the held list, so the
// left and right keys give the same combination. The result lists modifiers, not the keys that
// made them.
HotKeyAction recordedCombination(HotAction action, std::uint32_t pressed, const std::vector<std::uint32_t>& held) {
    HotKeyAction out{action, std::int64_t(pressed), {}};
    for (KeyboardModifier m : allValues<KeyboardModifier>()) {
        const auto& keys = physicalKeys(m);
        // The caller has already put the pressed key into the held list, so without this a
        // modifier key pressed last would be recorded as its own modifier.
        if (std::find(keys.begin(), keys.end(), pressed) != keys.end()) continue;
        const bool isHeld = std::any_of(keys.begin(), keys.end(), [&](std::uint32_t k) {
            return std::find(held.begin(), held.end(), k) != held.end();
        });
        if (isHeld) out.modifiers.insert(m);
    }
    return out;
}

// Works on a copy and hands the whole list back, so watchers see one change. The action's entry is
// replaced in place, or appended when there is none yet, which keeps one entry per action.
void updateOrAddHotKeyAction(StateContainer& container, const HotKeyAction& hotKey) {
    std::vector<HotKeyAction> list = container.read(hotKeyActionsProvider);
    auto it = std::find_if(list.begin(), list.end(), [&](const HotKeyAction& h) { return h.action == hotKey.action; });
    if (it != list.end()) *it = hotKey;
    else list.push_back(hotKey);
    container.holder(hotKeyActionsProvider).setState(std::move(list));
}

HotKeyRecorder::HotKeyRecorder(StateContainer& container, HotKeyAction hotKey, QWidget* context, QWidget* parent)
    : CommonDialog(actionMessage(hotKey.action), std::nullopt, parent),
      container_(container),
      recording_(&container),
      context_(context),
      recorded_(std::move(hotKey)) {
    const auto& l = currentAppLocalizations();
    remove_ = new TextButton(l.remove());
    connect(remove_, &QAbstractButton::clicked, this, &HotKeyRecorder::handleRemove);
    confirm_ = new TextButton(l.confirm());
    connect(confirm_, &QAbstractButton::clicked, this, &HotKeyRecorder::handleConfirm);
    setActions({remove_, confirm_});
    // Seeds held_ with modifiers that are already down, so that a combination begun before the
    // dialog opened is recorded in full.
    noteHeldModifiers(QGuiApplication::queryKeyboardModifiers());
    rebuildContent();
    // Installed on the application, so key events are seen before the widget they are meant for
    // gets them.
    qApp->installEventFilter(this);
    // The desktop's grabs would take a combination in use before it reaches us.
    container_.holder(hotKeyRecordingProvider).hold();
}

HotKeyRecorder::~HotKeyRecorder() {
    releaseKeyboard();
}

// Called when the dialog closes and again from the destructor. The flag lets only the first call
// through, so the hold is released once and not taken from another holder.
void HotKeyRecorder::releaseKeyboard() {
    if (!holdsKeyboard_) return;
    holdsKeyboard_ = false;
    qApp->removeEventFilter(this);
    if (recording_) recording_->holder(hotKeyRecordingProvider).release();
}

void HotKeyRecorder::setRecorded(HotKeyAction hotKey) {
    // A repeating key yields the same combination again and again; stopping here spares a rebuild
    // for each repeat.
    if (hotKey == recorded_) return;
    recorded_ = std::move(hotKey);
    rebuildContent();
}

// Builds the content anew from recorded_ and unbindable_, so whoever changes either field has to
// call this afterwards.
void HotKeyRecorder::rebuildContent() {
    auto* content = new QWidget;
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kKeyGap);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kKeyGap);
    row->addStretch(1);
    if (!recorded_.key) {
        row->addWidget(new TileText(currentAppLocalizations().pressKeyboard(), currentTheme().text.titleMedium));
    } else {
        for (KeyboardModifier m : recorded_.modifiers) row->addWidget(keyBox(firstKeyOf(m)));
        if (!recorded_.modifiers.empty())
            row->addWidget(new TileText(QStringLiteral("+"), currentTheme().text.titleMedium), 0, Qt::AlignVCenter);
        row->addWidget(keyBox(std::uint32_t(*recorded_.key)));
    }
    row->addStretch(1);
    column->addLayout(row);
    // Added below the combination instead of replacing it: after a refused key the last good
    // recording is still there and can be confirmed.
    if (unbindable_) {
        TextStyle style = currentTheme().text.bodyMedium;
        style.color = currentTheme().colors.error;
        auto* note = new TileText(currentAppLocalizations().hotkeyKeyUnsupported(), style);
        note->setObjectName(QStringLiteral("unbindable"));
        column->addWidget(note);
    }
    setContent(content);
    relayout();
}

void HotKeyRecorder::setUnbindable(bool unbindable) {
    if (unbindable == unbindable_) return;
    unbindable_ = unbindable;
    rebuildContent();
}

void HotKeyRecorder::noteHeldModifiers(Qt::KeyboardModifiers modifiers) {
    // Modifiers pressed before the dialog opened sent us no press of their own;
    // the event's flags still tell they are down.
    const std::pair<Qt::KeyboardModifier, KeyboardModifier> flags[] = {
        {Qt::AltModifier, KeyboardModifier::alt},
        {Qt::ControlModifier, KeyboardModifier::control},
        {Qt::MetaModifier, KeyboardModifier::meta},
        {Qt::ShiftModifier, KeyboardModifier::shift},
    };
    for (const auto& [flag, modifier] : flags) {
        if (!modifiers.testFlag(flag)) continue;
        const auto& keys = physicalKeys(modifier);
        // Either physical key will do: with the right Control key already in held_, the Control
        // flag adds nothing. Only when none of the modifier's keys is known does the first one
        // stand in.
        const bool known = std::any_of(keys.begin(), keys.end(), [this](std::uint32_t k) {
            return std::find(held_.begin(), held_.end(), k) != held_.end();
        });
        if (!known) held_.push_back(keys.front());
    }
}

bool HotKeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    // Once another application is active, key releases go there. Keys left in held_ would then
    // show up as modifiers in the next recording.
    if (event->type() == QEvent::ApplicationDeactivate) held_.clear();
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys to be recorded come as presses, not as the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press. Tab and plain
        // Escape are not claimed, as they move the focus and close the dialog.
        const bool passes = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                            (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier);
        if (!passes) event->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // Only the event as it first reaches a widget, not its propagation to parents.
    if (!watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The scan code names the physical key, so the recording does not depend on the keyboard
    // layout. It is empty for a key with no known usage.
    const auto usage = usageOfScanCode(key->nativeScanCode());
    if (event->type() == QEvent::KeyRelease) {
        // Some platforms send a release with each automatic repeat; obeying those would drop a key
        // that is still down.
        if (usage && !key->isAutoRepeat()) held_.erase(std::remove(held_.begin(), held_.end(), *usage), held_.end());
        return false;
    }
    // Before the pressed key is added and the combination made, so that modifiers known only from
    // the flags are included.
    noteHeldModifiers(key->modifiers());
    if (usage && std::find(held_.begin(), held_.end(), *usage) == held_.end()) held_.push_back(*usage);
    // The Qt key code is a second test for keys whose scan code gave no usage. Tab is passed on so
    // that the buttons can be reached from the keyboard.
    const bool tab = usage == kTabUsage || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab) return false;
    const bool escape = usage == kEscapeUsage || key->key() == Qt::Key_Escape;
    if (escape) {
        // Also true when held_ is empty, as with an Escape that has no usage. With Control down as
        // well the list holds another key, so the dialog stays open and the press is swallowed
        // unrecorded.
        const bool alone = std::all_of(held_.begin(), held_.end(), [](std::uint32_t k) { return k == kEscapeUsage; });
        if (alone) {
            held_.clear();
            closeWith(std::nullopt);
        }
        return true;
    }
    // A key no hot key can be made with is said so, and the last recording stays.
    const bool bindable = usage && canBindUsage(*usage);
    // With Control down and K pressed, held_ contains both and the recording becomes K with the
    // Control modifier. recorded_.action is carried over, so the dialog keeps editing the same
    // action.
    if (bindable) setRecorded(recordedCombination(recorded_.action, *usage, held_));
    setUnbindable(!bindable);
    // While open no key reaches the rest of the application.
    return true;
}

// Copies what it needs before closing and uses no member afterwards, since closing may end the
// dialog's life. The dialog closes whatever the outcome, so a refusal is reported over the page
// that opened it and nothing is stored.
void HotKeyRecorder::handleConfirm() {
    const HotKeyAction c = recorded_;
    QPointer<QWidget> context = context_;
    StateContainer& container = container_;
    closeWith(QVariant(true));
    const auto& l = currentAppLocalizations();
    // A combination needs a key and at least one modifier; a lone key is refused.
    if (!c.key || c.modifiers.empty()) {
        if (context) (void)showMessage(context, l.inputCorrectHotkey(), l.tip());
        return;
    }
    for (const auto& stored : container.read(hotKeyActionsProvider)) {
        // The edited action's own entry is no conflict.
        if (stored.action == c.action) continue;
        // Both parts must match exactly: K with Control does not conflict with K with Control and
        // Shift.
        if (stored.key == c.key && stored.modifiers == c.modifiers) {
            if (context) (void)showMessage(context, l.hotkeyConflict(), l.tip());
            return;
        }
    }
    updateOrAddHotKeyAction(container, c);
}

// Stores an entry without a key instead of erasing the action's entry; hotKeySubtitle then shows
// the text for no hot key. The checks in handleConfirm do not apply here.
void HotKeyRecorder::handleRemove() {
    const HotAction action = recorded_.action;
    StateContainer& container = container_;
    closeWith(QVariant(true));
    updateOrAddHotKeyAction(container, HotKeyAction{action, std::nullopt, {}});
}

HotKeyView::HotKeyView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TextStyle subtitleStyle = currentTheme().text.bodyMedium;
    subtitleStyle.color = currentTheme().colors.primary;
    for (HotAction action : allValues<HotAction>()) {
        // Starts empty; its text comes from the watch below, which is tied to the row and so ends
        // with it.
        auto* subtitle = new TileText(QString(), subtitleStyle);
        ListItemOptions options;
        options.subtitle = subtitle;
        auto self = this;
        options.onTap = [self, action] {
            // Read at the tap, not when the row is built, so the recorder opens with the
            // combination stored now.
            const HotKeyAction current = self->container_.read(getHotKeyActionProvider(action));
            QPointer<HotKeyRecorder> recorder = new HotKeyRecorder(self->container_, current, self);
            // Closed (or never shown): the keyboard and the desktop's grabs are given back
            // at once, not when the dialog is finally deleted.
            showCommonDialog<bool>(self, recorder).then(self, [recorder](const std::optional<bool>&) {
                // The dialog may already be deleted when the result arrives; its destructor has
                // then given everything back.
                if (recorder) recorder->releaseKeyboard();
            });
        };
        auto* item = new ListItem(actionMessage(action), std::move(options));
        item->setObjectName(QString::fromLatin1(enumName(action).data()));
        container_.watch(item, getHotKeyActionProvider(action),
                         [subtitle](const HotKeyAction& h) { subtitle->setText(hotKeySubtitle(h)); });
        rows_.push_back(item);
        column->addWidget(item);
    }
    column->addStretch(1);
}

QWidget* buildHotKeyPage(StateContainer& container) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(new HotKeyView(container));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Leaves the viewport unpainted so that the scaffold's background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    return makeBaseScaffold(currentAppLocalizations().hotkeyManagement(), {}, scroll);
}

}  // namespace tessarin
