/*
 * Checks how list rows look and react: corners and dividers by place in a group, presses against
 * selections, section headers, and title colours that follow the theme. Rows learn their place
 * from a provider set on a widget above them, so the tests either let a section builder set it or
 * place it by hand before parenting a row. Pointer tests show the widget and deliver posted events
 * first, because a click is aimed with the sizes the layout gave.
 */
#include "common/layout.h"
#include "manual_clock.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace tessarin {
namespace {

class ListRowsTest : public ::testing::Test {
protected:
    // Each row made here adds to the same presses counter, whichever test builds it. The caller
    // must give the row a parent, which then owns it.
    DecorationListItem* row(bool danger = false) {
        DecorationListItemOptions options;
        options.danger = danger;
        options.onPressed = [this] { ++presses; };
        return new DecorationListItem(tileTitle("Row"), options);
    }
    // Call it once per test: the window takes a single layout. The posted events and the
    // activation settle the geometry now, so that heights and click points can be read right
    // after.
    void show(QWidget* content) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(content);
        window.resize(400, 400);
        window.show();
        QCoreApplication::sendPostedEvents();
        if (window.layout()) window.layout()->activate();
    }
    // Aims left of the centre at half height: a widget 300 wide and 60 high is hit at (100, 30).
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 3, w->height() / 2)); }

    QWidget window;
    int presses = 0;
};

// A row made in one theme shows its title and subtitle in the roles of the
// theme in force, not in the colours it was made with; a colour of its own
// (not a role) stays.
TEST(TileTextTheme, RoleColoursFollowTheThemeAndOthersStay) {
    const auto build = [](Brightness b) { return Theme::build(QColor(0x6750A4), b); };
    // Compares colours as text with their alpha, so a failure prints readable values and a missing
    // colour shows as "none".
    const auto hex = [](const std::optional<QColor>& c) {
        return c ? c->name(QColor::HexArgb).toStdString() : std::string("none");
    };
    ThemeHost::instance().setTheme(build(Brightness::light));
    TileText* title = tileTitle(QStringLiteral("语言"));
    TileText* subtitle = tileSubtitle(QStringLiteral("中文简体"));
    TextStyle own = currentTheme().text.bodyMedium;
    own.color = QColor(0xFF3B82F6);
    auto* link = new TileText(QStringLiteral("link"), own);
    QWidget host;
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle), static_cast<QWidget*>(link)})
        w->setParent(&host);
    // Dark comes first because the texts were made in light: a colour fixed at creation would fail
    // at once. Going back to light and to dark again shows that the update is not a single event.
    for (const Brightness b : {Brightness::dark, Brightness::light, Brightness::dark}) {
        ThemeHost::instance().setTheme(build(b));
        const ColorScheme& colors = currentTheme().colors;
        EXPECT_EQ(hex(title->style().color), hex(colors.onSurface)) << int(b);
        EXPECT_EQ(hex(subtitle->style().color), hex(colors.onSurfaceVariant)) << int(b);
        EXPECT_EQ(hex(link->style().color), hex(QColor(0xFF3B82F6))) << int(b);
    }
    // The theme host is shared by the whole process, so the light theme is put back for the tests
    // that follow.
    ThemeHost::instance().setTheme(build(Brightness::light));
}

TEST_F(ListRowsTest, SectionV3RoundsTheGroupsEndsAndDividesOnlyInside) {
    struct Expect {
        RowCorners corners;
        bool divider;
    };
    // A lone row is both first and last, so it rounds both ends and has no divider. With three
    // rows, the first rounds its top, the middle one nothing, and the last its bottom, with
    // dividers under the first two.
    const RowCorners top{kRowCornerRadius, 0}, bottom{0, kRowCornerRadius}, both{kRowCornerRadius, kRowCornerRadius};
    const std::vector<std::vector<Expect>> cases = {
        {{both, false}},
        {{top, true}, {bottom, false}},
        {{top, true}, {{0, 0}, true}, {bottom, false}},
    };
    for (const auto& expected : cases) {
        std::vector<QWidget*> items;
        std::vector<DecorationListItem*> rows;
        // The same pointer goes into both lists: the builder takes plain widgets, while the checks
        // need the row type.
        for (std::size_t i = 0; i < expected.size(); ++i) items.push_back(rows.emplace_back(row()));
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(generateSectionV3(items, "Section"));
        host.show();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->corners(), expected[i].corners) << expected.size() << " rows, row " << i;
            EXPECT_EQ(rows[i]->showsDivider(), expected[i].divider) << expected.size() << " rows, row " << i;
        }
    }
}

TEST_F(ListRowsTest, RowOutsideAnyGroupIsSquareWithADividerAndDangerNeverDivides) {
    auto* plain = row();
    show(plain);
    EXPECT_EQ(plain->corners(), (RowCorners{0, 0}));
    EXPECT_TRUE(plain->showsDivider());
    // The start and middle places are the telling ones, since an ordinary row there does draw a
    // divider.
    for (auto position : {ItemPosition::start, ItemPosition::middle, ItemPosition::end, ItemPosition::startAndEnd}) {
        QWidget host;
        ItemPositionProvider::place(&host, position);
        auto* danger = row(true);
        danger->setParent(&host);
        EXPECT_FALSE(danger->showsDivider()) << int(position);
    }
}

