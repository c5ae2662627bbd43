#include "pages/back_handling.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "pages/install_config_dialog.h"
#include "pages/navigation_items.h"
#include "pages/placeholder_page.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "l10n/l10n.h"

#include <QVBoxLayout>

namespace tessarin::gallery {

QWidget* buildShellScene(const SceneContext& context, int width, ShellMoment moment, std::chrono::milliseconds phase) {
    auto* window = new QWidget();
    window->setFixedSize(width, 640);
    auto* state = new LocalHomeState(AccelNavigation::getItems(), window);
    state->setCurrentPageLabel(PageLabel::plans);
    setHomeStatePort(state);
    QObject::connect(state, &QObject::destroyed, [] { setHomeStatePort(nullptr); });
    auto* home = new HomePage(*state);
    auto* root = new Navigator(home);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();
    context.advance(std::chrono::milliseconds(500));
    auto* page = home->pageView()->pageAt(home->pageView()->currentIndex());
    if (!page) return window;
    switch (moment) {
        case ShellMoment::rest: break;
        case ShellMoment::pushed: {
            auto* sub = new PlaceholderSubPage(destinationLabel(PageLabel::plans));
            (void)BaseNavigator::push<QString>(page, sub);
            context.advance(phase);
            break;
        }
        case ShellMoment::dialog:
            (void)showCommonDialog<bool>(page, new PlaceholderDialog(QStringLiteral("A dialog over the shell.")));
            context.advance(phase);
            break;
        case ShellMoment::installLink: {
            // The language is "en", "zh_CN", "ja" or "ru".
            const auto parts = context.language.split(QLatin1Char('_'));
            AppLocalizations::load(parts.size() > 1 ? Locale(parts[0], parts[1]) : Locale(parts[0]));
            (void)handleInstallConfig(
                page,
                QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=3f9a1c7e52b84d06a1e9c2f7"),
                [](const QString&) {});
            context.advance(phase);
            break;
        }
    }
    return window;
}

}  // namespace tessarin::gallery
