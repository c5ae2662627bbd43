/*
 * Drives the theme page, the tools page and the pages and dialogs reached from them as a user
 * would, with clicks, drags and row taps, over real settings. A test shows a view, sends it input,
 * calls settle() so that posted work and motion finish, and then compares what the widgets show
 * with what the settings hold. Some checks read the typed state through a provider, others the
 * JSON document, so that both forms are covered. Pushed pages and dialogs are looked up afresh
 * after settling, and a page is popped before the next row is tapped.
 */
#include "view_fixture.h"

#include "pages/app_locale.h"
#include "pages/options_dialog.h"
#include "pages/scaffold.h"
#include "views/config/advanced_config_view.h"
#include "views/config/on_demand_view.h"
#include "views/theme_view.h"
#include "views/tools_view.h"
#include "widgets/card.h"
#include "widgets/disabled_mask.h"
#include "widgets/list_rows.h"
#include "widgets/text.h"
#include "views/slider.h"
#include "widgets/toggles.h"

#include <QScrollArea>

#include <memory>
#include <tuple>

namespace tessarin {
namespace {

class ThemeViewTest : public test::ViewTest {
protected:
    // Reads the current state on every call, so it has to be called after settle() to see the
    // result of an input.
    ThemeProps theme() { return c().read(themeSettingProvider); }
    // Changes the stored scale without going through the page. The current state is copied first,
    // so the theme mode and the other fields keep their values.
    void setScale(bool enable, double scale) {
        c().holder(themeSettingProvider).update([&](const ThemeProps& t) {
            ThemeProps next = t;
            next.textScale = {enable, scale};
            return next;
        });
    }
    // Presses and drags the slider's thumb to the x position.
    static void drag(CommonSlider* slider, double x) {
        // Starts on the thumb, wherever the current value puts it, so the gesture is a drag from
        // there and not a press somewhere else on the track.
        const QPoint from(int(slider->xOf(slider->value())), slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        // Built by hand so that it looks like a move in mid-drag: no button caused the event, but
        // the left one is held down.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, slider->height() / 2.0), slider->mapToGlobal(QPointF(x, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the slider has handled the move before the release below
        // arrives.
        QCoreApplication::sendEvent(slider, &move);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(int(x), slider->height() / 2));
    }
};

// The last two pairs tell rounding from the alternatives: 1.006 is 100.6 percent, which cutting
// off would show as 100%, and 0.994 is 99.4 percent, which rounding up would show as 100%.
TEST(TextScalePercent, RoundsTheScale) {
    for (const auto& [scale, text] : std::vector<std::pair<double, QString>>{
             {1.0, "100%"}, {1.25, "125%"}, {0.8, "80%"}, {1.4, "140%"}, {1.006, "101%"}, {0.994, "99%"}})
        EXPECT_EQ(textScalePercent(scale), text) << scale;
}

TEST_F(ThemeViewTest, AMissingTextScaleShowsOffAtOneHundred) {
    // Set before the view is built, so this tests the first display rather than an update. The
    // JSON names only the mode; the dark card being selected below shows that it was read.
    c().holder(themeSettingProvider).setState(ThemeProps::fromJson(Json{{"themeMode", "dark"}}));
    auto* view = show(new ThemeView(c()));
    EXPECT_FALSE(view->scaleRow()->switchControl()->value());
    EXPECT_DOUBLE_EQ(view->slider()->value(), 1.0);
    EXPECT_EQ(view->percent()->text(), "100%");
    EXPECT_FALSE(view->sliderBox()->isActive());
    EXPECT_TRUE(view->sliderMask()->isMaskOn());
    EXPECT_TRUE(view->modeCard(ThemeMode::dark)->options().selected);
    EXPECT_FALSE(view->modeCard(ThemeMode::system)->options().selected);
}

TEST_F(ThemeViewTest, TheSliderIsInertWhileOffAndStoresWhileOn) {
    // 1.25 is neither the neutral scale nor an end of the slider, so a drag to x 0 that got
    // through would be visible as 0.8.
    setScale(false, 1.25);
    auto* view = show(new ThemeView(c()));
    EXPECT_EQ(view->percent()->text(), "125%");
    // Off: a drag reaches nothing.
    drag(view->slider(), 0);
    // Settling before the check gives a delayed write the chance to show up.
    settle();
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.25);
    EXPECT_EQ(view->percent()->text(), "125%");

