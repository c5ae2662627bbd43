// The proxies settings sheet: one field per section, the icon style only in
// the list layout, and a repeat choice that stores nothing.

#include "views/proxies/proxies_setting.h"
#include "views_fixture.h"

#include "l10n/l10n.h"
#include "providers/settings/settings_holders.h"
#include "support/test_support.h"
#include "widgets/card.h"
#include "widgets/text.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using Section = ProxiesSetting::Section;

// Each test builds its own sheet on the fixture's container, so what a click stores can be read
// back through the provider rather than from the sheet.
class ProxiesSettingTest : public test::ViewsTest {
protected:
    ProxiesStyleProps props() { return container->read(proxiesStyleSettingProvider); }
};

// One sheet takes all ten clicks in turn, so every case starts from the style the case before left
// behind. Comparing the whole struct catches a click that also touches a neighbouring field.
TEST_F(ProxiesSettingTest, EachCardReplacesOnlyItsSectionsField) {
    auto* sheet = new ProxiesSetting(*container, host.get());
    struct Case {
        Section section;
        int card;
        std::function<void(ProxiesStyleProps&)> expect;
    };
    // The order matters: the first case switches to the list layout and the last one back to tabs,
    // so the icon style cases run while their section applies.
    const Case cases[] = {
        {Section::style, 1, [](ProxiesStyleProps& p) { p.type = ProxiesType::list; }},
        {Section::sort, 1, [](ProxiesStyleProps& p) { p.sortType = ProxiesSortType::delay; }},
        {Section::sort, 2, [](ProxiesStyleProps& p) { p.sortType = ProxiesSortType::name; }},
        {Section::layout, 0, [](ProxiesStyleProps& p) { p.layout = ProxiesLayout::loose; }},
        {Section::layout, 2, [](ProxiesStyleProps& p) { p.layout = ProxiesLayout::tight; }},
        {Section::size, 1, [](ProxiesStyleProps& p) { p.cardType = ProxyCardType::shrink; }},
        {Section::size, 2, [](ProxiesStyleProps& p) { p.cardType = ProxyCardType::min; }},
        {Section::iconStyle, 2, [](ProxiesStyleProps& p) { p.iconStyle = ProxiesIconStyle::icon; }},
        {Section::iconStyle, 0, [](ProxiesStyleProps& p) { p.iconStyle = ProxiesIconStyle::none; }},
        {Section::style, 0, [](ProxiesStyleProps& p) { p.type = ProxiesType::tab; }},
    };
    for (const auto& c : cases) {
        // Copied before the click; taken afterwards it would already hold the new value and the
        // comparison would prove nothing.
        ProxiesStyleProps expected = props();
        c.expect(expected);
        sheet->cards(c.section).at(std::size_t(c.card))->click();
        EXPECT_EQ(props(), expected) << int(c.section) << "/" << c.card;
        // The row must end with exactly one selected card. After sort card 2, for example, card 1
        // from the case before has to be unselected again.
        const auto& row = sheet->cards(c.section);
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_EQ(row[i]->options().selected, int(i) == c.card) << int(c.section) << "/" << i;
    }
}

TEST_F(ProxiesSettingTest, IconStyleShowsOnlyInTheListLayoutWithTheStoredChoice) {
    auto* sheet = new ProxiesSetting(*container, host.get());
    // isVisible() is false for a child of a hidden window, so without this the checks below could
    // not tell a hidden section from an unshown host.
    host->show();
    EXPECT_FALSE(sheet->section(Section::iconStyle)->isVisible());
    EXPECT_TRUE(sheet->section(Section::style)->isVisible());
    // Stored while the section is hidden, so the check on card 2 later proves that the section
    // shows the stored value once it appears.
    container->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
        p.iconStyle = ProxiesIconStyle::icon;
        return p;
    });
    sheet->cards(Section::style).at(1)->click();
    EXPECT_TRUE(sheet->section(Section::iconStyle)->isVisible());
    EXPECT_TRUE(sheet->cards(Section::iconStyle).at(2)->options().selected);
    sheet->cards(Section::style).at(0)->click();
    EXPECT_FALSE(sheet->section(Section::iconStyle)->isVisible());
}

TEST_F(ProxiesSettingTest, ChoosingTheSelectedCardAgainStoresAndSavesNothing) {
    auto* sheet = new ProxiesSetting(*container, host.get());
    int told = 0;
    auto counting = container->listen(proxiesStyleSettingProvider, [&](const auto&, const auto&) { ++told; });
    int configTold = 0;
    auto saving = container->listen(configProvider, [&](const auto&, const auto&) { ++configTold; });
    for (Section s : {Section::style, Section::sort, Section::layout, Section::size, Section::iconStyle}) {
        for (CommonCard* card : sheet->cards(s))
            if (card->options().selected) card->click();
    }
    // Runs pending work before the zeros are checked, so a store or save left for later would
    // still be counted.
    pump();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(configTold, 0);
    // The counter-check: a card that is not selected must raise the count to exactly one, which
    // shows that the zeros above do not come from a deaf listener.
    sheet->cards(Section::size).at(2)->click();
    EXPECT_EQ(told, 1);
}

TEST_F(ProxiesSettingTest, LabelsLookedUpByValueName) {
    // Lookups by value name need a registered catalogue.
    ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en"))));
    auto* sheet = new ProxiesSetting(*container, host.get());
    // The size card of `expand` reads "Standard", like the layout card of `standard`.
    const auto textOf = [](CommonCard* card) {
        QStringList texts;
        for (auto* child : card->findChildren<TooltipText*>()) texts << child->text();
        return texts.join(QString());
    };
    EXPECT_EQ(textOf(sheet->cards(Section::size).at(0)), QStringLiteral("Standard"));
    EXPECT_EQ(textOf(sheet->cards(Section::layout).at(1)), QStringLiteral("Standard"));
    EXPECT_EQ(textOf(sheet->cards(Section::style).at(0)), QStringLiteral("Tab"));
    EXPECT_EQ(textOf(sheet->cards(Section::iconStyle).at(2)), QStringLiteral("Icon"));
}

}  // namespace
}  // namespace tessarin
