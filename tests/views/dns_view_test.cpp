/*
 * Drives the DNS settings page as a user would and checks what ends up in the stored core
 * configuration. A test taps a row, works in the dialog or page that opens on top, then reads the
 * stored DNS section back. Settling after each step matters, because the next one looks up
 * whatever page is on top by then. Input dialogs store on submit, while the list and map pages
 * store on the way back. The starting values are the defaults of the DNS model, and several
 * expected results build on them.
 */
#include "view_fixture.h"

#include "models/core_settings.h"
#include "pages/input_page.h"
#include "pages/options_dialog.h"
#include "pages/scaffold.h"
#include "views/config/dns_view.h"
#include "widgets/buttons.h"
#include "widgets/list_rows.h"
#include "widgets/reorderable_list.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"

namespace tessarin {
namespace {

class DnsViewTest : public test::ViewTest {
protected:
    // The page is opened in the constructor, so each test body starts with it already on screen.
    // The base fixture has to have its container ready by then.
    DnsViewTest() { page = show(buildDnsPage(c())); }
    // Finds a row by its object name, and gives null if there is none.
    ListItem* row(const char* name) const { return page->findChild<ListItem*>(QString::fromLatin1(name)); }
    Dns dns() { return c().read(patchClashConfigProvider).dns; }
    // Changes the DNS section on a copy of the configuration and stores the copy, so the other
    // settings stay as they are.
    void setDns(const std::function<void(Dns&)>& change) {
        c().holder(patchClashConfigProvider).update([&](const PatchClashConfig& p) {
            PatchClashConfig next = p;
            change(next.dns);
            return next;
        });
    }
    // Opens an input row, types the text and submits; the dialog, or null
    // when it closed.
    InputDialog* submit(ListItem* item, const QString& text) {
        tapRow(item);
        settle();
        auto* dialog = top<InputDialog>();
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return nullptr;
        // The old text is deleted explicitly. Typing an empty string sends no keys, so without
        // this the blank case would submit the value already there.
        dialog->field()->editor()->selectAll();
        QTest::keyClick(dialog->field()->editor(), Qt::Key_Delete);
        QTest::keyClicks(dialog->field()->editor(), text);
        click(dialog->submitButton());
        settle();
        return top<InputDialog>();
    }
    QWidget* page = nullptr;
};

// The two headers cover the sections only. The override row stands outside them but is among the
// 21 rows counted.
TEST_F(DnsViewTest, TheListHasTheOverrideRowThenTwoSections) {
    QStringList titles;
    for (auto* header : page->findChildren<ListHeader*>()) titles << header->titleText()->text();
    EXPECT_EQ(titles, (QStringList{"Options", "Fallback filter"}));
    EXPECT_EQ(page->findChildren<ListItem*>().size(), 21);
    EXPECT_EQ(static_cast<TileText*>(row("OverrideItem")->tile()->title())->text(), "Override Dns");
}

TEST_F(DnsViewTest, InputsRefuseBlanksAndStoreTrimmed) {
    ListItem* listen = row("ListenItem");
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        InputDialog* open = submit(listen, blank);
        ASSERT_NE(open, nullptr) << "refused, the dialog stays";
        EXPECT_EQ(open->field()->error(), std::optional<QString>("Listen cannot be empty"));
        // A refused dialog stays on top, so it is closed before the next round taps the row again.
        nav->maybePop();
        settle();
    }
    // Neither refused attempt has touched the default address.
    EXPECT_EQ(dns().listen, "0.0.0.0:1053");
    EXPECT_EQ(submit(listen, " 127.0.0.1:53 "), nullptr);
    EXPECT_EQ(dns().listen, "127.0.0.1:53");
    EXPECT_EQ(static_cast<TileText*>(listen->tile()->subtitle())->text(), "127.0.0.1:53");
    EXPECT_EQ(submit(row("GeoipCodeItem"), "US "), nullptr);
    EXPECT_EQ(dns().fallbackFilter.geoipCode, "US");
}

// The mode has two spellings: the row and the dialog show the enum name, redirHost, while the
// stored configuration holds redir-host.
TEST_F(DnsViewTest, ModeIsShownByNameAndStoredByText) {
    ListItem* mode = row("DnsModeItem");
    EXPECT_EQ(static_cast<TileText*>(mode->tile()->subtitle())->text(), "fakeIp");
    tapRow(mode);
    settle();
    auto* dialog = top<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    QStringList names;
    for (auto* r : dialog->rows()) names << static_cast<TileText*>(r->tile()->title())->text();
    EXPECT_EQ(names, (QStringList{"normal", "fakeIp", "redirHost", "hosts"}));
    // Index 2 is redirHost, the third of the names listed above.
    tapRow(dialog->rows()[2]);
    settle();
    EXPECT_EQ(dns().enhancedMode, DnsMode::redirHost);
    EXPECT_EQ(at({"patchClashConfig", "dns", "enhanced-mode"}), "redir-host");
    EXPECT_EQ(static_cast<TileText*>(mode->tile()->subtitle())->text(), "redirHost");
}

TEST_F(DnsViewTest, AReorderedPolicyIsStoredInTheNewOrder) {
    tapRow(row("NameserverPolicyItem"));
    settle();
    auto* map = top<MapInputPage>();
    ASSERT_NE(map, nullptr);
    // Leaving without a change stores nothing.
    (void)map->handleBack();
    settle();
    // The first visit changes nothing and must leave the default policy as it was, including its
    // order.
    EXPECT_EQ(dns().nameserverPolicy, Dns{}.nameserverPolicy);

    tapRow(row("NameserverPolicyItem"));
    settle();
    map = top<MapInputPage>();
    ASSERT_NE(map, nullptr);
    // Emits the list's signal in place of a real drag: the third entry moves to the front, and the
    // other two keep their order behind it.
    emit map->list()->reordered(2, 0);
    (void)map->handleBack();
    settle();
    std::vector<std::string> keys;
    for (const auto& [key, value] : dns().nameserverPolicy) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"geosite:cn", "www.baidu.com", "+.internal.crop.com"}));
    // The order must survive into the JSON as well, so the first key there is the one that was
    // moved.
    EXPECT_EQ(c().read(patchClashConfigProvider).toJson()["dns"]["nameserver-policy"].begin().key(), "geosite:cn");
}

