// The tools page and its settings pages, each on a window with its own
// state container.
#include "scenes.h"

#include "gallery_parts.h"

#include "l10n/l10n.h"
#include "models/config.h"
#include "models/core_settings.h"
#include "pages/back_handling.h"
#include "pages/home_state_port.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"
#include "views/application_setting_view.h"
#include "views/config/advanced_config_view.h"
#include "views/config/config_view.h"
#include "views/config/dns_view.h"
#include "views/config/network_view.h"
#include "views/config/on_demand_view.h"
#include "views/config/port_dialog.h"
#include "views/developer_view.h"
#include "views/hot_key_view.h"
#include "views/theme_view.h"
#include "views/tools_view.h"
#include "widgets/dialog_field.h"
#include "widgets/navigator.h"

#include <QVBoxLayout>

#include <memory>

namespace tessarin::gallery {
namespace {

// Sets the application-wide localisation, so it must run before a page is built and takes its
// texts.
void loadSceneLanguage(const SceneContext& context) {
    // "zh_CN" splits into language and country, and "ja" gives a single part. Plain "zh" would
    // also give one part, so it is mapped to zh and CN explicitly.
    const auto parts = context.language.split(QLatin1Char('_'));
    if (context.language == QStringLiteral("zh"))
        AppLocalizations::load(Locale(QStringLiteral("zh"), QStringLiteral("CN")));
    else AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// A window that owns its container and a home state on the wide layout.
class SettingsWindow final : public QWidget {
public:
    // Installs this window's home state as the global port before any page is built. The newest
    // window therefore holds the port.
    SettingsWindow() {
        setHomeStatePort(&state_);
        state_.setViewWidth(kWidth);
        setFixedSize(kWidth, kHeight);
        // The callback does nothing; the subscription itself matters, as it keeps a listener on
        // the configuration for the window's life.
        keep_ = container_.listen(configProvider, [](const std::optional<Config>&, const Config&) {});
    }
    // Deletes the pages while the container and home state still exist. Left to the QWidget base
    // destructor, they would go only after these members were destroyed, though the pages were
    // built on the container.
    ~SettingsWindow() override {
        // A layout does not own its widgets, so they survive this and are deleted next. It is null
        // if host() was never called, which delete accepts.
        delete layout();
        // Direct children only: each deletes its own descendants, so a recursive list would hold
        // pointers already freed.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        keep_ = {};
        // A later window may have installed its own state by now, and clearing the port regardless
        // would take that away.
        if (homeStatePort() == &state_) setHomeStatePort(nullptr);
    }
    StateContainer& container() { return container_; }
    // Call it once per window: Qt does not replace a layout that a widget already has. The
    // returned navigator is where the scene looks for dialogs opened over the page.
    Navigator* host(QWidget* page) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(page);
        column->addWidget(nav);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        return nav;
    }

    // Used for both the window's size and the view width given to the home state, which must
    // agree.
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 760;

private:
    LocalHomeState state_{{}};
    StateContainer container_;
    Subscription keep_;
};

}  // namespace

// Works in a fixed order: load the language, seed the container, build the page, show it, then
// open any dialog or sheet over it. The caller owns the returned window, and with it the page's
// state.
QWidget* buildSettingsScene(const SceneContext& context, SettingsMoment moment) {
    loadSceneLanguage(context);
    auto* window = new SettingsWindow();
    StateContainer& c = window->container();
    QWidget* page = nullptr;
    // There is no default, so a new moment needs a case here; otherwise `page` stays null and is
    // passed to host().
    switch (moment) {
        case SettingsMoment::tools:
        case SettingsMoment::toolsSheet:
            // The function gets the current settings and returns the changed copy, so the other
            // fields keep their values. The stored locale is fixed and does not follow the
            // context's language.
            c.holder(appSettingProvider).update([](AppSettingProps a) {
                a.locale = "zh_CN";
                return a;
            });
            page = new ToolsView(c);
            break;
        case SettingsMoment::advanced: page = buildAdvancedConfigPage(c); break;
        case SettingsMoment::network: page = buildNetworkPage(c); break;
        case SettingsMoment::dns: page = buildDnsPage(c); break;
        case SettingsMoment::onDemand:
            // Ignores the old list and replaces it whole, with a short name, a Chinese one and one
            // long enough to wrap.
            c.holder(excludeSSIDsProvider).update([](const std::vector<std::string>&) {
                return std::vector<std::string>{"Office-5G", "咖啡馆无线网络",
                                                "A very long Wi-Fi name that needs two lines"};
            });
            page = buildOnDemandPage(c);
            break;
        case SettingsMoment::onDemandEmpty: page = buildOnDemandPage(c); break;
        case SettingsMoment::config:
        case SettingsMoment::portError: page = buildConfigPage(c); break;
        case SettingsMoment::application: page = buildApplicationSettingPage(c); break;
        case SettingsMoment::themeOff:
        case SettingsMoment::themeOn:
            c.holder(themeSettingProvider).update([moment](ThemeProps t) {
                // Both theme moments store a scale of 1.25; only the flag before it differs.
                t.textScale = {moment == SettingsMoment::themeOn, 1.25};
                t.themeMode = ThemeMode::dark;
                return t;
            });
            page = buildThemePage(c);
            break;
        case SettingsMoment::toolsDeveloper:
            c.holder(appSettingProvider).update([](AppSettingProps a) {
                a.developerMode = true;
                return a;
            });
            page = new ToolsView(c);
            break;
        case SettingsMoment::hotKeys:
        case SettingsMoment::hotKeyRecorder:
            // The recorder opened further down repeats the first entry, so the two should be
            // changed together.
            c.holder(hotKeyActionsProvider).setState(std::vector<HotKeyAction>{
                {HotAction::start, 0x70004, {KeyboardModifier::control, KeyboardModifier::shift}},
                {HotAction::mode, 0x7001A, {KeyboardModifier::alt}},
                {HotAction::tun, 0x0101, {KeyboardModifier::control}}});
            page = buildHotKeyPage(c);
            break;
        case SettingsMoment::developer:
            c.holder(appSettingProvider).update([](AppSettingProps a) {
                a.developerMode = true;
                return a;
            });
            page = buildDeveloperPage(c);
            break;
    }
    Navigator* nav = window->host(page);
    // About one frame at 60 Hz, so the page has been shown before a dialog opens over it.
    context.advance(std::chrono::milliseconds(16));
    if (moment == SettingsMoment::portError) {
        (void)showCommonDialog<bool>(page, new PortDialog(c));
        context.advance(std::chrono::milliseconds(400));
        // The dialog is looked up by type because showCommonDialog() is given it without a pointer
        // being kept. If it is not found, the fields are simply left alone.
        if (auto* dialog = nav->findChild<PortDialog*>()) {
            dialog->handleMore();
            // 1023 is the last of the system ports, one below 1024.
            dialog->field(PortField::mixed)->setText(QStringLiteral("1023"));
            // Differs from the next field's "7891" as text but is the same number in decimal, so
            // the two ports clash only when compared by value.
            dialog->field(PortField::socks)->setText(QStringLiteral("07891"));
            dialog->field(PortField::redir)->setText(QStringLiteral("7891"));
        }
    }
    // The cast holds because the toolsSheet case above creates a ToolsView; it must change if that
    // case builds another page.
    if (moment == SettingsMoment::toolsSheet) static_cast<ToolsView*>(page)->showDiagnosticSheet();
    if (moment == SettingsMoment::hotKeyRecorder) {
        (void)showCommonDialog<bool>(
            page, new HotKeyRecorder(c, HotKeyAction{HotAction::start, 0x70004,
                                                     {KeyboardModifier::control, KeyboardModifier::shift}},
                                     page));
    }
    // Shared by every moment: most end at 416 ms, while portError ends at 816 ms, giving its
    // messages time after the fields were filled.
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