    tapRow(view->scaleRow());
    settle();
    EXPECT_TRUE(theme().textScale.enable);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.25) << "turning on applies the stored scale";
    EXPECT_TRUE(view->sliderBox()->isActive());
    EXPECT_FALSE(view->sliderMask()->isMaskOn());
    // The same drag that had no effect before; only the switch has changed. It now reaches the
    // lower end, 0.8, and the one to the full width reaches the upper end, 1.4.
    drag(view->slider(), 0);
    settle();
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 0.8);
    EXPECT_EQ(view->percent()->text(), "80%");
    drag(view->slider(), view->slider()->width());
    settle();
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.4);
    EXPECT_EQ(view->percent()->text(), "140%");
    // Dragging stores a new scale but must leave the switch on.
    EXPECT_TRUE(theme().textScale.enable);
}

TEST_F(ThemeViewTest, ACardStoresItsMode) {
    auto* view = show(new ThemeView(c()));
    click(view->modeCard(ThemeMode::light));
    settle();
    EXPECT_EQ(theme().themeMode, ThemeMode::light);
    EXPECT_TRUE(view->modeCard(ThemeMode::light)->options().selected);
    // The mode is stored as text in the document, while theme() above returns the enumeration
    // value.
    EXPECT_EQ(at({"themeProps", "themeMode"}), "light");
}

class ToolsViewTest : public test::ViewTest {};

// The full list of titles fixes the order and rules out extra rows. The fourth title is expected
// in Chinese even among English ones. row() gives null for a name the page does not have.
TEST_F(ToolsViewTest, SettingsRowsInOrderAndNoLoopbackRow) {
    auto* view = show(new ToolsView(c()));
    QStringList titles;
    for (auto* item : view->findChildren<ListItem*>())
        titles << static_cast<TileText*>(item->tile()->title())->text();
    EXPECT_EQ(titles, (QStringList{"Language", "Theme", "Hotkey Management", QStringLiteral("诊断日志"),
                                   "Basic configuration", "Advanced configuration", "Application"}));
    EXPECT_EQ(view->sectionTitles(), QStringList{"Settings"});
    EXPECT_EQ(view->row("_LoopbackItem"), nullptr);
}

TEST_F(ToolsViewTest, LanguageTable) {
    // The position in this list is also the row index in the dialog below: 0 is no stored locale,
    // 2 is "ja", 4 is "zh_CN".
    EXPECT_EQ(localeOptions(), (std::vector<std::optional<std::string>>{std::nullopt, "en", "ja", "ru", "zh_CN"}));
    QStringList labels;
    for (const auto& o : localeOptions()) labels << localeLabel(o);
    EXPECT_EQ(labels, (QStringList{"Default", "English", "Japanese", "Russian", "Simplified Chinese"}));

    auto* view = show(new ToolsView(c()));
    // Looks the row up at each call, so it reads the subtitle of the row the view holds now.
    auto subtitle = [&] {
        return static_cast<TileText*>(view->row("_LocaleItem")->tile()->subtitle())->text();
    };
    EXPECT_EQ(subtitle(), "Default");
    // Ends with index 0, so the run also covers clearing a choice that was stored before, and the
    // last subtitle check can expect "Default" again.
    for (const auto& [index, stored] : std::vector<std::pair<int, std::optional<std::string>>>{
             {4, "zh_CN"}, {2, "ja"}, {0, std::nullopt}}) {
        tapRow(view->row("_LocaleItem"));
        settle();
        auto* dialog = top<OptionsDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->rows().size(), 5u);
        tapRow(dialog->rows()[std::size_t(index)]);
        settle();
        EXPECT_EQ(c().read(appSettingProvider).locale, stored);
        // No choice is stored as JSON null, not as a text.
        if (stored) EXPECT_EQ(at({"appSettingProps", "locale"}), *stored);
        else EXPECT_TRUE(at({"appSettingProps", "locale"}).is_null());
    }
    EXPECT_EQ(subtitle(), "Default");
}