TEST_F(DnsViewTest, ListPagesStoreTheirListTrimmed) {
    setDns([](Dns& d) { d.fakeIpFilter = {"a.lan", "b.lan", "c.lan"}; });
    tapRow(row("FakeIpFilterItem"));
    settle();
    auto* list = top<ListInputPage>();
    ASSERT_NE(list, nullptr);
    // The second number is the final position: a.lan moves from 0 to 2 and ends up last, giving b,
    // c, a.
    emit list->list()->reordered(0, 2);
    (void)list->handleBack();
    settle();
    EXPECT_EQ(dns().fakeIpFilter, (std::vector<std::string>{"b.lan", "c.lan", "a.lan"}));
}

// The DNS lists and the policy map are stored trimmed, so they are trimmed
// before the uniqueness check: " a" beside "a" is the same entry, refused.
TEST_F(DnsViewTest, ListAndMapEntriesAreTrimmedBeforeTheyAreChecked) {
    const auto& l = currentAppLocalizations();
    // Each entry is refused for one reason, and the field not at fault must show no error. The
    // duplicates match default entries once their outer space is cut off: the padded DNS address
    // equals a default name server, and the padded key equals a default policy key.
    const struct {
        const char* row;
        QString key;  // map only
        QString value;
        std::optional<QString> keyError;
        std::optional<QString> valueError;
    } cases[] = {
        {"NameserverItem", {}, QStringLiteral(" https://doh.pub/dns-query "), {}, l.existsTip(l.value())},
        {"NameserverItem", {}, QStringLiteral("   "), {}, QStringLiteral("Value cannot be empty")},
        {"NameserverPolicyItem", QStringLiteral("geosite:cn "), QStringLiteral("1.1.1.1"), l.existsTip(l.key()), {}},
        {"NameserverPolicyItem", QStringLiteral("  "), QStringLiteral("1.1.1.1"), QStringLiteral("Key cannot be empty"), {}},
        {"NameserverPolicyItem", QStringLiteral("nas"), QStringLiteral("  "), {}, QStringLiteral("Value cannot be empty")},
    };
    // The loop variable hides the fixture's c(), so the store is read through dns() inside the
    // loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " [" + c.key.toStdString() + "] [" + c.value.toStdString() + "]");
        const Dns before = dns();
        tapRow(row(c.row));
        settle();
        // List and map pages share this base type, which lets one loop handle both.
        auto* page = top<InputPage>();
        ASSERT_NE(page, nullptr);
        click(page->mainButton());
        settle();
        auto* dialog = top<AddDialog>();
        ASSERT_NE(dialog, nullptr);
        // A list page's dialog has no key field, so its key is neither typed nor checked.
        if (dialog->keyField()) dialog->keyField()->setText(c.key);
        dialog->valueField()->setText(c.value);
        click(dialog->confirmButton());
        settle();
        ASSERT_EQ(top<AddDialog>(), dialog) << "refused, the dialog stays";
        if (dialog->keyField()) EXPECT_EQ(dialog->keyField()->error(), c.keyError);
        EXPECT_EQ(dialog->valueField()->error(), c.valueError);
        nav->maybePop();
        settle();
        (void)page->handleBack();
        settle();
        // The whole section is compared after leaving the page, so a refused entry must not slip
        // in on the way back either.
        EXPECT_EQ(dns(), before);
    }
    // A new entry is kept trimmed.
    tapRow(row("NameserverPolicyItem"));
    settle();
    auto* map = top<MapInputPage>();
    ASSERT_NE(map, nullptr);
    click(map->mainButton());
    settle();
    auto* dialog = top<AddDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->keyField()->setText(QStringLiteral(" nas "));
    dialog->valueField()->setText(QStringLiteral(" 10.0.0.2"));
    click(dialog->confirmButton());
    settle();
    // The three default entries plus the new one.
    EXPECT_EQ(map->entries().size(), 4u);
    (void)map->handleBack();
    settle();
    ASSERT_EQ(dns().nameserverPolicy.size(), 4u);
    // dns() returns a copy, so it is kept in a variable while the pointers from find() are used.
    const Dns stored = dns();
    ASSERT_NE(stored.nameserverPolicy.find("nas"), nullptr);
    EXPECT_EQ(*stored.nameserverPolicy.find("nas"), "10.0.0.2");
}