TEST_F(ListRowsTest, DraggedCopyIsSquareWithoutDividerAndInert) {
    auto* host = new QWidget();
    // Alone in its group, the row would have both ends rounded; square corners therefore show that
    // the drag marker overrides the place.
    ItemPositionProvider::place(host, ItemPosition::startAndEnd);
    ProxyDecoratorProvider::place(host, true);
    auto* dragged = row();
    (new QVBoxLayout(host))->addWidget(dragged);
    show(host);
    EXPECT_EQ(dragged->corners(), (RowCorners{0, 0}));
    EXPECT_FALSE(dragged->showsDivider());
    // Tries both ways in, the mouse and the direct call, since either could run the action.
    click(dragged->card());
    dragged->press();
    EXPECT_EQ(presses, 0);
}

TEST_F(ListRowsTest, DecorationRowPressRunsItsActionAndHasTheRowHeight) {
    auto* item = row();
    show(item);
    EXPECT_GE(item->height(), ListRowStyle::decorationMinHeight);
    click(item->card());
    EXPECT_EQ(presses, 1);
}

TEST_F(ListRowsTest, SelectedRowPressSelectsWhileSelectingAndPressesOtherwise) {
    // Not selecting, the row click gives 0 selects and 1 press, and the check box then makes it 1
    // select. While selecting, the row click gives 1 select and 0 presses, and the check box makes
    // it 2.
    for (bool selecting : {false, true}) {
        int selects = 0, pressed = 0;
        SelectedDecorationListItem::Options options;
        options.selecting = selecting;
        options.onSelected = [&] { ++selects; };
        options.onPressed = [&] { ++pressed; };
        SelectedDecorationListItem item(tileTitle("Profile"), options);
        item.resize(400, 60);
        item.show();
        QCoreApplication::sendPostedEvents();
        click(item.row()->card());
        EXPECT_EQ(selects, selecting ? 1 : 0) << selecting;
        EXPECT_EQ(pressed, selecting ? 0 : 1) << selecting;
        // The check box always selects.
        QTest::mouseClick(item.checkBox(), Qt::LeftButton, {}, item.checkBox()->rect().center());
        EXPECT_EQ(selects, selecting ? 2 : 1) << selecting;
    }
}

TEST_F(ListRowsTest, CommonSelectedRowPressesAndSelectsSeparately) {
    int selects = 0, pressed = 0;
    CommonSelectedListItem item(true, "Item", [&] { ++selects; }, [&] { ++pressed; });
    item.resize(400, 80);
    item.show();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(item.checkBox()->value());
    EXPECT_EQ(item.checkBox()->sizeHint(), QSize(24, 24));
    EXPECT_EQ(item.card()->geometry().left(), 16);
    // The point is relative to the card, not to the item, whose left edge lies 16 pixels further
    // out.
    QTest::mouseClick(item.card(), Qt::LeftButton, {}, QPoint(40, item.card()->height() / 2));
    EXPECT_EQ(pressed, 1);
    QTest::mouseClick(item.checkBox(), Qt::LeftButton, {}, item.checkBox()->rect().center());
    EXPECT_EQ(selects, 1);
}

TEST_F(ListRowsTest, GenerateSectionHeaderAndDividers) {
    // The widgets have no parent, and neither does what generateSection returns, so each block
    // deletes the output itself.
    auto make = [] { return std::vector<QWidget*>{new QWidget(), new QWidget()}; };
    {
        auto items = make();
        auto out = generateSection(items);
        ASSERT_EQ(out.size(), 3u) << "rows with a divider between them, no header";
        EXPECT_EQ(out[0], items[0]);
        EXPECT_NE(qobject_cast<ListDivider*>(out[1]), nullptr);
        EXPECT_EQ(out[2], items[1]);
        for (auto* w : out) delete w;
    }
    for (bool isFirst : {false, true}) {
        auto out = generateSection(make(), QString("General"), isFirst);
        // Header, row, divider, row.
        ASSERT_EQ(out.size(), 4u);
        auto* header = qobject_cast<ListHeader*>(out[0]);
        ASSERT_NE(header, nullptr);
        QMarginsF expected = listHeaderPadding();
        // Only the top margin differs for the first section; the other three must stay as they
        // are.
        if (isFirst) expected.setTop(8);
        EXPECT_EQ(header->padding(), expected) << isFirst;
        for (auto* w : out) delete w;
    }
    EXPECT_TRUE(generateSection({}, QString("Empty")).empty());
    EXPECT_EQ(ListHeader("Title").padding(), QMarginsF(16, 24, 8, 8));
}

TEST_F(ListRowsTest, SectionsWithoutItemsHaveNoHeader) {
    std::unique_ptr<QWidget> v2(generateSectionV2({}, "Two"));
    std::unique_ptr<QWidget> v3(generateSectionV3({}, "Three"));
    EXPECT_EQ(v2->findChild<ListHeader*>(), nullptr);
    EXPECT_EQ(v3->findChild<ListHeader*>(), nullptr);
    std::unique_ptr<QWidget> filled(generateSectionV2({new QWidget(), new QWidget()}, "Two"));
    EXPECT_NE(filled->findChild<ListHeader*>(), nullptr);
    // The items are bare widgets, so the two cards found were put there by the section, one for
    // each item.
    EXPECT_EQ(filled->findChildren<CommonCard*>().size(), 2);
}

}  // namespace
}  // namespace tessarin
