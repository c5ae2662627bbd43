/*
 * Drives the configuration page as a user would: it taps a row, types into the dialog that opens,
 * submits or dismisses it, then compares the stored patch configuration and the row's subtitle
 * with what is expected. The port rules are first checked alone through a table. The page tests
 * share a fixture that builds the page before each test body, and they call settle() after an
 * action before looking for the dialog it opened or closed.
 */
#include "view_fixture.h"

#include "models/core_settings.h"
#include "pages/options_dialog.h"
#include "views/config/config_view.h"
#include "views/config/port_dialog.h"
#include "widgets/dialog_field.h"
#include "widgets/input_dialog.h"
#include "widgets/message_dialog.h"
#include "widgets/text_button.h"

#include <QScrollArea>

namespace tessarin {
namespace {

using Texts = std::array<QString, 5>;

// Checks one field at a time against the five texts of the dialog. The rules are tried in order:
// empty, not a number, out of range, then equal to another port. Thus 1023 and 49152 give the
// range error while 1024 and 49151 pass.
TEST(PortError, FirstFailingRuleWins) {
    struct Case {
        Texts texts;
        PortField field;
        std::optional<QString> error;
    };
    // The expected messages are compared as literal English, so the language has to be loaded
    // first.
    AppLocalizations::load(Locale(QStringLiteral("en")));
    const QString range = "Mixed Port must be between 1024 and 49151";
    const QString conflict = "Please enter a different port";
    const std::vector<Case> cases{
        {{"", "0", "0", "0", "0"}, PortField::mixed, "Mixed Port cannot be empty"},
        {{"  ", "0", "0", "0", "0"}, PortField::mixed, "Mixed Port cannot be empty"},
        {{"abc", "0", "0", "0", "0"}, PortField::mixed, "Mixed Port must be a number"},
        {{"0", "0", "0", "0", "0"}, PortField::mixed, range},
        {{"1023", "0", "0", "0", "0"}, PortField::mixed, range},
        {{"1024", "0", "0", "0", "0"}, PortField::mixed, std::nullopt},
        {{"49151", "0", "0", "0", "0"}, PortField::mixed, std::nullopt},
        {{"49152", "0", "0", "0", "0"}, PortField::mixed, range},
        // Numbers, not texts, conflict.
        {{"07890", "0", "7890", "0", "0"}, PortField::mixed, conflict},
        {{"7890", "0", "07890", "0", "0"}, PortField::socks, conflict},
        {{"7890", "0", "0", "0", "7891"}, PortField::tproxy, std::nullopt},
        // The four further ports may all be 0.
        {{"7890", "0", "0", "0", "0"}, PortField::port, std::nullopt},
        {{"7890", "80", "0", "0", "0"}, PortField::port, "Port must be between 1024 and 49151"},
        {{"7890", "x", "0", "0", "0"}, PortField::port, "Port must be a number"},
    };
    // A new case for a field that is not listed needs its label here, since at() throws on a
    // missing key.
    const std::map<PortField, QString> labels{{PortField::mixed, "Mixed Port"},
                                             {PortField::port, "Port"},
                                             {PortField::socks, "Socks Port"},
                                             {PortField::tproxy, "Tproxy Port"}};
    for (const auto& c : cases) {
        // Names the failing row by its texts, for example "7890|80|0|0|0".
        SCOPED_TRACE(QStringList(c.texts.begin(), c.texts.end()).join(QStringLiteral("|")).toStdString());
        EXPECT_EQ(portError(c.texts, c.field, labels.at(c.field)), c.error);
    }
}

// Shows a new page for each test. The helpers find rows by object name, and a name that matches
// nothing gives null, which subtitle() and openPorts() do not expect.
class ConfigViewTest : public test::ViewTest {
protected:
    ConfigViewTest() { page = show(buildConfigPage(c())); }
    ListItem* row(const char* name) const { return page->findChild<ListItem*>(QString::fromLatin1(name)); }
    PatchClashConfig patch() { return c().read(patchClashConfigProvider); }
    QString subtitle(const char* name) const {
        return static_cast<TileText*>(row(name)->tile()->subtitle())->text();
    }
    // Returns the dialog on top after the tap, or null when that is not a port dialog, so callers
    // assert on it first.
    PortDialog* openPorts() {
        tapRow(row("PortItem"));
        settle();
        return top<PortDialog>();
    }
    // Replaces the text by keystrokes. The separate Delete matters for an empty text: keyClicks()
    // would then send nothing and the old value would stay.
    static void type(DialogField* field, const QString& text) {
        field->editor()->selectAll();
        QTest::keyClick(field->editor(), Qt::Key_Delete);
        QTest::keyClicks(field->editor(), text);
    }
    QWidget* page = nullptr;
};

// Goes through three submissions of one dialog: a clash with a port that is not displayed, a bad
// value in a field that is not displayed, and a valid set. The first two must leave the stored
// mixed port at 7890.
TEST_F(ConfigViewTest, AConflictWithAHiddenPortIsShownAndNothingStored) {
    // Stored before the dialog opens, so that its hidden socks field starts at 7891.
    c().holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.socksPort = 7891;
        return p;
    });
    auto* dialog = openPorts();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isMore());
    EXPECT_FALSE(dialog->field(PortField::socks)->isVisible());
    type(dialog->field(PortField::mixed), "7891");
    // The error is there after typing, before anything is submitted.
    EXPECT_EQ(dialog->field(PortField::mixed)->error(), std::optional<QString>("Please enter a different port"));
    click(dialog->submitButton());
    settle();
    EXPECT_EQ(top<PortDialog>(), dialog);
    EXPECT_EQ(patch().mixedPort, 7890);

    // A hidden field that fails opens the further ports, so it can be read.
    type(dialog->field(PortField::mixed), "7000");
    // Set directly instead of typed, as the field is still folded away.
    dialog->field(PortField::redir)->setText("abc");
    click(dialog->submitButton());
    settle();
    EXPECT_TRUE(dialog->isMore());
    EXPECT_TRUE(dialog->field(PortField::redir)->isVisible());
    EXPECT_EQ(dialog->field(PortField::redir)->error(), std::optional<QString>("Redir Port must be a number"));
    EXPECT_EQ(patch().mixedPort, 7890);

    // Zero is accepted for a further port, so the whole set is now valid: the submission closes
    // the dialog and stores 7000, with the untouched 7891 beside it.
    type(dialog->field(PortField::redir), "0");
    click(dialog->submitButton());
    settle();
    EXPECT_EQ(top<PortDialog>(), nullptr);
    EXPECT_EQ(patch().mixedPort, 7000);
    EXPECT_EQ(patch().socksPort, 7891);
    EXPECT_EQ(subtitle("PortItem"), "7000");
}

