// The whole window (home under the title bar, a notice above), the title
// bar, notices with and without an action, and the tray menu with its three
// icons.
#include "gallery_parts.h"
#include "scenes.h"

#include "common/render.h"
#include "l10n/l10n.h"
#include "manager/tray_menu.h"
#include "pages/app_window.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "pages/navigation_items.h"
#include "pages/theme_manager.h"
#include "pages/status_overlay.h"
#include "pages/window_header.h"
#include "widgets/navigator.h"
#include "widgets/system_tray.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace tessarin::gallery {

namespace {

// Splits "zh_CN" into language and country and passes "en" as a language alone. The scenes read
// their texts through currentAppLocalizations() while they are being built, so this has to run
// first.
void loadLanguage(const QString& language) {
    const auto parts = language.split(QLatin1Char('_'));
    AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
}

// Keeps what a scene's widgets refer to alive as long as the scene.
template <typename T>
class Keeper final : public QObject {
public:
    // The value is built in place from the forwarded arguments, so T need be neither copyable nor
    // movable. The parent deletes the Keeper like any other child, and the value goes with it.
    template <typename... Args>
    explicit Keeper(QObject* parent, Args&&... args) : QObject(parent), value(std::forward<Args>(args)...) {}
    // Widgets may hold its address, which stays the same for the Keeper's whole life.
    T value;
};

// Created at the first call and kept until the program ends, so the windows of several scenes can
// refer to the same object whatever order the scenes are deleted in.
RecordingWindowPlatform& galleryDisplays() {
    static RecordingWindowPlatform platform;
    return platform;
}

// A clock for the notices that nothing here moves on: context.advance() runs the animations, while
// a notice's own time stands still and it stays up for the picture.
ManualScheduler& stillTime() {
    static ManualScheduler scheduler;
    return scheduler;
}

QWidget* headerScene() {
    auto* scene = new Page;
    scene->setFixedSize(720, 160);
    auto* window = new Keeper<AppWindow>(scene, scene, render(), galleryDisplays());
    // Content and container are built without a layout on the scene, so the container's geometry
    // is set by hand below to the scene's 720 by 160.
    auto* content = new Page;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(SpacingTokens::l, SpacingTokens::l, SpacingTokens::l, SpacingTokens::l);
    column->addWidget(caption(QStringLiteral("The window's own title bar: pin, minimise, maximise, close")));
    column->addStretch(1);
    auto* container = new WindowHeaderContainer(content, new WindowHeader(window->value, [] {}), scene);
    container->setGeometry(0, 0, 720, 160);
    return scene;
}

// The layers as start-up stacks them: home in the root navigator, the
// title bar, the theme, the notices.
QWidget* windowScene(const SceneContext& context) {
    auto* scene = new Page;
    scene->setFixedSize(1024, 720);
    auto* window = new Keeper<AppWindow>(scene, scene, render(), galleryDisplays());
    auto* state = new LocalHomeState(AccelNavigation::getItems(), scene);
    // The port has to be in place before HomePage is built, and it is cleared again when the state
    // dies with the scene, so the global pointer does not outlive its object.
    setHomeStatePort(state);
    QObject::connect(state, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
    // Built from the inside out: each layer takes the one before it as its content, and only the
    // outermost, the StatusManager, is given the scene as parent. A new layer must be put in at
    // its place in this chain.
    auto* root = new Navigator(new HomePage(*state));
    auto* header = new WindowHeaderContainer(root, new WindowHeader(window->value, [] {}));
    auto* theme = new ThemeManager(header, [](const Size&) {});
    auto* queue = new StatusQueue(stillTime(), scene);
    auto* status = new StatusManager(theme, *queue, scene);
    status->setGeometry(0, 0, 1024, 720);
    // Queued once the manager that shows the queue exists, and before show(), so the 500 ms below
    // cover the notice's entrance as well.
    queue->message(currentAppLocalizations().copySuccess().toStdString());
    // The scene goes through a normal show, with its layout and show events, but no window appears
    // on the screen.
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    context.advance(std::chrono::milliseconds(500));
    return scene;
}

// If both flags were set the action would win, since it is tested first. The long text is wider
// than the 720 pixels and also has two line breaks, so it tries wrapping and explicit lines
// together.
QWidget* toastScene(const SceneContext& context, bool withAction, bool longText) {
    auto* scene = new QWidget;
    scene->setFixedSize(720, 260);
    auto* queue = new StatusQueue(stillTime(), scene);
    auto* overlay = new StatusManager(new Page, *queue, scene);
    overlay->setGeometry(0, 0, 720, 260);
    const auto& texts = currentAppLocalizations();
    if (withAction) {
        // The action needs a callback to be complete, but nothing presses it in a still picture,
        // so it is empty.
        queue->message(texts.exportSuccess().toStdString(), MessageActionState{texts.undo().toStdString(), [] {}});
    } else if (longText) {
        queue->message(
            "core: dial tcp 203.0.113.7:443: connect: connection refused while fetching the provider "
            "\"Backup\"; retrying in 30 s. The previous configuration stays active until the next update "
            "succeeds, and the rules of the last profile keep routing every connection.\nSecond line\nThird");
    } else {
        queue->message(texts.copySuccess().toStdString());
    }
    // Past the fade-through.
    scene->setAttribute(Qt::WA_DontShowOnScreen);
    scene->show();
    context.advance(std::chrono::milliseconds(400));
    return scene;
}

// The menu state is put together by hand, with no running core behind it. trayMenu() turns it into
// items, and the kind, label and checked mark of each are copied into the entries that SystemTray
// takes.
QWidget* trayScene() {
    auto* scene = new Page;
    auto* tray = new SystemTray(scene);
    TrayState state;
    state.isStart = true;
    state.mode = Mode::global;
    state.systemProxy = true;
    state.port = 7890;
    std::vector<TrayEntry> entries;
    for (const auto& item : trayMenu(state, currentAppLocalizations())) {
        entries.push_back({item.kind, item.label, item.checked});
    }
    tray->setMenu(entries);
    // The menu is not popped up, so it has to be given its size by hand before grab() draws it.
    tray->menu()->adjustSize();
    auto* row = new QHBoxLayout(scene);
    row->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    row->setSpacing(SpacingTokens::xl);
    // A QMenu is a popup window of its own, so the layout holds a label with its picture instead.
    auto* menu = new QLabel;
    menu->setPixmap(tray->menu()->grab());
    row->addWidget(captioned(menu, QStringLiteral("Tray menu, running in global mode")), 0, Qt::AlignTop);
    auto* icons = new QWidget;
    auto* iconRow = new QHBoxLayout(icons);
    iconRow->setSpacing(SpacingTokens::l);
    for (auto [kind, name] : {std::pair{TrayIconKind::stopped, "stopped"}, std::pair{TrayIconKind::started, "running"},
                              std::pair{TrayIconKind::tun, "TUN"}}) {
        // Each icon is turned into a 32 by 32 pixmap and set in a label, so no system tray is
        // needed to see it.
        auto* icon = new QLabel;
        icon->setPixmap(SystemTray::iconFor(kind).pixmap(32, 32));
        iconRow->addWidget(captioned(icon, QString::fromUtf8(name)));
    }
    row->addWidget(captioned(icons, QStringLiteral("Tray icons")), 0, Qt::AlignTop);
    row->addStretch(1);
    return scene;
}

}  // namespace

// Just the window and the notices are shown and advanced by their builders; the header and tray
// scenes come back unshown, for the caller to lay out.
QWidget* buildDesktopScene(const SceneContext& context, DesktopMoment moment) {
    loadLanguage(context.language);
    switch (moment) {
    case DesktopMoment::window: return windowScene(context);
    case DesktopMoment::header: return headerScene();
    case DesktopMoment::toast: return toastScene(context, false, false);
    case DesktopMoment::toastLong: return toastScene(context, false, true);
    case DesktopMoment::toastAction: return toastScene(context, true, false);
    case DesktopMoment::trayMenu: return trayScene();
    }
    // Reached only with a value outside the enumerators. Without a default label in the switch,
    // the compiler can still warn when a new moment has no case.
    return new Page;
}

}  // namespace tessarin::gallery