TEST_F(ToolsViewTest, ALanguageChangeRetitlesTheOpenPageWithItsRows) {
    // The language scope is made before the page in the application; the page
    // must not depend on hearing of the new setting after it.
    for (const bool scopeFirst : {true, false}) {
        SCOPED_TRACE(scopeFirst);
        // Declared outside both branches so that it lives through the whole pass, whichever of
        // scope and page was made first.
        std::unique_ptr<AppLocale> scope;
        // A fixed list holding just English. Picking index 0, which stores no locale, is therefore
        // expected to bring "Tools" and "Language" back.
        const auto english = [] { return QList<Locale>{Locale(QStringLiteral("en"))}; };
        if (scopeFirst) scope = std::make_unique<AppLocale>(c(), nullptr, nullptr, english);
        auto* view = show(new ToolsView(c()));
        if (!scopeFirst) scope = std::make_unique<AppLocale>(c(), nullptr, nullptr, english);
        settle();
        // The bar shown now (a replaced one waits hidden for its deletion).
        auto title = [&] {
            // After a retitling the search can find two titles, the old bar's and the new one's;
            // isVisibleTo skips the one whose bar is hidden. If none is visible the empty string
            // makes the comparison fail with a readable message.
            for (auto* text : view->scaffold()->topBar()->findChildren<TooltipText*>(QStringLiteral("scaffoldTitle")))
                if (text->isVisibleTo(view)) return text->text();
            return QString();
        };
        auto rowTitle = [&] {
            return static_cast<TileText*>(view->row("_LocaleItem")->tile()->title())->text();
        };
        ASSERT_EQ(title(), "Tools");
        // Page title and row title are checked together after each choice, since a page that
        // rebuilt only its rows would keep the old bar title.
        for (const auto& [index, page, row] : std::vector<std::tuple<int, QString, QString>>{
                 {2, QStringLiteral("ツール"), QStringLiteral("言語")},
                 {4, QStringLiteral("工具"), QStringLiteral("语言")},
                 {0, QStringLiteral("Tools"), QStringLiteral("Language")}}) {
            tapRow(view->row("_LocaleItem"));
            settle();
            auto* dialog = top<OptionsDialog>();
            ASSERT_NE(dialog, nullptr);
            tapRow(dialog->rows()[std::size_t(index)]);
            settle();
            EXPECT_EQ(rowTitle(), row) << index;
            EXPECT_EQ(title(), page) << index;
        }
        // The page goes before the scope in both passes, whatever order they were made in.
        delete view;
        scope.reset();
        // Loads English explicitly, so the next pass does not depend on what the scope left
        // loaded.
        AppLocalizations::load(Locale(QStringLiteral("en")));
    }
}

TEST_F(ToolsViewTest, RowsOpenTheirPages) {
    // ThemeView is recognised by its type, the other pages by the object name of a widget inside
    // them.
    auto* view = show(new ToolsView(c()));
    // Each page by a part only it has.
    for (const auto& [row, part] : std::vector<std::pair<QString, QString>>{{"_ThemeItem", "ThemeView"},
                                                                           {"_ConfigItem", "LogLevelItem"},
                                                                           {"_AdvancedConfigItem", "NetworkItem"},
                                                                           {"_SettingItem", "MinimizeItem"},
                                                                           {"_HotkeyItem", "start"}}) {
        SCOPED_TRACE(row.toStdString());
        tapRow(view->row(row));
        settle();
        // Stops here if the tap pushed nothing; the search below would otherwise run on the root
        // page.
        ASSERT_NE(topPage(), root);
        // Only printed when the check below fails; it does not decide the result.
        const bool found = topPage()->findChild<QWidget*>(part) || topPage()->findChild<ThemeView*>();
        EXPECT_TRUE(part == "ThemeView" ? topPage()->findChild<ThemeView*>() != nullptr
                                        : topPage()->findChild<QWidget*>(part) != nullptr)
            << found;
        // Returns to the root, so that the next pass can again tell a new page by topPage()
        // differing from it.
        nav->maybePop();
        settle();
    }
}

TEST_F(ToolsViewTest, AdvancedRowsOpenNetworkOnDemandAndDns) {
    auto* page = show(buildAdvancedConfigPage(c()));
    const auto rows = page->findChildren<ListItem*>();
    QStringList names;
    for (auto* row : rows) names << row->objectName();
    EXPECT_EQ(names, (QStringList{"NetworkItem", "OnDemandItem", "DnsItem", "AddedRulesItem", "ScriptItem"}));
    // Asserted, unlike the names above, because the loops below index the list up to 4.
    ASSERT_EQ(rows.size(), 5);
    // Without their pages registered, the last two rows open nothing.
    for (int i = 3; i < 5; ++i) {
        tapRow(rows[i]);
        settle();
        EXPECT_EQ(topPage(), root);
    }
    // Matched to the rows by index. The middle page is found by type, so its text here only keeps
    // the other two in place.
    const QStringList parts{"SystemProxyItem", "OnDemandView", "ListenItem"};
    for (int i = 0; i < 3; ++i) {
        tapRow(rows[i]);
        settle();
        ASSERT_NE(topPage(), root);
        if (i == 1) EXPECT_NE(topPage()->findChild<OnDemandView*>(), nullptr);
        else EXPECT_NE(topPage()->findChild<QWidget*>(parts[i]), nullptr) << parts[i].toStdString();
        nav->maybePop();
        settle();
    }
}

}  // namespace
}  // namespace tessarin