// Starts from 8000 and 8001 so that the defaults, 7890 and 0, can be told apart from the stored
// values. Cancelling the question changes nothing; confirming it resets the ports and closes both
// dialogs.
TEST_F(ConfigViewTest, ResetAsksFirst) {
    c().holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.mixedPort = 8000;
        p.port = 8001;
        return p;
    });
    auto* dialog = openPorts();
    ASSERT_NE(dialog, nullptr);
    click(dialog->resetButton());
    settle();
    click(top<MessageDialog>()->cancelButton());
    settle();
    EXPECT_EQ(top<PortDialog>(), dialog) << "cancel leaves the dialog open";
    EXPECT_EQ(patch().mixedPort, 8000);
    click(dialog->resetButton());
    settle();
    click(top<MessageDialog>()->confirmButton());
    settle();
    EXPECT_EQ(top<PortDialog>(), nullptr);
    EXPECT_EQ(patch().mixedPort, 7890);
    EXPECT_EQ(patch().port, 0);
}

// The order of the cases matters: the refused texts expect the initial 30 to be still stored, so
// the accepted 45 has to come last.
TEST_F(ConfigViewTest, KeepAliveMustBeAPositiveNumber) {
    ListItem* keepAlive = row("KeepAliveIntervalItem");
    EXPECT_EQ(subtitle("KeepAliveIntervalItem"), "30 Seconds");
    struct Case {
        QString text;
        std::optional<QString> error;
    };
    for (const auto& [text, error] : std::vector<Case>{
             {"", "Interval cannot be empty"},
             {"x", "Interval must be a number"},
             {"0", "Please input a valid interval time format"},
             {"-1", "Please input a valid interval time format"},
             {"45", std::nullopt},
         }) {
        SCOPED_TRACE(text.toStdString());
        tapRow(keepAlive);
        settle();
        auto* dialog = top<InputDialog>();
        ASSERT_NE(dialog, nullptr);
        type(dialog->field(), text);
        click(dialog->submitButton());
        settle();
        if (error) {
            EXPECT_EQ(dialog->field()->error(), error);
            // A refused text leaves the dialog open; it is closed here so that the next case opens
            // its own.
            nav->maybePop();
            settle();
            EXPECT_EQ(patch().keepAliveInterval, 30);
        } else {
            EXPECT_EQ(top<InputDialog>(), nullptr);
            EXPECT_EQ(patch().keepAliveInterval, 45);
        }
    }
    EXPECT_EQ(subtitle("KeepAliveIntervalItem"), "45 Seconds");
}

