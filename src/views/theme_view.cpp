/*
 * Builds the page on which the theme mode and the text scale are chosen. State runs in one
 * direction: a tap, a switch or a slider move writes a changed copy of ThemeProps to the holder of
 * themeSettingProvider, and two watches on that provider set the widgets from what is stored. The
 * constructor creates the widgets before it registers the watches, because the callbacks use the
 * member pointers without null checks. buildThemePage puts the view in a vertical scroll area and
 * a scaffold.
 */
#include "views/theme_view.h"

#include "l10n/l10n.h"
#include "models/config.h"
#include "pages/list_item.h"
#include "pages/scaffold.h"
#include "providers/settings/settings_holders.h"
#include "views/config/setting_rows.h"
#include "widgets/card.h"
#include "widgets/disabled_mask.h"
#include "widgets/list_tile.h"
#include "views/slider.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

constexpr int kThemeSide = 16;
constexpr int kStripHeight = 56;
constexpr int kCardGap = 16;
constexpr int kBlockGap = 16;
constexpr int kBottomGap = 32;
constexpr int kSliderGap = 32;

struct ModeItem {
    ThemeMode mode;
    const char* icon;
};
// The cards appear in the order of this array, while cards_ is indexed by the enum value, so the
// two orders need not agree. A further mode needs an entry here, a case in modeLabel and a larger
// cards_ array.
constexpr ModeItem kModes[] = {
    {ThemeMode::system, "auto_mode"}, {ThemeMode::light, "light_mode"}, {ThemeMode::dark, "dark_mode"}};

QString modeLabel(ThemeMode mode) {
    const auto& l = currentAppLocalizations();
    switch (mode) {
        case ThemeMode::system: return l.auto_();
        case ThemeMode::light: return l.light();
        case ThemeMode::dark: return l.dark();
    }
    // Reached by a value outside the three cases above; the label is then empty.
    return {};
}

// A header with an icon and a title above its child, 16 apart.
QWidget* itemCard(const QString& icon, const QString& title, QWidget* child) {
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockGap);
    column->addWidget(new InfoHeader(Info{title, icon}));
    column->addWidget(child);
    return card;
}

}  // namespace

// Rounds instead of truncating: 1.15 × 100 comes out just below 115 in binary floating point and
// would otherwise read 114%.
QString textScalePercent(double scale) {
    return QString::number(std::lround(scale * 100)) + QStringLiteral("%");
}

