#include "manager/tray_menu.h"

#include "l10n/l10n.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using K = TrayItemKind;
using C = TrayCommand;

TrayState state(bool isStart, bool tun, Mode mode = Mode::rule, bool systemProxy = false, bool autoLaunch = false) {
    TrayState s;
    s.isStart = isStart;
    s.tunEnable = tun;
    s.mode = mode;
    s.systemProxy = systemProxy;
    s.autoLaunch = autoLaunch;
    s.port = 7890;
    return s;
}

TrayMenuItem entry(K kind, const char* label, bool checked, C command) {
    return {kind, QString::fromUtf8(label), checked, command};
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en")))); }
    const AppLocalizations& texts() { return currentAppLocalizations(); }
};

TEST_F(TrayMenuTest, MenuFollowsTheState) {
    const TrayMenuItem sep{};
    struct Case {
        const char* name;
        TrayState state;
        TrayIconKind icon;
        std::vector<TrayMenuItem> menu;
    };
    const std::vector<Case> cases = {
        {"stopped: eleven entries, Start unchecked", state(false, false, Mode::rule, true, true), TrayIconKind::stopped,
         {entry(K::normal, "Show", false, C::show), entry(K::checkbox, "Start", false, C::toggleStart), sep,
          entry(K::checkbox, "Rule", true, C::ruleMode), entry(K::checkbox, "Global", false, C::globalMode),
          entry(K::checkbox, "Direct", false, C::directMode), sep,
          entry(K::checkbox, "Auto launch", true, C::autoLaunch),
          entry(K::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(K::normal, "Exit", false, C::exit)}},
        {"started, global, system proxy on", state(true, false, Mode::global, true), TrayIconKind::started,
         {entry(K::normal, "Show", false, C::show), entry(K::checkbox, "Stop", false, C::toggleStart), sep,
          entry(K::checkbox, "Rule", false, C::ruleMode), entry(K::checkbox, "Global", true, C::globalMode),
          entry(K::checkbox, "Direct", false, C::directMode), sep, entry(K::checkbox, "TUN", false, C::tun),
          entry(K::checkbox, "System proxy", true, C::systemProxy), sep,
          entry(K::checkbox, "Auto launch", false, C::autoLaunch),
          entry(K::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(K::normal, "Exit", false, C::exit)}},
        {"started with TUN, direct", state(true, true, Mode::direct), TrayIconKind::tun,
         {entry(K::normal, "Show", false, C::show), entry(K::checkbox, "Stop", false, C::toggleStart), sep,
          entry(K::checkbox, "Rule", false, C::ruleMode), entry(K::checkbox, "Global", false, C::globalMode),
          entry(K::checkbox, "Direct", true, C::directMode), sep, entry(K::checkbox, "TUN", true, C::tun),
          entry(K::checkbox, "System proxy", false, C::systemProxy), sep,
          entry(K::checkbox, "Auto launch", false, C::autoLaunch),
          entry(K::normal, "Copying environment variables", false, C::copyEnvVar), sep,
          entry(K::normal, "Exit", false, C::exit)}},
        {"stopped with TUN set still shows the stopped icon", state(false, true), TrayIconKind::stopped, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trayIconOf(c.state), c.icon) << c.name;
        if (c.menu.empty()) continue;
        const auto menu = trayMenu(c.state, texts());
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

    for (auto command : {C::show, C::toggleStart, C::globalMode, C::directMode, C::ruleMode, C::tun, C::systemProxy,
                         C::autoLaunch, C::copyEnvVar, C::exit}) {
        runTrayCommand(command, state(true, false), actions);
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