// The option list starts with none, followed by the two remote values and one built-in value. A
// value with a remote name is labelled by that name and another by its own text. None takes the
// first remote name, or "Default" when there are no remote entries.
TEST_F(ConfigViewTest, UserAgentLabelsAndADismissalKeepsTheChoice) {
    const std::vector<UserAgentChoice> remote{{"Fast", "fast/1"}, {"Compat", "clash-verge/v2.4.2"}};
    setSettingsServices(SettingsServices{[remote] { return remote; }, {}, {}});
    EXPECT_EQ(userAgentOptions(remote), (std::vector<std::optional<std::string>>{
                                            std::nullopt, "fast/1", "clash-verge/v2.4.2", "ClashforWindows/0.19.23"}));
    EXPECT_EQ(userAgentLabel(remote, std::nullopt, true), "默认：Fast");
    EXPECT_EQ(userAgentLabel(remote, std::nullopt, false), "Fast");
    EXPECT_EQ(userAgentLabel(remote, "ClashforWindows/0.19.23", false), "ClashforWindows/0.19.23");
    EXPECT_EQ(userAgentLabel({}, std::nullopt, false), "Default");

    // The fixture's page was built before the services were set, so a second page is shown that is
    // built with the remote list in place.
    auto* page2 = show(buildConfigPage(c()));
    ListItem* ua = page2->findChild<ListItem*>("UaItem");
    EXPECT_EQ(static_cast<TileText*>(ua->tile()->subtitle())->text(), "Fast");
    tapRow(ua);
    settle();
    auto* dialog = top<OptionsDialog>();
    ASSERT_NE(dialog, nullptr);
    // Row 2 is the second remote entry, as row 0 is none and row 1 the first remote one; the
    // subtitle then shows its name, "Compat".
    tapRow(dialog->rows()[2]);
    settle();
    EXPECT_EQ(patch().globalUa, std::optional<std::string>("clash-verge/v2.4.2"));
    EXPECT_EQ(static_cast<TileText*>(ua->tile()->subtitle())->text(), "Compat");
    // Dismissed: the choice stays.
    tapRow(ua);
    settle();
    // Leaving without a choice must differ from picking the first option, although both could be
    // taken for "no value".
    nav->maybePop();
    settle();
    EXPECT_EQ(patch().globalUa, std::optional<std::string>("clash-verge/v2.4.2"));
    // The first option stores none.
    tapRow(ua);
    settle();
    tapRow(top<OptionsDialog>()->rows()[0]);
    settle();
    EXPECT_EQ(patch().globalUa, std::nullopt);
    // The services are set outside the fixture, so the test puts empty ones back itself.
    setSettingsServices({});
}

// The subtitle is read once before and once after the tap: the address must be missing at first,
// and both address and secret must appear afterwards.
TEST_F(ConfigViewTest, TheExternalControllerShowsItsAddressAndSecretWhileOpen) {
    c().holder(controllerSecretProvider).setState(SecretText{"s3cret"});
    const QString closed = subtitle("ExternalControllerItem");
    EXPECT_EQ(closed.indexOf("127.0.0.1:9090"), -1);
    tapRow(row("ExternalControllerItem"));
    const QString open = subtitle("ExternalControllerItem");
    EXPECT_NE(open.indexOf("127.0.0.1:9090"), -1);
    EXPECT_NE(open.indexOf("s3cret"), -1);
}

}  // namespace
}  // namespace tessarin