// The container is held by reference, so it must outlive this view.
ThemeView::ThemeView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const auto& l = currentAppLocalizations();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kBottomGap);
    column->setSpacing(0);

    // Theme mode: three cards in a strip that scrolls sideways when narrow.
    auto* strip = new QWidget;
    auto* cards = new QHBoxLayout(strip);
    cards->setContentsMargins(kThemeSide, 0, kThemeSide, 0);
    cards->setSpacing(kCardGap);
    for (const auto& item : kModes) {
        const ThemeMode mode = item.mode;
        // The tap just writes the mode. The card is marked in the themeMode watch below, so the
        // mark follows the stored state whoever changed it.
        auto* card = makeSettingInfoCard(Info{modeLabel(mode), QString::fromLatin1(item.icon)}, false, [this, mode] {
            container_.holder(themeSettingProvider).update([mode](const ThemeProps& t) {
                // Starting from a copy keeps the other theme fields as they are.
                ThemeProps next = t;
                next.themeMode = mode;
                return next;
            });
        });
        card->setFixedHeight(kStripHeight);
        // The enum value must lie in 0 to 2 to fit the array; modeCard() uses the same index.
        cards_[std::size_t(mode)] = card;
        cards->addWidget(card);
    }
    // Takes up the spare width, so the cards stay together at the left when the strip is wider
    // than they need.
    cards->addStretch(1);
    auto* stripScroll = new QScrollArea;
    stripScroll->setWidget(strip);
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll->setFixedHeight(kStripHeight);
    stripScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns auto fill on for its widget, so this has to come after that
    // call.
    strip->setAutoFillBackground(false);
    column->addWidget(itemCard(QStringLiteral("brightness_high"), l.themeMode(), stripScroll));
    column->addSpacing(kBlockGap);

    // Text scale: the switch row, then the slider with its percentage.
    TextStyle titleStyle = currentTheme().text.titleSmall;
    titleStyle.color = currentTheme().colors.onSurfaceVariant;
    ListItemOptions rowOptions;
    rowOptions.leading = new RowIcon(QStringLiteral("text_fields"));
    // A placeholder: the text scale watch below replaces it with a delegate that carries the
    // stored state and the callback.
    rowOptions.delegate = SwitchDelegate{};
    scaleRow_ = new ListItem(new TileText(l.textScale(), titleStyle), std::move(rowOptions));
    column->addWidget(scaleRow_);

    auto* sliderRow = new QWidget;
    auto* row = new QHBoxLayout(sliderRow);
    row->setContentsMargins(kThemeSide, 0, kThemeSide, 0);
    row->setSpacing(kSliderGap);
    // The slider sits in the activation box and the box in the mask, and the mask is what goes
    // into the row. They start at 1.0 and inactive; the text scale watch then sets them from the
    // stored values.
    slider_ = new CommonSlider(kTextScaleMin, kTextScaleMax, 1.0);
    sliderBox_ = new ActivateBox(slider_, false);
    mask_ = new DisabledMask(sliderBox_, true);
    row->addWidget(mask_, 1);
    percent_ = new TileText(textScalePercent(1.0), currentTheme().text.titleMedium);
    percent_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Reserves room for the text at kTextScaleMax (1.4 gives 140%), so the slider does not change
    // width as the text goes from 80% to 140%. A new maximum needs a new sample text here.
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("140%")) + kThemeSide);
    row->addWidget(percent_, 0, Qt::AlignVCenter);
    column->addWidget(sliderRow);
    column->addStretch(1);

    connect(slider_, &CommonSlider::valueChanged, this, [this](double scale) {
        container_.holder(themeSettingProvider).update([scale](const ThemeProps& t) {
            ThemeProps next = t;
            // The enable flag is kept from the copy, so moving the slider does not touch the
            // switch.
            next.textScale.scale = scale;
            return next;
        });
    });

    container_.watch(this, select(themeSettingProvider, [](const ThemeProps& t) { return t.themeMode; }),
                     [this](const ThemeMode& mode) {
                         // Setting every card in one pass also clears the mark on the card chosen
                         // before.
                         for (const auto& item : kModes) cards_[std::size_t(item.mode)]->setSelected(item.mode == mode);
                     });
    container_.watch(this, select(themeSettingProvider, [](const ThemeProps& t) { return t.textScale; }),
                     [this](const ThemeProps::TextScale& scale) {
                         // The delegate holds the switch's value, so a changed state needs a new
                         // delegate, again with its callback.
                         scaleRow_->setDelegate(SwitchDelegate{scale.enable, [this](bool enable) {
                                                                   container_.holder(themeSettingProvider)
                                                                       .update([enable](const ThemeProps& t) {
                                                                           ThemeProps next = t;
                                                                           next.textScale.enable = enable;
                                                                           return next;
                                                                       });
                                                               }});
                         slider_->setValue(scale.scale);
                         sliderBox_->setActive(scale.enable);
                         slider_->setFocusPolicy(scale.enable ? Qt::StrongFocus : Qt::NoFocus);
                         // Also refuses events sent to the slider itself, not only pointer hits.
                         slider_->setEnabled(scale.enable);
                         mask_->setDisabled(!scale.enable);
                         // The stored number is shown while the switch is off too. Switching
                         // changes the enable flag alone, so the chosen scale comes back when it
                         // is turned on again.
                         percent_->setText(textScalePercent(scale.scale));
                     });
}

QWidget* buildThemePage(StateContainer& container) {
    auto* scroll = new QScrollArea;
    scroll->setWidget(new ThemeView(container));
    // The view takes the viewport's width, and with the horizontal bar off the page scrolls
    // vertically, while the mode strip scrolls sideways in its own area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return makeBaseScaffold(currentAppLocalizations().theme(), {}, scroll);
}

}  // namespace tessarin
