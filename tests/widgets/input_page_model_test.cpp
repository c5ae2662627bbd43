#include "widgets/input_page_model.h"

#include "l10n/l10n.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

std::vector<ListInputElement> texts(std::initializer_list<const char*> items) {
    std::vector<ListInputElement> out;
    for (const char* t : items) out.push_back({QString::fromUtf8(t)});
    return out;
}

QStringList textsOf(const ListInputModel& model) {
    QStringList out;
    for (const auto& e : model.result()) out << e.text;
    return out;
}

const AppLocalizations& english() {
    static const auto loaded = [] {
        auto future = AppLocalizations::load(Locale("en"));
        EXPECT_TRUE(test::waitFor(future));
        return future.result();
    }();
    return *loaded;
}

TEST(InputPageModel, UniquenessOfAddAndEdit) {
    const ListInputModel list(texts({"a.com", "b.com"}));
    const InputRowId b = list.rows()[1].id;
    struct Case {
        const char* name;
        QString text;
        std::optional<InputRowId> editing;
        bool accepted;
    };
    for (const Case& c : {Case{"new text", "c.com", {}, true}, Case{"duplicate added", "a.com", {}, false},
                          Case{"edit keeps its text", "b.com", b, true},
                          Case{"edit to another row's text", "a.com", b, false},
                          Case{"edit to a new text", "d.com", b, true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.isUnique(c.text, c.editing), c.accepted);
    }
    EXPECT_EQ(list.uniquenessError("a.com", std::nullopt, english()), english().existsTip(english().value()));
    EXPECT_EQ(list.uniquenessError("c.com", std::nullopt, english()), std::nullopt);

    MapInputModel map(std::vector<MapInputElement>{{"dns.google", "8.8.8.8"}, {"one.one", "1.1.1.1"}});
    EXPECT_EQ(map.uniquenessError("one.one", std::nullopt, english()), english().existsTip(english().key()));
    // Only the value changes: key and place stay.
    const InputRowId first = map.rows()[0].id;
    ASSERT_TRUE(map.isUnique("dns.google", first));
    ASSERT_TRUE(map.edit(first, {"dns.google", "8.8.4.4"}));
    EXPECT_EQ(map.result()[0].key, "dns.google");
    EXPECT_EQ(map.result()[0].value, "8.8.4.4");
    EXPECT_EQ(map.rows()[0].id, first);
}

TEST(InputPageModel, SelectAllTwiceThenDeleteEverythingThenReset) {
    ListInputModel list(texts({"a", "b", "c"}));
    InputSelection selection = ListInputModel::toggled({}, list.rows()[1].id);
    EXPECT_EQ(selection.size(), 1u);
    selection = list.selectAll(selection);
    EXPECT_EQ(selection.size(), 3u);
    EXPECT_TRUE(list.selectAll(selection).empty());  // the second press clears

    selection = list.deleteSelected(selection);
    EXPECT_TRUE(selection.empty());
    EXPECT_TRUE(list.rows().empty());
    EXPECT_TRUE(list.changed());  // the empty state shows with the reset button
    list.reset();
    EXPECT_EQ(textsOf(list), QStringList({"a", "b", "c"}));
    EXPECT_FALSE(list.changed());
}

TEST(InputPageModel, WhatShowsTheResetButton) {
    // Moving a row down and back up, or editing a text and back, leaves the
    // list equal to the initial one; an edited map entry is a new entry.
    ListInputModel moved(texts({"a", "b", "c"}));
    moved.reorder(0, 1);
    EXPECT_TRUE(moved.changed());
    EXPECT_EQ(textsOf(moved), QStringList({"b", "a", "c"}));
    moved.reorder(1, 0);
    EXPECT_FALSE(moved.changed());

    ListInputModel edited(texts({"a", "b"}));
    const InputRowId a = edited.rows()[0].id;
    edited.edit(a, {"z"});
    EXPECT_TRUE(edited.changed());
    edited.edit(a, {"a"});
    EXPECT_FALSE(edited.changed());

    MapInputModel map(std::vector<MapInputElement>{{"k", "v"}});
    const InputRowId k = map.rows()[0].id;
    map.edit(k, {"k", "other"});
    map.edit(k, {"k", "v"});
    EXPECT_TRUE(map.changed());
    map.reset();
    EXPECT_FALSE(map.changed());
}

TEST(InputPageModel, DraggingTheFirstRowBelowTheThirdGivesTwoThreeOne) {
    // The list reports final positions, so the move is applied as reported.
    ListInputModel list(texts({"1", "2", "3"}));
    list.reorder(0, 2);
    EXPECT_EQ(textsOf(list), QStringList({"2", "3", "1"}));
    list.reorder(2, 0);
    EXPECT_EQ(textsOf(list), QStringList({"1", "2", "3"}));
    // Out-of-range moves change nothing.
    list.reorder(0, 3);
    EXPECT_FALSE(list.changed());
}

TEST(InputPageModel, RepeatedTextsAreSeparateRows) {
    ListInputModel list(texts({"x", "y", "x"}));
    ASSERT_EQ(list.rows().size(), 3u);  // nothing merged or dropped
    const InputRowId firstX = list.rows()[0].id;
    const InputRowId secondX = list.rows()[2].id;
    EXPECT_NE(firstX, secondX);

    // Selecting one copy selects that row only; deleting it keeps the other.
    InputSelection selection = ListInputModel::toggled({}, secondX);
    EXPECT_TRUE(list.deleteSelected(selection).empty()) << "nothing stays selected";
    EXPECT_EQ(textsOf(list), QStringList({"x", "y"}));
    EXPECT_EQ(list.rows()[0].id, firstX);

    // Editing a copy touches only it, and may keep its text.
    ListInputModel again(texts({"x", "x"}));
    const InputRowId second = again.rows()[1].id;
    EXPECT_TRUE(again.isUnique("x", second));
    again.edit(second, {"w"});
    EXPECT_EQ(textsOf(again), QStringList({"x", "w"}));
    // A new duplicate is still refused.
    EXPECT_FALSE(again.isUnique("x", second));
    EXPECT_FALSE(again.isUnique("w"));
    // Leaving returns every copy, in order.
    EXPECT_EQ(textsOf(ListInputModel(texts({"x", "y", "x"}))), QStringList({"x", "y", "x"}));
}

}  // namespace
}  // namespace tessarin
