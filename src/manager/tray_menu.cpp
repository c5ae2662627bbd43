/*
 * Describes the tray from a TrayState and carries out what is chosen in it. trayMenu() gives each
 * entry a TrayCommand, and runTrayCommand() maps that command to one of the callbacks in
 * TrayActions. Nothing is kept here between calls, so a changed state needs a new menu.
 */
#include "manager/tray_menu.h"

#include "l10n/l10n.h"

namespace tessarin {

namespace {

TrayMenuItem item(TrayItemKind kind, QString label, bool checked, TrayCommand command) {
    return TrayMenuItem{kind, std::move(label), checked, command};
}

// The defaults of TrayMenuItem make a separator: no label, unchecked and TrayCommand::none.
TrayMenuItem separator() {
    return TrayMenuItem{};
}

template <typename F>
void call(const F& f) {
    if (f) f();
}

}  // namespace

std::vector<TrayMenuItem> trayMenu(const TrayState& state, const AppLocalizations& texts) {
    using K = TrayItemKind;
    std::vector<TrayMenuItem> menu;
    menu.push_back(item(K::normal, texts.show(), false, TrayCommand::show));
    // A check box that is never checked: it reads what choosing it does.
    menu.push_back(item(K::checkbox, state.isStart ? texts.stop() : texts.start(), false, TrayCommand::toggleStart));
    menu.push_back(separator());
    menu.push_back(item(K::checkbox, texts.rule(), state.mode == Mode::rule, TrayCommand::ruleMode));
    menu.push_back(item(K::checkbox, lookupByText(QStringLiteral("global")), state.mode == Mode::global,
                        TrayCommand::globalMode));
    menu.push_back(item(K::checkbox, lookupByText(QStringLiteral("direct")), state.mode == Mode::direct,
                        TrayCommand::directMode));
    menu.push_back(separator());
    // Both switches and the separator after them appear while started, giving 14 entries instead
    // of 11.
    if (state.isStart) {
        menu.push_back(item(K::checkbox, texts.tun(), state.tunEnable, TrayCommand::tun));
        menu.push_back(item(K::checkbox, texts.systemProxy(), state.systemProxy, TrayCommand::systemProxy));
        menu.push_back(separator());
    }
    menu.push_back(item(K::checkbox, texts.autoLaunch(), state.autoLaunch, TrayCommand::autoLaunch));
    menu.push_back(item(K::normal, texts.copyEnvVar(), false, TrayCommand::copyEnvVar));
    menu.push_back(separator());
    menu.push_back(item(K::normal, texts.exit(), false, TrayCommand::exit));
    return menu;
}

TrayIconKind trayIconOf(const TrayState& state) {
    // Checked first, so tunEnable has no effect on the icon while stopped.
    if (!state.isStart) return TrayIconKind::stopped;
    return state.tunEnable ? TrayIconKind::tun : TrayIconKind::started;
}

QString proxyEnvCommand(std::int64_t port) {
    // Port 7890 replaces %1, so the line ends in :7890.
    return QStringLiteral("export all_proxy=http://127.0.0.1:%1").arg(port);
}

void runTrayCommand(TrayCommand command, const TrayState& state, const TrayActions& actions) {
    switch (command) {
    // Returns instead of breaking, so a separator does not cause a render.
    case TrayCommand::none: return;
    case TrayCommand::show: call(actions.show); break;
    case TrayCommand::toggleStart: call(actions.updateStart); break;
    case TrayCommand::ruleMode:
    case TrayCommand::globalMode:
    case TrayCommand::directMode:
        // Direct is what remains after the two tests, as the case labels let no other command in
        // here.
        if (actions.changeMode) {
            actions.changeMode(command == TrayCommand::ruleMode     ? Mode::rule
                               : command == TrayCommand::globalMode ? Mode::global
                                                                    : Mode::direct);
        }
        break;
    case TrayCommand::tun: call(actions.updateTun); break;
    case TrayCommand::systemProxy: call(actions.updateSystemProxy); break;
    case TrayCommand::autoLaunch: call(actions.updateAutoLaunch); break;
    case TrayCommand::copyEnvVar:
        // Uses the port of the state passed in; an empty copyText skips the copy but not the
        // render below.
        if (actions.copyText) actions.copyText(proxyEnvCommand(state.port));
        break;
    case TrayCommand::exit: call(actions.handleExit); break;
    }
    call(actions.renderActive);
}

}  // namespace tessarin
