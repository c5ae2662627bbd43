/*
 * Builds a settings row around one ListTile and turns taps into the action its delegate describes.
 * The constructor picks the controls by the delegate's kind: a switch, a radio, or a container
 * around the tile that can open a page. From then on tap() dispatches on the stored delegate,
 * while the switch and the radio report presses through their own signals. Taps and presses only
 * report: the stored value changes through setDelegate(), and a radio's state is read from the
 * group around the row.
 */
#include "pages/list_item.h"

#include "pages/home_state_port.h"
#include "pages/options_dialog.h"
#include "pages/sheet.h"
#include "widgets/input_dialog.h"
#include "widgets/open_container.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr QMarginsF kSwitchPadding{16, 0, 8, 0};

}  // namespace

ListItem::ListItem(const QString& title, ListItemOptions options, QWidget* parent)
    : ListItem(tileTitle(title), std::move(options), parent) {}

// The options move into options_ before the body runs, so everything below must read options_ and
// not the emptied parameter.
ListItem::ListItem(QWidget* title, ListItemOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    ListTileOptions tileOptions;
    const bool isSwitch = std::holds_alternative<SwitchDelegate>(options_.delegate);
    // A padding given by the caller wins even on a switch row; the two defaults differ only on the
    // right side, 8 against 16.
    tileOptions.padding = options_.padding.value_or(isSwitch ? kSwitchPadding : QMarginsF(16, 0, 16, 0));
    tileOptions.titleAlignment = options_.titleAlignment;
    tileOptions.horizontalTitleGap = options_.horizontalTitleGap;
    tileOptions.minVerticalPadding = options_.minVerticalPadding;
    tileOptions.minHeight = options_.minHeight;
    tile_ = new ListTile(title, options_.subtitle, tileOptions);
    tile_->setLeading(options_.leading);
    tile_->setTrailing(options_.trailing);

    if (const auto* s = std::get_if<SwitchDelegate>(&options_.delegate)) {
        switch_ = new CommonSwitch(s->value);
        tile_->setTrailing(switch_);
        connect(switch_, &CommonSwitch::valueRequested, this, [this](bool value) {
            // The delegate is looked up when the signal fires, so a callback replaced through
            // setDelegate() is the one that runs.
            if (const auto* d = std::get_if<SwitchDelegate>(&options_.delegate); d && d->onChanged) d->onChanged(value);
        });
    } else if (std::holds_alternative<RadioDelegate>(options_.delegate)) {
        radio_ = new CommonRadio(false);
        tile_->setLeading(radio_);
        connect(radio_, &CommonRadio::valueRequested, this, &ListItem::onRadioPressed);
    }

    // A plain row without onTap gets no tap action at all. Every other kind gets one, even if its
    // own callback is empty, and tap() checks for that.
    const bool reacts = !std::holds_alternative<Delegate>(options_.delegate) || options_.onTap;
    if (reacts) tile_->setTapAction([this] { tap(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (const auto* open = std::get_if<OpenDelegate>(&options_.delegate)) {
        auto page = open->page;
        ListTile* tile = tile_;
        container_ = new OpenContainer([tile](const std::function<void()>&) { return tile; },
                                       [page](const OpenContainer::CloseAction&) { return page ? page() : new QWidget(); },
                                       open->onClosed);
        // The row's own tap decides between the container and a full page.
        container_->setOpensOnTap(false);
        layout->addWidget(container_);
    } else {
        layout->addWidget(tile_);
    }
    // The height is fixed to what the layout asks for but may depend on the width, so a row can
    // grow when its contents wrap.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The controls and the tap action were built for one kind of delegate, so a delegate of another
// kind is ignored and the old one stays. For the same kind the new value goes straight to the
// switch, or the radio is compared with its group again.
void ListItem::setDelegate(ListDelegate delegate) {
    if (delegate.index() != options_.delegate.index()) return;
    options_.delegate = std::move(delegate);
    if (const auto* s = std::get_if<SwitchDelegate>(&options_.delegate); s && switch_) switch_->setValue(s->value);
    syncRadio();
}

void ListItem::tap() {
    // The dialogs answer later, when the row may already be destroyed. Their continuations run on
    // the application object and check this pointer before calling onChanged, which they hold as a
    // copy because setDelegate() can replace the delegate meanwhile.
    QPointer<ListItem> self(this);
    std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Delegate>) {
                if (options_.onTap) options_.onTap();
            } else if constexpr (std::is_same_v<D, InputDelegate>) {
                InputDialogOptions dialog;
                dialog.title = d.title;
                dialog.value = d.value;
                dialog.suffixText = d.suffixText;
                dialog.resetValue = d.resetValue;
                dialog.validator = d.validator;
                dialog.mode = ValidationMode::onUserInteraction;
                auto onChanged = d.onChanged;
                showInputDialog(this, std::move(dialog))
                    .then(QCoreApplication::instance(), [self, onChanged](const std::optional<QString>& value) {
                        if (self && value && onChanged) onChanged(*value);
                    });
            } else if constexpr (std::is_same_v<D, OptionsDelegate>) {
                auto onChanged = d.onChanged;
                showOptionsDialog(this, d.title, d.options, d.value, d.textBuilder)
                    .then(QCoreApplication::instance(), [self, onChanged](const std::optional<QVariant>& value) {
                        if (self && value && onChanged) onChanged(*value);
                    });
            } else if constexpr (std::is_same_v<D, OpenDelegate>) {
                // In the mobile view the container opens the page from the row; in other views, or
                // with no port, the page is shown through showExtend().
                auto* port = homeStatePort();
                if (port && port->isMobileView()) {
                    container_->openContainer();
                    return;
                }
                auto page = d.page;
                // Unlike the dialog callbacks above, onClosed is not tied to the row, so it is
                // called even if the row is gone when the page closes.
                auto onClosed = d.onClosed;
                ExtendProps props;
                props.maxWidth = d.maxWidth;
                props.blur = d.blur;
                props.forceFull = true;
                showExtend(this, [page](QWidget*) { return page ? page() : new QWidget(); }, props)
                    .then(QCoreApplication::instance(), [onClosed](const std::optional<QVariant>& value) {
                        if (onClosed) onClosed(value);
                    });
            } else if constexpr (std::is_same_v<D, SwitchDelegate>) {
                // Reports the opposite of the stored value without storing it: at false each tap
                // reports true until setDelegate() brings the new value.
                if (d.onChanged) d.onChanged(!d.value);
            } else if constexpr (std::is_same_v<D, RadioDelegate>) {
                if (d.onTap) d.onTap();
            }
        },
        options_.delegate);
}

void ListItem::showEvent(QShowEvent*) {
    // Registers with the group once, at the first show rather than in the constructor, when the
    // row may not yet have its place below the group. The flag keeps later shows from registering
    // again; they only sync.
    if (radio_ && !dependsOnGroup_) {
        dependsOnGroup_ = true;
        RadioGroup::depend(this, [this] { syncRadio(); });
    }
    syncRadio();
}

void ListItem::syncRadio() {
    const auto* d = std::get_if<RadioDelegate>(&options_.delegate);
    if (!d || !radio_) return;
    const auto group = RadioGroup::of(this);
    // Without a group, or with a group that has no value, the radio shows as unselected.
    const bool selected = group && group->groupValue && *group->groupValue == d->value;
    // The first look is instant; later changes move.
    radio_->setValue(selected, radioSynced_);
    radioSynced_ = true;
}

// A press on the radio itself goes to the group's onChanged, while a tap elsewhere on the row
// calls the delegate's onTap.
void ListItem::onRadioPressed(bool select) {
    const auto* d = std::get_if<RadioDelegate>(&options_.delegate);
    if (!d) return;
    const auto group = RadioGroup::of(this);
    if (!group || !group->onChanged) return;
    // Pressing the selected radio reports no value.
    group->onChanged(select ? std::optional<QVariant>(d->value) : std::nullopt);
}

}  // namespace tessarin
