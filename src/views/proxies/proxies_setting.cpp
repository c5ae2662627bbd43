/*
 * Builds a column of card rows, one row for each field of the stored proxies style, and keeps the
 * cards in step with it. The press handler given to a card does not mark it: it updates the style
 * held by the container, and a watch on that field then selects the card whose value equals the
 * stored one. One generic lambda builds all the rows from a list of choices, a getter and a
 * setter, so the rows differ only in what is passed to it. The icon style row also depends on the
 * type chosen in the first row.
 */
#include "views/proxies/proxies_setting.h"

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/scroll.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// What a card shows for one value; the value itself is the first half of the pair that holds this.
struct ProxiesStyleChoice {
    QString label;
    QString icon;  // empty: a text card
};

// One horizontally scrolling row of cards, 16 in from both sides, 16 apart.
QWidget* proxiesSettingCardRow(const std::vector<CommonCard*>& cards) {
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto* inner = new QWidget;
    auto* layout = new QHBoxLayout(inner);
    layout->setContentsMargins(SpacingTokens::l, 0, SpacingTokens::l, 0);
    layout->setSpacing(SpacingTokens::l);
    for (auto* card : cards) layout->addWidget(card);
    // Takes up the spare width, so a few cards stay at the left instead of spreading over a wide
    // sheet.
    layout->addStretch(1);
    auto* area = new QScrollArea;
    area->setWidget(inner);
    // Lets the row grow to the viewport when there is room; when the cards need more, the row
    // keeps its minimum width and scrolls.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read after the cards are in the layout; before that the hint would be the height of an empty
    // row.
    area->setFixedHeight(inner->sizeHint().height());
    area->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    return area;
}

// Keeps the order of the choices, so entry i is the value of card i in the same row.
template <typename V>
std::vector<V> proxiesStyleValues(const std::vector<std::pair<V, ProxiesStyleChoice>>& choices) {
    std::vector<V> out;
    for (const auto& [value, choice] : choices) out.push_back(value);
    return out;
}

}  // namespace

// One row per Section enumerator, reached by the enumerator's number: a new section needs a larger
// count here. The rows are sized once and not added to, so references into them hold while the
// widget lives.
ProxiesSetting::ProxiesSetting(StateContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), rows_(5) {
    const AppLocalizations texts;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, SpacingTokens::xxl);
    column->setSpacing(0);

    // Each section: its title, its choices and the field it replaces.
    const auto build = [&](Section which, const QString& title, auto choices, auto get, auto set, bool first) {
        using V = typename decltype(choices)::value_type::first_type;
        Row& row = rows_[std::size_t(which)];
        const std::vector<V> values = proxiesStyleValues(choices);
        for (const auto& [value, choice] : choices) {
            // The value and the setter are copied, since a press comes long after the choices
            // passed to this call are gone.
            auto press = [this, v = value, set] {
                // Works on a copy of the whole style and changes one field, so the other four
                // choices carry over.
                container_.holder(proxiesStyleSettingProvider).update([&](ProxiesStyleProps props) {
                    set(props, v);
                    return props;
                });
            };
            const bool selected = get(container_.read(proxiesStyleSettingProvider)) == value;
            // An empty icon picks the plain card: "loose" has none and becomes a text card, while
            // "tab" with view_carousel becomes an info card.
            row.cards.push_back(choice.icon.isEmpty() ? makeSettingTextCard(choice.label, selected, press)
                                                      : makeSettingInfoCard({choice.label, choice.icon}, selected, press));
        }
        auto* frame = new QWidget;
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        frameLayout->setSpacing(0);
        // The title and the cards go into one frame, so a section can be shown or hidden as a
        // whole.
        for (QWidget* part : generateSection({proxiesSettingCardRow(row.cards)}, title, first)) frameLayout->addWidget(part);
        row.frame = frame;
        column->addWidget(frame);
        // Each section follows only its own field.
        auto cards = row.cards;
        // Cards and values are matched by index. With loose, standard and tight as values and
        // standard stored, only card 1 ends up selected.
        container_.watch(frame, select(proxiesStyleSettingProvider, get), [cards, values](const V& current) {
            for (std::size_t i = 0; i < cards.size(); ++i) cards[i]->setSelected(values[i] == current);
        });
    };

    using Props = ProxiesStyleProps;
    build(Section::style, texts.style(),
          std::vector<std::pair<ProxiesType, ProxiesStyleChoice>>{
              {ProxiesType::tab, {lookupByText(QStringLiteral("tab")), QStringLiteral("view_carousel")}},
              {ProxiesType::list, {lookupByText(QStringLiteral("list")), QStringLiteral("view_list")}}},
          [](const Props& p) { return p.type; }, [](Props& p, ProxiesType v) { p.type = v; }, true);
    build(Section::sort, texts.sort(),
          std::vector<std::pair<ProxiesSortType, ProxiesStyleChoice>>{
              {ProxiesSortType::none, {texts.defaultText(), QStringLiteral("sort")}},
              {ProxiesSortType::delay, {texts.delay(), QStringLiteral("network_ping")}},
              {ProxiesSortType::name, {texts.name(), QStringLiteral("sort_by_alpha")}}},
          [](const Props& p) { return p.sortType; }, [](Props& p, ProxiesSortType v) { p.sortType = v; }, false);
    build(Section::layout, texts.layout(),
          std::vector<std::pair<ProxiesLayout, ProxiesStyleChoice>>{{ProxiesLayout::loose, {texts.loose(), {}}},
                                                        {ProxiesLayout::standard, {texts.standard(), {}}},
                                                        {ProxiesLayout::tight, {texts.tight(), {}}}},
          [](const Props& p) { return p.layout; }, [](Props& p, ProxiesLayout v) { p.layout = v; }, false);
    build(Section::size, texts.size(),
          std::vector<std::pair<ProxyCardType, ProxiesStyleChoice>>{
              {ProxyCardType::expand, {lookupByText(QStringLiteral("expand")), {}}},
              {ProxyCardType::shrink, {lookupByText(QStringLiteral("shrink")), {}}},
              {ProxyCardType::min, {lookupByText(QStringLiteral("min")), {}}}},
          [](const Props& p) { return p.cardType; }, [](Props& p, ProxyCardType v) { p.cardType = v; }, false);
    build(Section::iconStyle, texts.iconStyle(),
          std::vector<std::pair<ProxiesIconStyle, ProxiesStyleChoice>>{{ProxiesIconStyle::none, {texts.none(), {}}},
                                                           {ProxiesIconStyle::standard, {texts.standard(), {}}},
                                                           {ProxiesIconStyle::icon, {texts.onlyIcon(), {}}}},
          [](const Props& p) { return p.iconStyle; }, [](Props& p, ProxiesIconStyle v) { p.iconStyle = v; }, false);
    // Keeps the sections together at the top when the sheet is taller than they are.
    column->addStretch(1);

    // "Icon style" only in the list layout.
    QWidget* iconFrame = rows_[std::size_t(Section::iconStyle)].frame;
    // Hides the title along with the cards. Only the visibility changes, so the stored icon style
    // is still there when the list layout is chosen again.
    container_.watch(iconFrame, select(proxiesStyleSettingProvider, [](const Props& p) { return p.type; }),
                     [iconFrame](ProxiesType type) { iconFrame->setVisible(type == ProxiesType::list); });
}

const std::vector<CommonCard*>& ProxiesSetting::cards(Section section) const {
    return rows_[std::size_t(section)].cards;
}

QWidget* ProxiesSetting::section(Section section) const {
    return rows_[std::size_t(section)].frame;
}

}  // namespace tessarin