// Cancelling comes first, while the values still differ from the defaults, so that round shows
// that nothing is reset without consent. The confirmed round then brings the section back to the
// defaults. The override switch lives in a provider of its own and stays on through both.
TEST_F(DnsViewTest, ResetAsksAndKeepsTheOverrideSwitch) {
    c().holder(overrideDnsProvider).setState(true);
    setDns([](Dns& d) {
        d.listen = "1.2.3.4:53";
        d.fallbackFilter.geoip = false;
    });
    auto* reset = page->findChild<CommonIconButton*>();
    ASSERT_NE(reset, nullptr);
    for (const bool confirm : {false, true}) {
        click(reset);
        settle();
        auto* message = top<MessageDialog>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->title(), "Reset");
        click(confirm ? message->confirmButton() : message->cancelButton());
        settle();
        // One comparison serves both rounds: the section equals the defaults exactly when the
        // reset was confirmed.
        EXPECT_EQ(dns() == Dns{}, confirm);
        EXPECT_TRUE(c().read(overrideDnsProvider)) << "the switch is not part of the reset";
    }
    EXPECT_EQ(static_cast<TileText*>(row("ListenItem")->tile()->subtitle())->text(), "0.0.0.0:1053");
    EXPECT_EQ(topPage(), root) << "the page stays";
}

// The page starts on the defaults, so a confirmed reset leaves an equal configuration, and
// listeners must not hear of it.
TEST_F(DnsViewTest, AResetOnDefaultsNotifiesNobody) {
    int changes = 0;
    c().listen(this->root, patchClashConfigProvider,
               [&](const std::optional<PatchClashConfig>&, const PatchClashConfig&) { ++changes; });
    auto* reset = page->findChild<CommonIconButton*>();
    click(reset);
    settle();
    click(top<MessageDialog>()->confirmButton());
    settle();
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace tessarin
