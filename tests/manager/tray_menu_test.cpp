/*
 * Checks how a TrayState becomes an icon, a menu and, after a click, a call. trayIconOf picks the
 * icon and trayMenu builds the entries with English labels, both compared with a table of states.
 * runTrayCommand takes a command with the state and calls the matching member of TrayActions, then
 * renderActive. The actions here write into one shared list, so their order can be read from it.
 */
#include "manager/tray_menu.h"

#include "l10n/l10n.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using Kind = TrayItemKind;
using C = TrayCommand;

// The port is fixed at 7890 for every state; the copied shell line at the end of the command test
// must show this same number.
TrayState trayState(bool isStart, bool tun, Mode mode = Mode::rule, bool systemProxy = false, bool autoLaunch = false) {
    TrayState s;
    s.isStart = isStart;
    s.tunEnable = tun;
    s.mode = mode;
    s.systemProxy = systemProxy;
    s.autoLaunch = autoLaunch;
    s.port = 7890;
    return s;
}

TrayMenuItem entry(Kind kind, const char* label, bool checked, C command) {
    return {kind, QString::fromUtf8(label), checked, command};
}

class TrayMenuTest : public ::testing::Test {
protected:
    // The labels are compared as English text, so the locale has to be loaded before texts() is
    // read. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en")))); }
    const AppLocalizations& texts() { return currentAppLocalizations(); }
};

TEST_F(TrayMenuTest, MenuFollowsTheState) {
    // A default-constructed item is what trayMenu is expected to give for a separator.
    const TrayMenuItem sep{};
    struct Case {
        const char* name;
        TrayState state;
        TrayIconKind icon;
        // Empty when the case checks nothing but the icon.
        std::vector<TrayMenuItem> menu;
    };
    // The stopped menu has 11 entries and a running one 14: TUN, System proxy and one more
    // separator come in after the modes. The first case has the system proxy on, yet its entry
    // must still be absent while stopped. "Start" turns into "Stop" when running, and stays
    // unchecked in both states. With TUN set, the icon is the TUN one when running and the stopped
    // one otherwise.
    const std::vector<Case> cases = {
        {"stopped: eleven entries, Start unchecked", trayState(false, false, Mode::rule, true, true), TrayIconKind::stopped,
         {entry(Kind::normal, "Show", false, C::show), entry(Kind::checkbox, "Start", false, C::toggleStart), sep,
          entry(Kind::checkbox, "Rule", true, C::ruleMode), entry(Kind::checkbox, "Global", false, C::globalMode),
          entry(Kind::checkbox, "Direct", false, C::directMode), sep,
          entry(Kind::checkbox, "Auto launch", true, C::autoLaunch),
          entry(Kind::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(Kind::normal, "Exit", false, C::exit)}},
        {"started, global, system proxy on", trayState(true, false, Mode::global, true), TrayIconKind::started,
         {entry(Kind::normal, "Show", false, C::show), entry(Kind::checkbox, "Stop", false, C::toggleStart), sep,
          entry(Kind::checkbox, "Rule", false, C::ruleMode), entry(Kind::checkbox, "Global", true, C::globalMode),
          entry(Kind::checkbox, "Direct", false, C::directMode), sep, entry(Kind::checkbox, "TUN", false, C::tun),
          entry(Kind::checkbox, "System proxy", true, C::systemProxy), sep,
          entry(Kind::checkbox, "Auto launch", false, C::autoLaunch),
          entry(Kind::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(Kind::normal, "Exit", false, C::exit)}},
        {"started with TUN, direct", trayState(true, true, Mode::direct), TrayIconKind::tun,
         {entry(Kind::normal, "Show", false, C::show), entry(Kind::checkbox, "Stop", false, C::toggleStart), sep,
          entry(Kind::checkbox, "Rule", false, C::ruleMode), entry(Kind::checkbox, "Global", false, C::globalMode),
          entry(Kind::checkbox, "Direct", true, C::directMode), sep, entry(Kind::checkbox, "TUN", true, C::tun),
          entry(Kind::checkbox, "System proxy", false, C::systemProxy), sep,
          entry(Kind::checkbox, "Auto launch", false, C::autoLaunch),
          entry(Kind::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(Kind::normal, "Exit", false, C::exit)}},
        {"stopped with TUN set still shows the stopped icon", trayState(false, true), TrayIconKind::stopped, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trayIconOf(c.state), c.icon) << c.name;
        if (c.menu.empty()) continue;
        const auto menu = trayMenu(c.state, texts());
        // ASSERT ends the test on a size mismatch, since the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(menu.size(), c.menu.size()) << c.name;
        for (std::size_t i = 0; i < menu.size(); ++i) {
            EXPECT_EQ(menu[i], c.menu[i]) << c.name << ", entry " << i + 1 << ": " << menu[i].label.toStdString();
        }
    }
}

TEST_F(TrayMenuTest, CommandsRunTheirActionThenDrawOnce) {
    std::vector<std::string> calls;
    QString copied;
    TrayActions actions;
    actions.show = [&] { calls.push_back("show"); };
    actions.updateStart = [&] { calls.push_back("start"); };
    // The mode goes into the entry, so the three mode commands can be told apart.
    actions.changeMode = [&](Mode m) { calls.push_back("mode:" + std::string(enumName(m))); };
    actions.updateTun = [&] { calls.push_back("tun"); };
    actions.updateSystemProxy = [&] { calls.push_back("proxy"); };
    actions.updateAutoLaunch = [&] { calls.push_back("autoLaunch"); };
    actions.copyText = [&](const QString& text) {
        calls.push_back("copy");
        copied = text;
    };
    actions.handleExit = [&] { calls.push_back("exit"); };
    actions.renderActive = [&] { calls.push_back("active"); };

    // Ten commands must leave twenty entries, an action and then "active" each time, even after
    // exit. The state passed in stays in rule mode throughout, so the ruleMode command shows that
    // changeMode is called even for the mode already set.
    for (auto command : {C::show, C::toggleStart, C::globalMode, C::directMode, C::ruleMode, C::tun, C::systemProxy,
                         C::autoLaunch, C::copyEnvVar, C::exit}) {
        runTrayCommand(command, trayState(true, false), actions);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "active", "start", "active", "mode:global", "active",
                                               "mode:direct", "active", "mode:rule", "active", "tun", "active",
                                               "proxy", "active", "autoLaunch", "active", "copy", "active", "exit",
                                               "active"}));
    // One line for a POSIX shell, no line end.
    EXPECT_EQ(copied, QStringLiteral("export all_proxy=http://127.0.0.1:7890"));
}

}  // namespace
}  // namespace tessarin
