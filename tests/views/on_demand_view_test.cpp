/*
 * Drives the on-demand page with clicks and keys and checks the list of names it leaves in
 * excludeSSIDsProvider. The fixture shows a new page for each test; a test seeds the list through
 * the provider or types a name into the dialog the page opens, then reads the provider back. Calls
 * to settle() stand between an action and its check, because dialogs, rows and the stored list
 * count only once pending work has run.
 */
#include "view_fixture.h"

#include "views/config/on_demand_view.h"
#include "widgets/buttons.h"
#include "widgets/toggles.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/text_button.h"

namespace tessarin {
namespace {

using Names = std::vector<std::string>;

// Types text one character at a time as key events with their text, which
// QTest's key clicks cannot do beyond ASCII.
void typeText(QWidget* to, const QString& text) {
    for (const QChar ch : text) {
        // The key code is unknown, so the editor has only the event's text to go by. The loop
        // sends UTF-16 units, which suits characters of one unit each, like those used below.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(to, &release);
    }
}

class OnDemandViewTest : public test::ViewTest {
protected:
    OnDemandViewTest() { view = show(new OnDemandView(c())); }
    Names names() { return c().read(excludeSSIDsProvider); }
    void setNames(Names list) {
        c().holder(excludeSSIDsProvider).update([&](const Names&) { return list; });
        settle();
    }
    InputDialog* openAdd() {
        click(view->mainButton());
        settle();
        return top<InputDialog>();
    }
    // Types into the dialog's field as a user would; false when refused.
    bool submit(InputDialog* dialog, const QString& text) {
        // Clears a prefilled name first: typing an empty text sends no key, so without the Delete
        // an edit of "A" would submit "A" again.
        dialog->field()->editor()->selectAll();
        QTest::keyClick(dialog->field()->editor(), Qt::Key_Delete);
        QTest::keyClicks(dialog->field()->editor(), text);
        click(dialog->submitButton());
        settle();
        // Only the pointer is compared, as an accepted dialog may already be gone. A refused one
        // is popped here, so a caller must open a new dialog before trying again.
        if (top<InputDialog>() != dialog) return true;
        nav->maybePop();
        settle();
        return false;
    }
    OnDemandView* view = nullptr;
};

TEST_F(OnDemandViewTest, AddRefusesEmptyAndDuplicates) {
    ASSERT_NE(view->emptyState(), nullptr);
    EXPECT_EQ(view->mainButton()->text(), "Add");
    auto* dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Add SSID");
    EXPECT_FALSE(submit(dialog, ""));
    dialog = openAdd();
    EXPECT_FALSE(submit(dialog, "   "));
    EXPECT_TRUE(submit(openAdd(), "Home"));
    EXPECT_TRUE(submit(openAdd(), "Office"));
    EXPECT_EQ(names(), (Names{"Home", "Office"}));
    EXPECT_EQ(view->emptyState(), nullptr);

    dialog = openAdd();
    // Submitted by hand, since submit() closes a refused dialog and the error has to be read while
    // it is open.
    dialog->field()->editor()->selectAll();
    QTest::keyClicks(dialog->field()->editor(), "Home");
    click(dialog->submitButton());
    settle();
    EXPECT_EQ(dialog->field()->error(), std::optional<QString>("Current SSID already exists"));
    nav->maybePop();
    settle();
    EXPECT_EQ(names(), (Names{"Home", "Office"}));
}

TEST_F(OnDemandViewTest, ANameHoldsAtMost32BytesOfUtf8) {
    auto* dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    // The field counts what is left of the 32 bytes.
    EXPECT_EQ(dialog->field()->counterText(), "0/32");
    // Twelve CJK characters are 36 bytes: only ten go in.
    const QString cjk = QString::fromUtf8("咖啡馆无线网络公共热点站");
    typeText(dialog->field()->editor(), cjk);
    // Each character takes 3 bytes: ten make 30, and an eleventh would need 33.
    EXPECT_EQ(dialog->field()->text(), cjk.left(10));
    EXPECT_EQ(dialog->field()->text().toUtf8().size(), 30);
    // The first figure is bytes in use, not characters.
    EXPECT_EQ(dialog->field()->counterText(), "30/32");
    // Two more ASCII bytes fit, a third does not.
    QTest::keyClicks(dialog->field()->editor(), "abc");
    EXPECT_EQ(dialog->field()->text().toUtf8().size(), 32);
    EXPECT_EQ(dialog->field()->counterText(), "32/32");
    click(dialog->submitButton());
    settle();
    ASSERT_EQ(names().size(), 1u);
    EXPECT_EQ(names()[0], (cjk.left(10) + "ab").toStdString());
}

TEST_F(OnDemandViewTest, EditingMovesTheNameToTheEnd) {
    setNames({"A", "B", "C"});
    ASSERT_NE(view->row(0), nullptr);
    view->row(0)->row()->press();
    settle();
    auto* dialog = top<InputDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Edit SSID");
    EXPECT_EQ(dialog->field()->text(), "A");
    // Unchanged: nothing stored.
    click(dialog->submitButton());
    settle();
    EXPECT_EQ(names(), (Names{"A", "B", "C"}));
    // Asks for the same edit without a tap. The old name leaves its place and the new one is
    // appended: A, B, C becomes B, C, Z.
    view->handleAddOrUpdate(std::string("A"));
    settle();
    EXPECT_TRUE(submit(top<InputDialog>(), "Z"));
    EXPECT_EQ(names(), (Names{"B", "C", "Z"}));
}

TEST_F(OnDemandViewTest, ReorderSelectAllAndDelete) {
    setNames({"A", "B", "C"});
    // The second index is the place after removal: taking A out leaves B, C, and index 2 puts it
    // last.
    emit view->list()->reordered(0, 2);
    settle();
    EXPECT_EQ(names(), (Names{"B", "C", "A"}));

    click(view->row(1)->checkBox());
    settle();
    EXPECT_EQ(view->selection(), (std::set<std::string>{"C"}));
    EXPECT_EQ(view->mainButton()->text(), "Select all");
    ASSERT_NE(view->deleteButton(), nullptr);
    // While selecting a tap toggles instead of editing.
    view->row(0)->row()->press();
    settle();
    EXPECT_EQ(top<InputDialog>(), nullptr);
    EXPECT_EQ(view->selection(), (std::set<std::string>{"B", "C"}));

    click(view->mainButton());
    settle();
    EXPECT_EQ(view->selection(), (std::set<std::string>{"A", "B", "C"}));
    // With every name already selected, the same button clears the selection.
    click(view->mainButton());
    settle();
    EXPECT_TRUE(view->selection().empty());
    EXPECT_EQ(view->mainButton()->text(), "Add");

    // The order is B, C, A, so rows 0 and 2 are B and A.
    click(view->row(0)->checkBox());
    click(view->row(2)->checkBox());
    settle();
    click(view->deleteButton());
    settle();
    EXPECT_EQ(names(), (Names{"C"}));
    EXPECT_TRUE(view->selection().empty());
    // No settle() in between: the delete must already see the new selection.
    view->handleSelectAll();
    view->handleDelete();
    settle();
    EXPECT_TRUE(names().empty());
    ASSERT_NE(view->emptyState(), nullptr);
}

}  // namespace
}  // namespace tessarin
